// The profile folders a Mozilla program (Firefox, Thunderbird) lists in its profiles.ini,
// read inside one user's home: each [ProfileN] section's Path, relative to the folder of
// profiles.ini when IsRelative is 1 (or absent), else as written. Sections, keys and
// lines it does not know are skipped; a path the home does not confine is not returned.
#pragma once

#include <string>
#include <vector>

#include "platform/user_profile_search.h"

namespace tolvan::profiles {

struct ProfileEntry {
  std::string path;
  bool relative = true;
};

// The profile entries of a profiles.ini text, in file order, at most kMaxProfiles.
inline constexpr size_t kMaxProfiles = 1000;
std::vector<ProfileEntry> ParseProfilesIni(const std::string& text);

// The confined, existing profile folders that `<home>/<folder>/profiles.ini` lists.
std::vector<std::string> MozillaProfileFolders(const platform::HomeReader& home,
                                               const std::string& folder);

}  // namespace tolvan::profiles
