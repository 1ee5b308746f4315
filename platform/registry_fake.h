// An in-memory registry for tests of code that reads the registry through RegistryReader.
// Keys and values are set directly; names compare ignoring (ASCII) case, as in the real
// registry layer. Not thread-safe: a test owns it.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace tolvan::platform {

class FakeRegistry final : public RegistryReader {
 public:
  struct Value {
    uint32_t type = 0;
    std::string data;  // stored bytes
  };

  // Creates the key (and its parents) and sets a value in it.
  void SetValue(RegistryRoot root, std::string_view path, std::string_view name,
                uint32_t type, std::string data) {
    Key& key = AddKey(root, path);
    key.values[Fold(name)] = {std::string(name), Value{type, std::move(data)}};
  }

  // A UTF-16LE string value with its terminating zero, as a REG_SZ is stored.
  static std::string Utf16Data(std::u16string_view text) {
    std::string bytes;
    for (char16_t unit : text) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
    bytes.append(2, '\0');
    return bytes;
  }

  struct Key {
    std::map<std::string, std::string> subkeys;  // folded name -> name as written
    std::map<std::string, std::pair<std::string, Value>> values;  // folded -> (name, value)
  };

  Key& AddKey(RegistryRoot root, std::string_view path) {
    std::string folded;
    keys_[{root, ""}];
    size_t pos = 0;
    while (pos < path.size()) {
      size_t end = std::min(path.find('\\', pos), path.size());
      std::string_view part = path.substr(pos, end - pos);
      keys_[{root, folded}].subkeys[Fold(part)] = std::string(part);
      if (!folded.empty()) folded += '\\';
      folded += Fold(part);
      keys_[{root, folded}];
      pos = end + 1;
    }
    return keys_[{root, folded}];
  }

  std::unique_ptr<RegistryKey> OpenKey(RegistryRoot root, std::string_view path) override {
    ++open_count;
    auto it = keys_.find({root, Fold(path)});
    if (it == keys_.end()) return nullptr;
    return std::make_unique<OpenFakeKey>(&it->second);
  }

  int open_count = 0;

 private:
  static std::string Fold(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }

  class OpenFakeKey final : public RegistryKey {
   public:
    explicit OpenFakeKey(const Key* key) : key_(key) {}
    int EnumerateSubkey(size_t index, std::string* name) override {
      if (index >= key_->subkeys.size()) return -1;
      *name = std::next(key_->subkeys.begin(), static_cast<long>(index))->second;
      return 0;
    }
    int EnumerateValue(size_t index, std::string* name) override {
      if (index >= key_->values.size()) return -1;
      *name = std::next(key_->values.begin(), static_cast<long>(index))->second.first;
      return 0;
    }
    int QueryValue(std::string_view name, uint32_t* type, void* buffer, size_t capacity,
                   size_t* stored_size) override {
      if (!IsValidValueName(name)) return -1;
      auto it = key_->values.find(Fold(name));
      if (it == key_->values.end()) return -1;
      const Value& value = it->second.second;
      *type = value.type;
      *stored_size = value.data.size();
      if (capacity > 0) std::memcpy(buffer, value.data.data(), std::min(capacity, value.data.size()));
      return 0;
    }

   private:
    const Key* key_;
  };

  std::map<std::pair<RegistryRoot, std::string>, Key> keys_;
};

}  // namespace tolvan::platform
