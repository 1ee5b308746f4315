/*
 * Holds one fuzzer input and hands it out in order; each take copies what remains, up to the size
 * asked, and zero-fills the rest.
 */
#include "editor/plugins/testplugin/fuzz_feed.h"

#include <cstring>
#include <vector>

namespace {
std::vector<uint8_t> g_feed;
size_t g_next = 0;
}  // namespace

void TolvanFuzzFeedSet(const uint8_t* data, size_t size) {
  g_feed.assign(data, data + size);
  g_next = 0;
}

size_t TolvanFuzzFeedTake(uint8_t* out, size_t size) {
  size_t n = std::min(size, g_feed.size() - g_next);
  if (n > 0) std::memcpy(out, g_feed.data() + g_next, n);
  std::memset(out + n, 0, size - n);
  g_next += n;
  return n;
}
