// Small helpers shared by the tests of the workspace classes.
#pragma once

#include <string>
#include <vector>

#include "common/workspace_access.h"

namespace tolvan::testing_support {

inline std::vector<std::string> ChildNames(const CWorkspaceAccess& access) {
  std::vector<std::string> names;
  access.GetChildNames(names);
  return names;
}

inline std::vector<std::string> KeyNames(const CWorkspaceAccess& access) {
  std::vector<std::string> names;
  access.GetKeyNames(names);
  return names;
}

}  // namespace tolvan::testing_support
