// The registry store: the hives HKLM and HKU\<uid> in one SQLite 3 file under the setting
// folder (Registry.db). HKCR is HKLM\SOFTWARE\Classes and needs nothing of its own.
//
// Keys and value names compare ignoring ASCII case and keep the case they were created
// with. Values are typed (REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ) and
// hold their bytes as stored (strings as UTF-16LE). The file runs in WAL mode with a busy
// time-out, so readers never hold up the writer; a read-only store opens a read-only
// connection. A file that is not a registry store, or that SQLite reports damaged, is an
// error and is never replaced: only a missing file is created.
//
// The store writes whatever it is asked to write: who may write, and the filter's verdict,
// belong to the one owner of the write path (registry/). One store object may be used by
// several threads; its connection is serialised by SQLite.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "platform/registry_writer.h"

struct sqlite3;

namespace tolvan::platform {

inline constexpr const char* kRegistryStoreFileName = "Registry.db";
inline constexpr int kRegistryBusyTimeoutMs = 5000;

class RegistryStore final : public RegistryReader, public RegistryWriter {
 public:
  enum class Mode { kReadOnly, kReadWrite };

  ~RegistryStore() override;

  // Opens the store at `path`. kReadWrite creates a missing file (and nothing else);
  // kReadOnly never creates. Null with `error` naming the file and the reason, and
  // `status` (when given) kNotFound, kDamaged or kFailed.
  static std::unique_ptr<RegistryStore> Open(const std::string& path, Mode mode,
                                             std::string* error,
                                             RegistryStatus* status = nullptr);

  // SettingFolder() + kRegistryStoreFileName.
  static std::string DefaultPath();

  // RegistryReader.
  std::unique_ptr<RegistryKey> OpenKey(RegistryRoot root, std::string_view path) override;

  // RegistryWriter (fails with kAccessDenied on a read-only store).
  RegistryStatus CreateKey(RegistryRoot root, std::string_view path,
                           std::string* error) override;
  RegistryStatus SetValue(RegistryRoot root, std::string_view path, std::string_view name,
                          uint32_t type, std::string_view data, std::string* error) override;
  RegistryStatus DeleteValue(RegistryRoot root, std::string_view path, std::string_view name,
                             std::string* error) override;
  RegistryStatus DeleteKey(RegistryRoot root, std::string_view path,
                           std::string* error) override;

  // Checks a write before it is judged or made: names, depth, type, data size and shape.
  // kOk, or the reason with `error` naming the key or value.
  static RegistryStatus CheckValue(RegistryRoot root, std::string_view path,
                                   std::string_view name, uint32_t type, std::string_view data,
                                   std::string* error);
  static RegistryStatus CheckKeyPath(RegistryRoot root, std::string_view path,
                                     std::string* error);

  class Impl;  // the connection; open keys share it

 private:
  explicit RegistryStore(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// "HKLM\" or "HKU\" followed by `path`: how keys are named in errors and by TolvanReg.
std::string RegistryKeyName(RegistryRoot root, std::string_view path);

}  // namespace tolvan::platform
