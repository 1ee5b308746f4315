// CPipeCommandReceiver: the command channel. Each connection first gets a challenge and must
// answer it within five seconds; then it may send any number of requests, each answered by
// the command executor with one reply. A connection that stalls while the challenge or a
// reply is on its way, or that sits idle for a minute, is closed; a wrong answer, a message
// of the wrong size or an undecodable request closes it without a word.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/pipe_protocol.h"
#include "service/ui/pipe_command_execute_base.h"
#include "service/ui/pipe_server.h"

namespace tolvan {

class CPipeCommandReceiver : public PipeServer {
 public:
  ~CPipeCommandReceiver() override;

  // Starts serving `path`. The executor must outlive the server.
  int Start(const std::string& path, int max_instances, uint32_t key1, uint32_t key2,
            CPipeCommandExecuteBase* executor, std::string* error);

  // Time limits (tests shorten them): handshake and reply progress, idle between requests.
  void SetTimeLimits(int progress_ms, int idle_ms) {
    progress_ms_ = progress_ms;
    idle_ms_ = idle_ms;
  }

 protected:
  std::unique_ptr<Connection> MakeConnection() override;
  bool OnAccepted(Connection& connection) override;
  bool OnEvent(Connection& connection, uint32_t events) override;

 private:
  struct CCommandRecvPipe;
  bool SendPending(CCommandRecvPipe& pipe);
  bool ReceiveOne(CCommandRecvPipe& pipe);
  void Await(CCommandRecvPipe& pipe, int state, int timeout_ms);

  uint32_t key1_ = 0;
  uint32_t key2_ = 0;
  CPipeCommandExecuteBase* executor_ = nullptr;
  int progress_ms_ = kCommandProgressTimeoutMs;
  int idle_ms_ = kCommandIdleTimeoutMs;
  CBuffer receive_;  // one receive buffer: connections are served one event at a time
};

}  // namespace tolvan
