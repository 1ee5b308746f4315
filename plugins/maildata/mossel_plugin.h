// CPlugin of Mossel: BuildRule protects the mail folders of every enabled user's mail
// programs (MailStores, through the per-user search) as "<folder>/*" and accepts the
// installed mail programs; ExecPluginUI changes nothing and succeeds.
#pragma once

#include <string>
#include <vector>

#include "platform/account_source.h"
#include "plugins/skeleton/plugin_skeleton.h"

namespace tolvan::mossel {

// Where Debian installs the mail programs; each is resolved to its real file.
std::vector<std::string> DebianMailPrograms();

class CPlugin : public plugin::CPluginSkeleton {
 public:
  // `accounts` outlives the object.
  CPlugin(const platform::AccountSource* accounts, std::vector<std::string> mail_programs)
      : accounts_(accounts), mail_programs_(std::move(mail_programs)) {}

  int Init(const CWorkspaceAccess& environment) override;
  void Close() override;
  int ExecPluginUI(void* parent_window, const CProtectRule& rule, int new_rule) override;
  int BuildRule(const CProtectRule& rule, int new_rule) override;

 private:
  const platform::AccountSource* accounts_;
  std::vector<std::string> mail_programs_;
};

}  // namespace tolvan::mossel
