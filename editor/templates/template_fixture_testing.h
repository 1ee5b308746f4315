// Test support: writes template trees (Category.xml, Template.xml) in the document dialect,
// so tests and benchmarks build the trees they need in a scratch folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/workspace.h"

namespace tolvan::testing {

using KeyList = std::vector<std::pair<std::string, std::string>>;

// A document whose node `node` holds the keys (paths below the node allowed, "A::B").
inline bool WriteTemplateDocument(const std::string& path, const std::string& node,
                                  const KeyList& keys) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  CWorkspace document("");
  CWorkspaceAccess access = document.GetAccess(node);
  for (const auto& [key, value] : keys) access.SetString(key, value);
  return document.SaveFile(path) == 0;
}

inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace tolvan::testing
