/*
 * Parses profiles.ini line by line into Path and IsRelative pairs, then resolves each pair through
 * the user's HomeReader. Only the folders that the HomeReader yields are kept.
 */
#include "plugins/profiles/mozilla_profiles.h"

#include <sstream>

namespace tolvan::profiles {
namespace {

std::string Trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

std::vector<ProfileEntry> ParseProfilesIni(const std::string& text) {
  std::vector<ProfileEntry> entries;
  std::istringstream in(text);
  std::string line;
  bool in_profile = false;
  ProfileEntry current;
  // Closes the section being read. Its entry is kept only inside a [Profile…] section, with a
  // non-empty path, while fewer than kMaxProfiles are held; current is reset either way.
  auto finish = [&] {
    if (in_profile && !current.path.empty() && entries.size() < kMaxProfiles)
      entries.push_back(current);
    current = ProfileEntry{};
  };
  while (std::getline(in, line)) {
    line = Trimmed(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      finish();
      // A header without a closing bracket still ends the previous section but opens none, so the
      // keys after it are dropped.
      in_profile = line.back() == ']' && line.starts_with("[Profile");
      continue;
    }
    size_t equals = line.find('=');
    if (!in_profile || equals == std::string::npos) continue;
    std::string key = Trimmed(line.substr(0, equals));
    std::string value = Trimmed(line.substr(equals + 1));
    if (key == "Path") current.path = value;
    // Any value but "0" counts as relative; a repeated key keeps its last value.
    if (key == "IsRelative") current.relative = value != "0";
  }
  finish();
  return entries;
}

std::vector<std::string> MozillaProfileFolders(const platform::HomeReader& home,
                                               const std::string& folder) {
  std::vector<std::string> folders;
  std::optional<std::string> base = home.Folder(folder);
  if (!base) return folders;
  std::optional<std::string> ini = home.ReadProfileFile("profiles.ini", *base);
  if (!ini) return folders;
  for (const ProfileEntry& entry : ParseProfilesIni(*ini)) {
    // A relative path marked absolute (or the other way round) is taken as what it looks
    // like: the home confines both.
    std::optional<std::string> profile =
        entry.relative || entry.path[0] != '/' ? home.Folder(entry.path, *base)
                                               : home.Folder(entry.path);
    if (profile) folders.push_back(*profile);
  }
  return folders;
}

}  // namespace tolvan::profiles
