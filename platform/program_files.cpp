/*
 * Resolves program names to real regular files and judges whether such a file may be trusted.
 * FindOnSearchPath splits the search path with SplitColonList and passes each candidate through
 * RealRegularFile. IsTrustedProgramFile expects a path already resolved that way and walks from it
 * up to /.
 */
#include "platform/program_files.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::platform {

std::string RealRegularFile(std::string_view path) {
  // Relative paths, paths with an embedded NUL and over-long paths are refused before realpath,
  // whose buffer holds PATH_MAX bytes.
  if (path.empty() || path.front() != '/' || path.size() >= PATH_MAX ||
      path.find('\0') != std::string_view::npos) {
    return "";
  }
  std::string copy(path);
  char resolved[PATH_MAX];
  if (realpath(copy.c_str(), resolved) == nullptr) return "";
  struct stat facts;
  if (stat(resolved, &facts) != 0 || !S_ISREG(facts.st_mode)) return "";
  return resolved;
}

std::vector<std::string> SplitColonList(std::string_view list) {
  std::vector<std::string> items;
  size_t pos = 0;
  // The <= takes a trailing item. "a:b::c" yields a, b, c, and an empty list yields nothing.
  while (pos <= list.size()) {
    size_t end = list.find(':', pos);
    if (end == std::string_view::npos) end = list.size();
    if (end > pos) items.emplace_back(list.substr(pos, end - pos));
    pos = end + 1;
  }
  return items;
}

std::string FindOnSearchPath(std::string_view name, std::string_view search_path) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return "";
  }
  for (const std::string& folder : SplitColonList(search_path)) {
    // Only absolute folders: a relative PATH entry would make the answer depend on
    // whatever folder the editor happens to run in.
    if (folder.front() != '/') continue;
    std::string candidate = folder;
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    std::string real = RealRegularFile(candidate);
    if (!real.empty() && access(real.c_str(), X_OK) == 0) return real;
  }
  return "";
}

bool IsTrustedProgramFile(const std::string& real_path, uid_t trusted_owner) {
  if (real_path.empty() || real_path.front() != '/') return false;
  auto owner_ok = [&](const struct stat& facts) {
    return facts.st_uid == 0 || facts.st_uid == trusted_owner;
  };
  struct stat facts;
  // lstat rather than stat: a symbolic link is not a regular file here, so only an already
  // resolved path can pass.
  if (lstat(real_path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode) || !owner_ok(facts) ||
      (facts.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return false;
  }
  std::string folder = real_path;
  while (true) {
    size_t slash = folder.find_last_of('/');
    // Climbs one folder per turn: /usr/bin/x checks /usr/bin, then /usr, then /, where the walk
    // ends with success.
    folder.resize(slash == 0 ? 1 : slash);
    if (lstat(folder.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode) || !owner_ok(facts)) {
      return false;
    }
    // Unlike the file itself, a folder writable by group or others passes when it is sticky.
    if ((facts.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (facts.st_mode & S_ISVTX) == 0) {
      return false;
    }
    if (folder == "/") return true;
  }
}

}  // namespace tolvan::platform
