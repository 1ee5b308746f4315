/*
 * Collects the mail folders that home.Folder finds: for each Thunderbird profile, "Mail" then
 * "ImapMail", and Evolution's folder last. Missing folders are simply left out.
 */
#include "plugins/maildata/mail_stores.h"

#include "plugins/profiles/mozilla_profiles.h"

namespace tolvan::mossel {

std::vector<std::string> MailStores(const platform::HomeReader& home) {
  std::vector<std::string> stores;
  for (const std::string& profile : profiles::MozillaProfileFolders(home, ".thunderbird")) {
    for (const char* folder : {"Mail", "ImapMail"}) {
      if (std::optional<std::string> mail = home.Folder(folder, profile)) stores.push_back(*mail);
    }
  }
  if (std::optional<std::string> evolution = home.Folder(".local/share/evolution/mail"))
    stores.push_back(*evolution);
  return stores;
}

}  // namespace tolvan::mossel
