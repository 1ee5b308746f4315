/*
 * Looks up account names with the reentrant getpwuid_r, in a buffer sized from sysconf or 16384
 * bytes when no hint is given, and tests for root by the effective uid.
 */
#include "platform/accounts.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace tolvan::platform {

std::string UserName(uid_t uid) {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return {};
  return found->pw_name;
}

std::string CurrentUserName() { return UserName(geteuid()); }

bool IsRoot() { return geteuid() == 0; }

}  // namespace tolvan::platform
