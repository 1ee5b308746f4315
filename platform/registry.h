// Read access to the registry layer, as the judges need it: open a key, list what is in
// it, read a value. Writing goes through the registry layer itself, never through here.
//
// Key paths are relative to a root, their parts separated by '\' with no leading or
// trailing separator ("SOFTWARE\Vendor\App"); the empty path is the root itself. Key and
// value names compare ignoring case. Value data are the stored bytes (strings as UTF-16LE),
// exactly as a registry write request carries them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tolvan::platform {

enum class RegistryRoot { kLocalMachine, kUsers };

// Value types, by their usual numbers.
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;

// True for a value name the registry can hold: no NUL and no '\'.
inline bool IsValidValueName(std::string_view name) {
  return name.find('\0') == std::string_view::npos && name.find('\\') == std::string_view::npos;
}

// One open key; closed when destroyed.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;

  // Name of the index-th subkey (0-based, stable order) in `name`. 0, or -1 past the end.
  virtual int EnumerateSubkey(size_t index, std::string* name) = 0;

  // Name of the index-th value in `name`. 0, or -1 past the end.
  virtual int EnumerateValue(size_t index, std::string* name) = 0;

  // Reads value `name`: its type and its stored size in bytes, and as many of its bytes
  // as fit into `buffer` (`capacity` bytes; may be 0 to ask for type and size only).
  // 0, or -1 when the value does not exist or the name is invalid (IsValidValueName).
  virtual int QueryValue(std::string_view name, uint32_t* type, void* buffer,
                         size_t capacity, size_t* stored_size) = 0;
};

class RegistryReader {
 public:
  virtual ~RegistryReader() = default;

  // Opens `path` below `root` for reading; null when the key does not exist or cannot be
  // read.
  virtual std::unique_ptr<RegistryKey> OpenKey(RegistryRoot root, std::string_view path) = 0;
};

}  // namespace tolvan::platform
