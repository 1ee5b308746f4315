/*
 * Confines paths found in user homes and runs the per-user search over the accounts. Confine is
 * the gate that ReadProfileFile, Folder, File and SubFolderNames all pass through. It walks a
 * recorded path with lstat one component at a time, refusing ".." and other users' symbolic links,
 * then resolves the path with realpath and demands that it lie inside the home. SearchUserProfiles
 * resolves each eligible account's home and hands a HomeReader for it to the plug-in's read. It
 * then merges the paths returned, dropping any that differ only in case.
 */
#include "platform/user_profile_search.h"

#include "platform/bounded_file_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

namespace tolvan::platform {
namespace {

std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// Compares whole components: "/home/u" contains "/home/u/x" but not "/home/u2".
bool Inside(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.starts_with(folder) &&
                            (folder == "/" || path[folder.size()] == '/'));
}

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<std::string> HomeReader::Confine(const std::string& recorded,
                                               const std::string& base) const {
  if (recorded.empty() || recorded.find('\0') != std::string::npos) return std::nullopt;
  // A relative path hangs off `base`, or off the home when `base` is empty. For example,
  // "x/profiles.ini" becomes home + "/x/profiles.ini".
  std::string full = recorded[0] == '/' ? recorded : (base.empty() ? home_ : base) + "/" + recorded;
  // Walk the path a component at a time so that every symbolic link on it is seen
  // before anything is followed.
  std::string walked;
  size_t start = 0;
  // With `<=` the part after the last '/' is also visited. A trailing or doubled '/' gives an
  // empty part, which is skipped.
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // Any ".." is refused outright rather than resolved, so the walk can never climb above a
    // component it has already checked.
    if (part == "..") return std::nullopt;
    walked += "/" + part;
    struct stat facts {};
    // Every prefix must exist; a missing component ends the walk with nothing.
    if (lstat(walked.c_str(), &facts) != 0) return std::nullopt;
    // Links of the owner or root pass here; where they lead is checked after realpath.
    if (S_ISLNK(facts.st_mode) && facts.st_uid != owner_ && facts.st_uid != 0)
      return std::nullopt;
  }
  std::optional<std::string> real = RealPath(full.empty() ? "/" : full);
  // realpath follows every link, so a permitted link that leads out of the home is refused here.
  if (!real || !Inside(*real, home_)) return std::nullopt;
  return real;
}

std::optional<std::string> HomeReader::ReadProfileFile(const std::string& recorded,
                                                       const std::string& base) const {
  std::optional<std::string> path = Confine(recorded, base);
  if (!path) return std::nullopt;
  return ReadBoundedFile(*path, kMaxProfileBytes, false);
}

std::optional<std::string> HomeReader::Folder(const std::string& recorded,
                                              const std::string& base) const {
  std::optional<std::string> path = Confine(recorded, base);
  struct stat facts {};
  // stat follows links, but `path` is already resolved, so it tests the confined target.
  if (!path || stat(path->c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode)) return std::nullopt;
  return path;
}

std::optional<std::string> HomeReader::File(const std::string& recorded,
                                            const std::string& base) const {
  std::optional<std::string> path = Confine(recorded, base);
  struct stat facts {};
  if (!path || stat(path->c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
  return path;
}

std::vector<std::string> HomeReader::SubFolderNames(const std::string& folder,
                                                    size_t limit) const {
  std::vector<std::string> names;
  std::optional<std::string> path = Folder(folder);
  if (!path) return names;
  DIR* dir = opendir(path->c_str());
  if (dir == nullptr) return names;
  // `limit` counts only the names kept. Entries that are skipped do not use it up.
  while (names.size() < limit) {
    dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Each entry is confined relative to the resolved folder, so a link counts only when it leads
    // to a folder inside the home.
    if (Folder(name, *path)) names.push_back(name);
  }
  closedir(dir);
  // The cut by `limit` happens before sorting, so which names are kept depends on readdir order.
  std::sort(names.begin(), names.end());
  return names;
}

int SearchUserProfiles(const AccountSource& accounts, const PerUserRead& read,
                       std::vector<std::string>* found) {
  found->clear();
  // Without the right to search every account, the result is -1 with *found empty.
  if (!accounts.MaySearchAllAccounts()) return -1;
  std::set<std::string> seen;
  for (const LocalAccount& account : accounts.Accounts(kMaxSearchedAccounts)) {
    // Disabled accounts and homes that are not absolute paths are skipped.
    if (!IsEnabledAccount(account) || account.home.empty() || account.home[0] != '/') continue;
    std::optional<std::string> home = RealPath(account.home);
    struct stat facts {};
    if (!home || stat(home->c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode)) continue;
    // A home that is the root or a system folder would let the read wander the machine.
    if (*home == "/") continue;
    for (const std::string& path : read(HomeReader(*home, account.uid))) {
      // The lower-cased copy serves only the duplicate test; the first spelling seen is kept.
      if (seen.insert(Lowered(path)).second) found->push_back(path);
    }
  }
  // -1 also when accounts were visited but their reads found nothing.
  return found->empty() ? -1 : 0;
}

}  // namespace tolvan::platform
