/*
 * Lists a folder's direct sub-folders and tests for regular files through the error_code
 * overloads, so a failure drops an entry instead of throwing.
 */
#include "editor/templates/template_folders.h"

#include <filesystem>

namespace tolvan {

std::vector<std::string> ListSubfolders(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return names;
  for (std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    std::error_code type_error;
    // Links are followed, so one that loops or leads nowhere is not a directory here and is
    // skipped.
    if (!it->is_directory(type_error) || type_error) continue;
    names.push_back(it->path().filename().string());
  }
  return names;
}

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && !error;
}

}  // namespace tolvan
