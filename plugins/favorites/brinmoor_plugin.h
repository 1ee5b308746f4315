// CPlugin of Brinmoor: BuildRule protects the bookmark stores of every enabled user's
// browsers (BookmarkStores, through the per-user search) and accepts the installed
// browser programs. InitRule and ExecPluginUI stay the skeleton's (-1000, skipped).
//
// The Linux build differs in one point: a bookmarks database is a file, not a folder, so
// its pattern ("…/places.sqlite*", "…/Bookmarks*") is added after the protected paths
// have become folder patterns and keeps its form; the folders found, and whatever the
// template brought, become "<path>/*" as on every automatic plug-in.
#pragma once

#include <string>
#include <vector>

#include "platform/account_source.h"
#include "plugins/skeleton/plugin_skeleton.h"

namespace tolvan::brinmoor {

// Where Debian installs the browsers' programs; each is resolved to its real file.
std::vector<std::string> DebianBrowserPrograms();

class CPlugin : public plugin::CPluginSkeleton {
 public:
  // `accounts` outlives the object.
  CPlugin(const platform::AccountSource* accounts, std::vector<std::string> browser_programs)
      : accounts_(accounts), browser_programs_(std::move(browser_programs)) {}

  int Init(const CWorkspaceAccess& environment) override;
  void Close() override;
  int BuildRule(const CProtectRule& rule, int new_rule) override;

 private:
  const platform::AccountSource* accounts_;
  std::vector<std::string> browser_programs_;
};

}  // namespace tolvan::brinmoor
