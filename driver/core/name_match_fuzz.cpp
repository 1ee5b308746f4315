// Matches a fuzzed pattern against a fuzzed name (both UTF-16, split at the first zero
// unit), with and without the precomputed filter, which must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "driver/core/name_match.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvan;
  std::u16string units(size / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  const size_t split = units.find(u'\0');
  const std::u16string_view all(units);
  const std::u16string_view pattern = all.substr(0, split);
  const std::u16string_view name = split == std::u16string::npos ? std::u16string_view() : all.substr(split + 1);
  const bool plain = PathPatternHolds(pattern, name);
  const PatternFilter filter(pattern);
  if (PathPatternHolds(pattern, filter, name, PatternFilter::Ends(name)) != plain) std::abort();
  (void)IsNameInExpression(pattern, name);
  return 0;
}
