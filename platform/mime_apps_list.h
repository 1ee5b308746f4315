// One mimeapps.list file: the default application of each MIME type and the associations
// added or removed, each a list of desktop file IDs ("org.xfce.mousepad.desktop"). Pure
// text work; unknown groups and malformed lines are skipped.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::platform {

struct MimeAppsList {
  std::map<std::string, std::vector<std::string>> defaults;  // [Default Applications]
  std::map<std::string, std::vector<std::string>> added;     // [Added Associations]
  std::map<std::string, std::vector<std::string>> removed;   // [Removed Associations]
};

MimeAppsList ParseMimeAppsList(std::string_view text);

}  // namespace tolvan::platform
