/*
 * Splits a mimeapps.list text into its three association groups. For each MIME type it keeps the
 * list of desktop file IDs from the first line that names it.
 */
#include "platform/mime_apps_list.h"

#include "platform/desktop_entry.h"

namespace tolvan::platform {
MimeAppsList ParseMimeAppsList(std::string_view text) {
  MimeAppsList list;
  std::map<std::string, std::vector<std::string>>* group = nullptr;
  ForEachKeyFileLine(text, [&](std::string_view line) {
    if (line.front() == '[') {
      // An unknown group header sets group to null, so its lines are skipped until the next known
      // header.
      group = line == "[Default Applications]"  ? &list.defaults
              : line == "[Added Associations]"  ? &list.added
              : line == "[Removed Associations]" ? &list.removed
                                                  : nullptr;
      return true;
    }
    size_t equals = line.find('=');
    if (group == nullptr || equals == std::string_view::npos) return true;
    std::string type(TrimBlanks(line.substr(0, equals)));
    // The first line of a type counts.
    if (!type.empty() && group->count(type) == 0) {
      (*group)[type] = SplitKeyFileList(TrimBlanks(line.substr(equals + 1)));
    }
    return true;
  });
  return list;
}

}  // namespace tolvan::platform
