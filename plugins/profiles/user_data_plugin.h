// UserDataPlugin: the plug-in object of the automatic plug-ins that protect what every
// user's programs keep (Brinmoor's bookmarks, Mossel's mail). BuildRule runs the per-user
// search with the plug-in's per-user read; -1 when it finds nothing or may not search
// (the editor then shows its standard text). Otherwise the folders found join
// ProtectPathList, the installed programs among the candidates (by their real files) join
// AcceptProgramList once each, and every protected path becomes "<path>/*".
//
// A store that is a file, not a folder, is found as a file pattern ending in "*"
// ("…/places.sqlite*": the file with its journal); it is added after the folder patterns
// are made, so it keeps its form. Init succeeds, Close does nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/account_source.h"
#include "platform/user_profile_search.h"
#include "plugins/skeleton/plugin_skeleton.h"

namespace tolvan::profiles {

// True for a found element that names files by a pattern rather than a folder.
bool IsFilePattern(const std::string& element);

class UserDataPlugin : public plugin::CPluginSkeleton {
 public:
  // `accounts` outlives the object; `programs` are the candidate program paths.
  UserDataPlugin(const platform::AccountSource* accounts, platform::PerUserRead read,
                 std::vector<std::string> programs)
      : accounts_(accounts), read_(std::move(read)), programs_(std::move(programs)) {}

  int Init(const CWorkspaceAccess& environment) override;
  void Close() override;
  int BuildRule(const CProtectRule& rule, int new_rule) override;

 private:
  const platform::AccountSource* accounts_;
  platform::PerUserRead read_;
  std::vector<std::string> programs_;
};

}  // namespace tolvan::profiles
