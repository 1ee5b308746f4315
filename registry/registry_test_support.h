// Small fixtures for the registry layer's tests: a store in a fresh folder, and a judge
// that records what it was asked and answers as told.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "driver/core/port_messages.h"
#include "platform/protected_folder.h"
#include "platform/registry_store.h"
#include "registry/registry_write_judge.h"

namespace tolvan::testing {

class TempStore {
 public:
  TempStore() {
    // Where the programs' folder rules accept it, should a test run them on it.
    dir_ = platform::MakeProtectedTempFolder("tolvan_regpath_");
    std::string error;
    store_ = platform::RegistryStore::Open(dir_ + "/Registry.db",
                                           platform::RegistryStore::Mode::kReadWrite, &error);
  }
  ~TempStore() {
    store_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  platform::RegistryStore* get() { return store_.get(); }
  const std::string& dir() const { return dir_; }

  // Type and data of a value; type 0 when it is missing.
  std::pair<uint32_t, std::string> Read(platform::RegistryRoot root, std::string_view path,
                                        std::string_view name) {
    auto key = store_->OpenKey(root, path);
    uint32_t type = 0;
    size_t size = 0;
    if (!key || key->QueryValue(name, &type, nullptr, 0, &size) != 0) return {0, {}};
    std::string data(size, '\0');
    key->QueryValue(name, &type, data.data(), size, &size);
    return {type, data};
  }

 private:
  std::string dir_;
  std::unique_ptr<platform::RegistryStore> store_;
};

class RecordingJudge final : public RegistryWriteJudge {
 public:
  bool Allows(const ScanRequest& request) override {
    std::lock_guard lock(mutex);
    seen.push_back(request);
    return !block;
  }
  std::u16string LastPath() {
    std::lock_guard lock(mutex);
    return seen.empty() ? u"" : std::u16string(PathOf(seen.back()));
  }
  std::mutex mutex;
  std::vector<ScanRequest> seen;
  bool block = false;
};

}  // namespace tolvan::testing
