// Where one user's mail programs keep the mail, read inside the user's home:
// - Thunderbird: each profile that ~/.thunderbird/profiles.ini lists: its local mail
//   folder (Mail) and its IMAP mail folder (ImapMail), those that exist;
// - Evolution: its mail data folder, ~/.local/share/evolution/mail.
#pragma once

#include <string>
#include <vector>

#include "platform/user_profile_search.h"

namespace tolvan::mossel {

std::vector<std::string> MailStores(const platform::HomeReader& home);

}  // namespace tolvan::mossel
