// Facts about the accounts of this machine that the common library and the service need:
// who is running, and what a uid is called.
#pragma once

#include <string>
#include <sys/types.h>

namespace tolvan::platform {

// Name of the account `uid`; empty when the account database does not know it.
std::string UserName(uid_t uid);

// Name of the effective user of this process.
std::string CurrentUserName();

// True when this process runs as root.
bool IsRoot();

}  // namespace tolvan::platform
