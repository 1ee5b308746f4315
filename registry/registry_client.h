// The client of the registry owner: a RegistryWriter whose operations travel to
// TolvanRegistry, which judges and writes them as this process's. One connection per
// client, made on first use and made again after the owner restarted.
#pragma once

#include <mutex>
#include <string>

#include "platform/local_socket.h"
#include "platform/registry_writer.h"
#include "registry/registry_wire.h"

namespace tolvan {

class RegistryClient final : public platform::RegistryWriter {
 public:
  // `socket_path`: the owner's socket; by default RuntimeFolder() + "TolvanRegistry".
  explicit RegistryClient(std::string socket_path = DefaultSocketPath());
  static std::string DefaultSocketPath();

  // True when an owner listens (connects if not connected yet).
  bool OwnerRuns();

  platform::RegistryStatus CreateKey(platform::RegistryRoot root, std::string_view path,
                                     std::string* error) override;
  platform::RegistryStatus SetValue(platform::RegistryRoot root, std::string_view path,
                                    std::string_view name, uint32_t type, std::string_view data,
                                    std::string* error) override;
  platform::RegistryStatus DeleteValue(platform::RegistryRoot root, std::string_view path,
                                       std::string_view name, std::string* error) override;
  platform::RegistryStatus DeleteKey(platform::RegistryRoot root, std::string_view path,
                                     std::string* error) override;

 private:
  platform::RegistryStatus Call(const RegistryWireRequest& request, std::string* error);
  std::string socket_path_;
  std::mutex mutex_;
  platform::UniqueFd fd_;  // guarded by mutex_
};

}  // namespace tolvan
