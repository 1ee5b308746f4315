// The service's end of the broadcast channel, held by a test or benchmark: one client
// connects to it, and alerts are written to that client as the service writes them.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/buffer.h"
#include "common/command_packet.h"
#include "common/pipe_protocol.h"
#include "platform/local_socket.h"

namespace tolvan::testing {

class BroadcastChannel {
 public:
  BroadcastChannel() {
    char pattern[] = "/tmp/tolvan-channel-XXXXXX";
    folder_ = std::string(mkdtemp(pattern)) + "/";
    std::string error;
    server_.Reset(platform::ListenSeqPacket(folder_ + kBroadcastPipeName, 0666, 8, &error));
  }
  ~BroadcastChannel() { std::filesystem::remove_all(folder_); }
  BroadcastChannel(const BroadcastChannel&) = delete;
  BroadcastChannel& operator=(const BroadcastChannel&) = delete;

  // The runtime folder to give the client (with a trailing '/').
  const std::string& folder() const { return folder_; }
  // Takes the client that connected.
  bool Accept() {
    client_.Reset(platform::AcceptSeqPacket(server_.Get()));
    return client_.Valid();
  }
  // Writes an AlertBroadcast with `id` about `target` and `program`; 0 or -1.
  int SendAlert(int id, const std::string& target = "/srv/docs/plan.odt",
                const std::string& program = "/usr/bin/cat") {
    CCommandPacket alert("AlertBroadcast");
    alert.SetBasicInt("AlertID", id);
    alert.GetAttached().GetChild("TargetInfo").SetString("TargetPath", target);
    alert.GetAttached().GetChild("ProcessInfo").SetString("ProcessPath", program);
    CBuffer bytes;
    alert.ToBuffer(bytes);
    return platform::SendMessage(client_.Get(), bytes.Data(), bytes.Size(), 1000);
  }

 private:
  std::string folder_;
  platform::UniqueFd server_;
  platform::UniqueFd client_;
};

}  // namespace tolvan::testing
