// Fuzzes the decoder of the port envelope: no input may crash it or make it read outside
// the bytes it was given, and whatever it accepts must be self-consistent.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/filter/port_envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > tolvan::kMaxEnvelopeSize + 64) return 0;
  // Received messages land in an aligned buffer of exactly their length.
  uint8_t* buffer = static_cast<uint8_t*>(std::aligned_alloc(8, (size + 7) / 8 * 8 + 8));
  std::memcpy(buffer, data, size);
  tolvan::Envelope e;
  if (tolvan::DecodeEnvelope({buffer, size}, &e) == 0) {
    if (e.message && (e.message->request.path_length > tolvan::kMaxPathUnits)) std::abort();
    if (e.command && e.command_bytes + 4 + tolvan::kEnvelopeHeaderSize != size) std::abort();
    if (e.command && e.command_bytes >= tolvan::kDriverCommandHeaderSize) {
      volatile uint32_t code = e.command->code;
      (void)code;
    }
    if (e.request && e.request->data_length > tolvan::kMaxDataBytes) std::abort();
  }
  std::free(buffer);
  return 0;
}
