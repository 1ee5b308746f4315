// The one owner of registry writes. Every change of the store passes through here with the
// identity of the process that asked for it (taken from its socket's credentials, or the
// own process for an owner run in-process by root):
//   1. who may write: root everywhere, any other user only in HKU\<own uid>;
//   2. the store's own checks (names, limits, types), so bad input is never judged;
//   3. a value write is judged (RegistryWriteJudge) before anything is written, so the
//      store's write lock is taken only after the verdict; a block fails the write with
//      kAccessDenied. Deleting values and creating or deleting keys are not judged.
// Thread-safe: writers on several threads may wait for verdicts at the same time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry_store.h"
#include "registry/registry_write_judge.h"

namespace tolvan {

struct RegistryCaller {
  uint32_t uid = 0;
  uint32_t pid = 0;
};

class RegistryWritePath {
 public:
  // Neither is owned; both outlive the write path.
  RegistryWritePath(platform::RegistryStore* store, RegistryWriteJudge* judge)
      : store_(store), judge_(judge) {}

  platform::RegistryStatus CreateKey(const RegistryCaller& caller, platform::RegistryRoot root,
                                     std::string_view path, std::string* error);
  platform::RegistryStatus SetValue(const RegistryCaller& caller, platform::RegistryRoot root,
                                    std::string_view path, std::string_view name,
                                    uint32_t type, std::string_view data, std::string* error);
  platform::RegistryStatus DeleteValue(const RegistryCaller& caller,
                                       platform::RegistryRoot root, std::string_view path,
                                       std::string_view name, std::string* error);
  platform::RegistryStatus DeleteKey(const RegistryCaller& caller, platform::RegistryRoot root,
                                     std::string_view path, std::string* error);

 private:
  platform::RegistryStore* store_;
  RegistryWriteJudge* judge_;
};

// A RegistryWriter that runs the write path in this process for one caller (root tools
// when no owner runs, tests).
class InProcessRegistryWriter final : public platform::RegistryWriter {
 public:
  InProcessRegistryWriter(RegistryWritePath* path, RegistryCaller caller)
      : path_(path), caller_(caller) {}
  platform::RegistryStatus CreateKey(platform::RegistryRoot root, std::string_view path,
                                     std::string* error) override {
    return path_->CreateKey(caller_, root, path, error);
  }
  platform::RegistryStatus SetValue(platform::RegistryRoot root, std::string_view path,
                                    std::string_view name, uint32_t type, std::string_view data,
                                    std::string* error) override {
    return path_->SetValue(caller_, root, path, name, type, data, error);
  }
  platform::RegistryStatus DeleteValue(platform::RegistryRoot root, std::string_view path,
                                       std::string_view name, std::string* error) override {
    return path_->DeleteValue(caller_, root, path, name, error);
  }
  platform::RegistryStatus DeleteKey(platform::RegistryRoot root, std::string_view path,
                                     std::string* error) override {
    return path_->DeleteKey(caller_, root, path, error);
  }

 private:
  RegistryWritePath* path_;
  RegistryCaller caller_;
};

}  // namespace tolvan
