// The per-user search of the rule plug-ins: every enabled local account's home is visited
// as that user's profile, and a plug-in's per-user read finds there what the user's
// programs record about where their data lives (their own profiles.ini and folders).
//
// The search runs as root over homes that their users control, so everything a home
// offers is treated as an adversary's input: a recorded path is used only when it stays
// inside the home (no `..`, no absolute path elsewhere, no symbolic link leading out),
// a symbolic link owned by another user (not the home's owner, not root) is never
// followed, and profile files are read with a size limit. Not running as root the search
// answers -1 without looking, as it also does when nothing is found.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/account_source.h"

namespace tolvan::platform {

// One account's home as the per-user read may see it.
class HomeReader {
 public:
  // The largest profile file read (profiles.ini and the like are a few hundred bytes).
  static constexpr size_t kMaxProfileBytes = 1024 * 1024;

  // `home` the real path of the home (no trailing '/'); `owner` its account's uid.
  HomeReader(std::string home, uid_t owner) : home_(std::move(home)), owner_(owner) {}

  const std::string& Home() const { return home_; }

  // The real path of `recorded` (absolute, or relative to `base`, itself a path this
  // reader gave, or to the home when `base` is empty) when it exists and lies inside the
  // home; nothing when it is missing, contains "..", leads out of the home, or passes a
  // symbolic link owned by someone other than the owner or root.
  std::optional<std::string> Confine(const std::string& recorded,
                                     const std::string& base = "") const;
  // The text of the regular file `recorded` (as Confine) when it is at most
  // kMaxProfileBytes long; nothing otherwise.
  std::optional<std::string> ReadProfileFile(const std::string& recorded,
                                             const std::string& base = "") const;
  // Confined folder / regular file tests.
  std::optional<std::string> Folder(const std::string& recorded,
                                    const std::string& base = "") const;
  std::optional<std::string> File(const std::string& recorded,
                                  const std::string& base = "") const;
  // Names of the entries of the confined folder `folder` that are folders themselves, in
  // name order; at most `limit` of them.
  std::vector<std::string> SubFolderNames(const std::string& folder, size_t limit) const;

 private:
  std::string home_;
  uid_t owner_;
};

// What one user's programs record: the paths the per-user read found (each a path the
// reader confined).
using PerUserRead = std::function<std::vector<std::string>(const HomeReader&)>;

// The most accounts one search visits.
inline constexpr size_t kMaxSearchedAccounts = 100000;

// Visits every enabled account of `accounts` with a home that is a folder, runs `read`
// on it and collects what it found into *found, each path once (compared without regard
// to case). 0 when *found is not empty; -1 when it is, or when the process may not search
// every account.
int SearchUserProfiles(const AccountSource& accounts, const PerUserRead& read,
                       std::vector<std::string>* found);

}  // namespace tolvan::platform
