#include "plugins/favorites/bookmark_stores.h"

#include "plugins/profiles/mozilla_profiles.h"

namespace tolvan::brinmoor {
namespace {

// A pattern for `file` and the files beside it that share its name (a database's journal
// and write-ahead log): the name less its last character, then '*'. A path pattern is never
// longer than the path it matches, so "places.sqlite*" would miss "places.sqlite" itself.
std::string FileAndCompanions(const std::string& file) {
  return file.substr(0, file.size() - 1) + "*";
}

}  // namespace

std::vector<std::string> BookmarkStores(const platform::HomeReader& home) {
  std::vector<std::string> stores;
  for (const std::string& profile : profiles::MozillaProfileFolders(home, ".mozilla/firefox")) {
    if (std::optional<std::string> backups = home.Folder("bookmarkbackups", profile))
      stores.push_back(*backups);
    if (std::optional<std::string> places = home.File("places.sqlite", profile))
      stores.push_back(FileAndCompanions(*places));
  }
  std::optional<std::string> chromium = home.Folder(".config/chromium");
  if (chromium) {
    for (const std::string& name : home.SubFolderNames(*chromium, kMaxChromiumProfiles)) {
      if (std::optional<std::string> bookmarks = home.File(name + "/Bookmarks", *chromium))
        stores.push_back(FileAndCompanions(*bookmarks));
    }
  }
  return stores;
}

}  // namespace tolvan::brinmoor
