#include "platform/mime_apps_list.h"

#include "platform/desktop_entry.h"

namespace tolvan::platform {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

MimeAppsList ParseMimeAppsList(std::string_view text) {
  MimeAppsList list;
  std::map<std::string, std::vector<std::string>>* group = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      group = line == "[Default Applications]"  ? &list.defaults
              : line == "[Added Associations]"  ? &list.added
              : line == "[Removed Associations]" ? &list.removed
                                                  : nullptr;
      continue;
    }
    size_t equals = line.find('=');
    if (group == nullptr || equals == std::string_view::npos) continue;
    std::string type(Trim(line.substr(0, equals)));
    if (type.empty() || group->count(type) != 0) continue;  // the first line of a type counts
    (*group)[type] = SplitKeyFileList(Trim(line.substr(equals + 1)));
  }
  return list;
}

}  // namespace tolvan::platform
