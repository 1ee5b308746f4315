/*
 * Answers group questions from the system account database with the reentrant getgrnam_r,
 * getpwuid_r and getgrouplist calls, each writing into a buffer that is sized by sysconf and grown
 * when too small.
 */
#include "platform/account_groups.h"

#include <grp.h>
#include <cerrno>
#include <pwd.h>
#include <unistd.h>

namespace tolvan::platform {

namespace {

size_t BufferHint(int name) {
  long hint = sysconf(name);
  return hint > 0 ? static_cast<size_t>(hint) : 16384;
}

}  // namespace

bool SystemAccountGroups::GroupId(const std::string& name, gid_t* gid) {
  std::vector<char> buffer(BufferHint(_SC_GETGR_R_SIZE_MAX));
  for (;;) {
    group entry{};
    group* found = nullptr;
    int rc = getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small, so it doubles and the lookup is retried; once the
    // buffer reaches 4 MiB the lookup fails instead.
    if (rc == ERANGE && buffer.size() < (1u << 22)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) return false;
    *gid = found->gr_gid;
    return true;
  }
}

std::vector<gid_t> SystemAccountGroups::GroupsOf(uid_t uid, gid_t primary) {
  std::vector<gid_t> groups{primary};
  std::vector<char> buffer(BufferHint(_SC_GETPW_R_SIZE_MAX));
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return groups;
  int count = 64;
  std::vector<gid_t> list(static_cast<size_t>(count));
  // On a list that is too short, getgrouplist returns -1 and sets count to the size it needs; a
  // count that did not grow or exceeds 65536 gives only the primary group.
  while (getgrouplist(found->pw_name, primary, list.data(), &count) < 0) {
    if (count <= static_cast<int>(list.size()) || count > 65536) return groups;
    list.resize(static_cast<size_t>(count));
  }
  list.resize(static_cast<size_t>(count));
  return list;
}

}  // namespace tolvan::platform
