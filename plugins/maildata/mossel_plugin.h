// CPlugin of Mossel: protects the mail folders of every enabled user's mail programs
// (MailStores) as "<folder>/*" and accepts the installed mail programs; ExecPluginUI
// changes nothing and succeeds.
#pragma once

#include <string>
#include <vector>

#include "plugins/maildata/mail_stores.h"
#include "plugins/profiles/user_data_plugin.h"

namespace tolvan::mossel {

// Where Debian installs the mail programs; each is resolved to its real file.
std::vector<std::string> DebianMailPrograms();

class CPlugin : public profiles::UserDataPlugin {
 public:
  // `accounts` outlives the object.
  CPlugin(const platform::AccountSource* accounts, std::vector<std::string> mail_programs)
      : UserDataPlugin(accounts, MailStores, std::move(mail_programs)) {}

  int ExecPluginUI(void* parent_window, const CProtectRule& rule, int new_rule) override;
};

}  // namespace tolvan::mossel
