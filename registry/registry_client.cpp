/*
 * Implements the registry owner's client. Each of the four operations builds a RegistryWireRequest
 * and goes through Call. Call encodes it, makes sure of a connection, writes it and reads one
 * reply, all under mutex_, so each request on the single fd_ gets its own reply. A failure to
 * connect, write or read drops the connection and returns kFailed with a message; the next call
 * connects anew. OwnerRuns shares that same kept connection.
 */
#include "registry/registry_client.h"

#include <poll.h>

#include "platform/folders.h"

namespace tolvan {

using platform::RegistryStatus;

RegistryClient::RegistryClient(std::string socket_path) : socket_path_(std::move(socket_path)) {}

std::string RegistryClient::DefaultSocketPath() {
  return platform::RuntimeFolder() + std::string(kRegistrySocketName);
}

bool RegistryClient::OwnerRuns() {
  std::lock_guard lock(mutex_);
  // Only connects when no connection is kept, and keeps the new one for the next Call; it does not
  // check whether a kept one is still open.
  if (!fd_.Valid()) fd_.Reset(ConnectRegistrySocket(socket_path_, nullptr));
  return fd_.Valid();
}

RegistryStatus RegistryClient::Call(const RegistryWireRequest& request, std::string* error) {
  // Encoding needs no shared state, so it happens before the lock is taken.
  const std::string bytes = EncodeRegistryRequest(request);
  std::lock_guard lock(mutex_);
  // A kept connection that the owner has closed meanwhile (idle, or restarted) reads as
  // ready with nothing in it: take a new one. A request that was sent is never sent again,
  // since it may have been written.
  if (fd_.Valid()) {
    pollfd p{fd_.Get(), POLLIN, 0};
    // A zero timeout means the check never waits; any non-zero answer, readiness or a poll error,
    // drops the kept connection.
    if (poll(&p, 1, 0) != 0) fd_.Reset();
  }
  if (!fd_.Valid()) {
    std::string connect_error;
    fd_.Reset(ConnectRegistrySocket(socket_path_, &connect_error));
    if (!fd_.Valid()) {
      if (error) *error = connect_error;
      return RegistryStatus::kFailed;
    }
  }
  RegistryStatus status;
  std::string text;
  // A failed write or read resets fd_ so the next call reconnects; this request is not sent again.
  if (WriteAll(fd_.Get(), bytes) != 0 || ReadRegistryReply(fd_.Get(), &status, &text) != 0) {
    fd_.Reset();
    if (error) *error = "the registry owner at " + socket_path_ + " did not answer";
    return RegistryStatus::kFailed;
  }
  // On a reply, error gets the owner's text whatever the status.
  if (error) *error = text;
  return status;
}

RegistryStatus RegistryClient::CreateKey(platform::RegistryRoot root, std::string_view path,
                                         std::string* error) {
  // The third field is the value type; operations that carry none pass 0.
  return Call({RegistryOp::kCreateKey, root, 0, std::string(path), {}, {}}, error);
}

RegistryStatus RegistryClient::SetValue(platform::RegistryRoot root, std::string_view path,
                                        std::string_view name, uint32_t type,
                                        std::string_view data, std::string* error) {
  return Call({RegistryOp::kSetValue, root, type, std::string(path), std::string(name),
               std::string(data)},
              error);
}

RegistryStatus RegistryClient::DeleteValue(platform::RegistryRoot root, std::string_view path,
                                           std::string_view name, std::string* error) {
  return Call({RegistryOp::kDeleteValue, root, 0, std::string(path), std::string(name), {}},
              error);
}

RegistryStatus RegistryClient::DeleteKey(platform::RegistryRoot root, std::string_view path,
                                         std::string* error) {
  return Call({RegistryOp::kDeleteKey, root, 0, std::string(path), {}, {}}, error);
}

}  // namespace tolvan
