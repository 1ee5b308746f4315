#include "service/log/event_report.h"

#include <cstdio>

namespace tolvan {

std::string FormatEventLine(uint32_t event_id, std::string_view text) {
  char head[32];
  std::snprintf(head, sizeof(head), "EventID=0x%08X", event_id);
  std::string line = head;
  // A text ending in a line break (many error texts do) would leave a trailing blank.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty()) return line;
  line.push_back(' ');
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    line.push_back(u < 0x20 || u == 0x7f ? ' ' : c);
  }
  return line;
}

}  // namespace tolvan
