// A made-up account database for tests: group names, and the supplementary groups of
// each uid.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/account_groups.h"

namespace tolvan::platform {

class FakeAccountGroups : public AccountGroups {
 public:
  bool GroupId(const std::string& name, gid_t* gid) override {
    auto it = groups.find(name);
    if (it == groups.end()) return false;
    *gid = it->second;
    return true;
  }
  std::vector<gid_t> GroupsOf(uid_t uid, gid_t primary) override {
    ++lookups;
    std::vector<gid_t> result{primary};
    auto it = members.find(uid);
    if (it != members.end()) result.insert(result.end(), it->second.begin(), it->second.end());
    return result;
  }

  std::map<std::string, gid_t> groups;
  std::map<uid_t, std::vector<gid_t>> members;
  int lookups = 0;
};

}  // namespace tolvan::platform
