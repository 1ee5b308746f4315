// The text form of one system-log report: "EventID=0x%08X <text>", the event ID first so
// that operators and tools can filter on it. A report is one line: line breaks and other
// control characters of the text become spaces, so a text can never forge a second report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvan {

std::string FormatEventLine(uint32_t event_id, std::string_view text);

}  // namespace tolvan
