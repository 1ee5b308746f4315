// The write side of the registry layer: create and delete keys, set and delete values.
// Readers use RegistryReader (platform/registry.h); everything that changes the registry
// goes through a RegistryWriter. The store itself is one (RegistryStore, unjudged, used by
// the one owner of the write path after the verdict); the client of that owner is another.
//
// Paths follow platform/registry.h: relative to a root, parts separated by '\'. Under
// RegistryRoot::kUsers the first part is the owner's uid in decimal ("1000\Software\App").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace tolvan::platform {

// Outcome of a registry operation. The numbers travel on the owner's socket.
enum class RegistryStatus : uint32_t {
  kOk = 0,
  kNotFound = 1,      // the key or value does not exist
  kAccessDenied = 2,  // the writer may not change this hive, or a rule blocked the write
  kInvalidName = 3,   // a NUL, an empty key part, a name over the limit, a bad root
  kTooLarge = 4,      // data over the store's limit
  kBadType = 5,       // not one of the five value types
  kBadData = 6,       // data that does not fit its type (a DWORD of 3 bytes)
  kDamaged = 7,       // the store is not a registry store or SQLite reports it corrupt
  kFailed = 8,        // anything else (I/O, busy beyond the time-out, owner unreachable)
};

// Short English text for a status ("access denied").
const char* RegistryStatusText(RegistryStatus status);

// Limits of the store (the filter's own 2048-byte request limit is separate).
inline constexpr size_t kRegistryMaxNameUnits = 255;        // key part or value name
inline constexpr size_t kRegistryMaxDepth = 512;            // parts in a key path
inline constexpr size_t kRegistryMaxDataBytes = 1u << 20;   // value data

// True for the five value types the store holds.
inline bool IsKnownValueType(uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegBinary || type == kRegDword ||
         type == kRegMultiSz;
}

// Who may write: root everywhere; any other user only inside HKU\<own uid>. Reading is
// open to every local user.
bool MayWriteRegistry(uint32_t uid, RegistryRoot root, std::string_view path);

class RegistryWriter {
 public:
  virtual ~RegistryWriter() = default;

  // Each operation returns kOk or the reason; `error` (when given) gets a text naming the
  // key or value and the reason.

  // Creates the key and its missing parents; an existing key is fine.
  virtual RegistryStatus CreateKey(RegistryRoot root, std::string_view path,
                                   std::string* error) = 0;
  // Sets value `name` ("" = the key's default value), creating the key when missing.
  virtual RegistryStatus SetValue(RegistryRoot root, std::string_view path,
                                  std::string_view name, uint32_t type, std::string_view data,
                                  std::string* error) = 0;
  virtual RegistryStatus DeleteValue(RegistryRoot root, std::string_view path,
                                     std::string_view name, std::string* error) = 0;
  // Deletes a key with its values and everything below it; the roots cannot be deleted.
  virtual RegistryStatus DeleteKey(RegistryRoot root, std::string_view path,
                                   std::string* error) = 0;
};

}  // namespace tolvan::platform
