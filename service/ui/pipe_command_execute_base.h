// CPipeCommandExecuteBase: what the command channel hands each request to. The executor turns
// one request packet (bytes) into one reply packet (bytes); a non-zero result means the
// request could not be understood, and the server then closes that connection without a
// reply. The peer tells the executor who sent the request, for its log.
#pragma once

#include "common/buffer.h"
#include "service/ui/pipe_server.h"

namespace tolvan {

class CPipeCommandExecuteBase {
 public:
  virtual int Execute(const CBuffer& request, CBuffer& response, const PipePeer& peer) = 0;
  virtual ~CPipeCommandExecuteBase() = default;
};

}  // namespace tolvan
