// The result of judging one access, and the driver verdict each result is answered with.
// A code with the cacheable bit lets the filter remember the verdict for the process and
// rule group, so the same program does not cause a request for every access.
#pragma once

#include <cstdint>

namespace tolvan {

inline constexpr int32_t JudgeError = -1;  // no rule for the group, or not judgeable
inline constexpr int32_t JudgeBlock = 0x20;
inline constexpr int32_t JudgeContinue = 0x30;
inline constexpr int32_t JudgeAsk = 0x40;
inline constexpr int32_t JudgeCacheable = 0x1000;

}  // namespace tolvan
