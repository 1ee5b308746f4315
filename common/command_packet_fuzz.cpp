// Feeds arbitrary bytes to the packet decoder, as a peer on either channel could: it must
// refuse or accept without crashing, and whatever it accepts and can write back must
// survive a round trip. The reader takes names the writer refuses (a name holding '<', for
// one); the writer then produces no text rather than a packet that cannot be read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/command_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tolvan::CBuffer bytes;
  bytes.AppendBytes(data, size);
  tolvan::CCommandPacket packet;
  if (packet.FromBuffer(bytes) != 0) return 0;
  tolvan::CBuffer again;
  packet.ToBuffer(again);
  if (again.Size() == 0) return 0;
  tolvan::CCommandPacket copy;
  if (copy.FromBuffer(again) != 0 || copy.GetCommand() != packet.GetCommand()) std::abort();
  return 0;
}
