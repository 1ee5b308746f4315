// The bytes the fuzzing plug-in answers with. A shared library of its own, linked by the
// fuzz target and by the plug-in, so both see the one buffer whatever way the plug-in is
// loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#define TOLVAN_FUZZ_FEED_API extern "C" __attribute__((visibility("default")))

// Replaces the feed by `size` bytes of `data` (copied).
TOLVAN_FUZZ_FEED_API void TolvanFuzzFeedSet(const uint8_t* data, size_t size);
// Up to `size` next bytes into `out`; returns how many there were (the rest reads 0).
TOLVAN_FUZZ_FEED_API size_t TolvanFuzzFeedTake(uint8_t* out, size_t size);
