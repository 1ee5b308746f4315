// CPlugin of Brinmoor: protects the bookmark stores of every enabled user's browsers
// (BookmarkStores) and accepts the installed browser programs. InitRule and ExecPluginUI
// stay the skeleton's (-1000, skipped by the editor).
//
// The Linux build differs in one point: a bookmarks database is a file, not a folder, so
// it is protected by its file pattern ("…/places.sqlite*", "…/Bookmarks*"), which keeps
// its form; the folders found, and whatever the template brought, become "<path>/*".
#pragma once

#include <string>
#include <vector>

#include "plugins/favorites/bookmark_stores.h"
#include "plugins/profiles/user_data_plugin.h"

namespace tolvan::brinmoor {

// Where Debian installs the browsers' programs; each is resolved to its real file.
std::vector<std::string> DebianBrowserPrograms();

class CPlugin : public profiles::UserDataPlugin {
 public:
  // `accounts` outlives the object.
  CPlugin(const platform::AccountSource* accounts, std::vector<std::string> browser_programs)
      : UserDataPlugin(accounts, BookmarkStores, std::move(browser_programs)) {}
};

}  // namespace tolvan::brinmoor
