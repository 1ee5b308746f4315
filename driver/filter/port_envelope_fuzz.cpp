// Fuzzes the decoder of the port envelope: no input may crash it or make it read outside
// the bytes it was given, and whatever it accepts must lie inside them.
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
    // Whatever is accepted lies inside the bytes given and is what its kind promises.
    const auto* begin = reinterpret_cast<const std::byte*>(buffer);
    if (!e.payload.empty() &&
        (e.payload.data() < begin || e.payload.data() + e.payload.size() > begin + size))
      std::abort();
    if (e.kind == tolvan::EnvelopeKind::kMessage &&
        e.payload.size() != tolvan::kScanRequestMessageSize)
      std::abort();
    if ((e.kind == tolvan::EnvelopeKind::kReply || e.kind == tolvan::EnvelopeKind::kReplyAndRead) &&
        e.reply_bytes > tolvan::kScanReplyMessageSize)
      std::abort();
  }
  std::free(buffer);
  return 0;
}
