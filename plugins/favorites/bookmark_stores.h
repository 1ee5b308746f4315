// Where one user's browsers keep their bookmarks, read inside the user's home:
// - Firefox: each profile that ~/.mozilla/firefox/profiles.ini lists: its bookmark
//   backups folder, and its bookmarks database as the pattern "<profile>/places.sqlite*"
//   (the database with its write-ahead log and journal);
// - Chromium: each profile folder of ~/.config/chromium holding a Bookmarks file, as the
//   pattern "<profile>/Bookmarks*" (the file and its backup).
// Folders come without a trailing separator; file patterns end in "*" (IsFilePattern).
#pragma once

#include <string>
#include <vector>

#include "platform/user_profile_search.h"

namespace tolvan::brinmoor {

// The most Chromium profile folders looked at in one home.
inline constexpr size_t kMaxChromiumProfiles = 1000;

std::vector<std::string> BookmarkStores(const platform::HomeReader& home);

}  // namespace tolvan::brinmoor
