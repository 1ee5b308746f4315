// This desktop's own file-type registrations, as the rule builder asks them: which
// programs open files with a given extension. The sources are those a Linux desktop
// reads: the shared-mime-info databases (extension → MIME types, their aliases and
// parents), the .desktop entries of the system and of every user's home (MimeType=,
// Exec=, TryExec=, NoDisplay=, Hidden=), and the mimeapps.list files (defaults, added and
// removed associations) of the system, of the desktop and of each user.
//
// Each user is looked at as that user's desktop would: the user's own entries override
// the system's entries of the same desktop file ID (a user's Hidden copy hides it for that
// user only), the user's mimeapps.list comes before the system's. The answer is the union
// over the system and every user. An entry hidden with NoDisplay is taken only where a
// mimeapps.list names it, since it is never offered to the user otherwise.
//
// Homes belong to their users and are read as an adversary's input (confined to the home,
// links of other users not followed, every file read with a size limit); a program is
// returned only as the real file that runs, and only when no ordinary user can replace it
// (IsTrustedProgramFile). A user's own entry counts only for a program that a system entry
// runs too: otherwise any user could have an interpreter accepted for the protected files.
// GLib/GIO is not used: it reads only the current user's XDG
// folders, fixed from the environment at its first use, where every user's are needed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/account_source.h"

namespace tolvan::platform {

struct DesktopRoots {
  // One user's own folders. `home` empty: the folders are trusted as the system's (the
  // current user's own XDG_DATA_HOME / XDG_CONFIG_HOME).
  struct User {
    std::string home;
    uid_t uid = 0;
    std::string data_home;    // its applications/ and mime/ are read
    std::string config_home;  // its mimeapps.list files are read
  };
  std::vector<std::string> data_dirs;    // most important first
  std::vector<std::string> config_dirs;  // most important first
  std::vector<std::string> desktops;     // lower case, most important first
  std::string search_path;               // PATH form, for Exec and TryExec
  std::vector<User> users;
  uid_t trusted_owner = 0;  // see IsTrustedProgramFile

  // From this process's environment (XDG_DATA_DIRS, XDG_CONFIG_DIRS, XDG_CURRENT_DESKTOP,
  // PATH, and this user's XDG_DATA_HOME / XDG_CONFIG_HOME or HOME), plus every enabled
  // account of `accounts` whose home is a folder, when the process may read them all.
  static DesktopRoots FromEnvironment(const AccountSource* accounts);
  // For a process running as root (the installer): the system's default folders and search
  // path, whatever the environment says, and no folders trusted as the current user's. An
  // environment kept through sudo or su is the calling user's, who must not get their own
  // entries or programs read as the system's; every home is read as its user's.
  static DesktopRoots ForSystem(const AccountSource* accounts);
};

class DesktopAssociations {
 public:
  // Files larger than these are not read.
  static constexpr size_t kMaxEntryBytes = 1024 * 1024;
  static constexpr size_t kMaxMimeBytes = 8 * 1024 * 1024;
  // At most this many .desktop files are read from one folder.
  static constexpr size_t kMaxEntriesPerFolder = 20000;

  explicit DesktopAssociations(DesktopRoots roots);
  ~DesktopAssociations();
  DesktopAssociations(const DesktopAssociations&) = delete;
  DesktopAssociations& operator=(const DesktopAssociations&) = delete;

  // Reads everything once (later calls return at once). `keep_going` is asked between
  // files; false stops the loading, which is then tried again by the next call. Returns
  // false when stopped.
  bool Load(const std::function<bool()>& keep_going = {});

  // The programs for files with `extension` (no dot): real, trusted program files, each
  // once, in the order found. Loads first when needed.
  std::vector<std::string> ProgramsForExtension(std::string_view extension);

  class Data;

 private:
  DesktopRoots roots_;
  std::unique_ptr<Data> data_;
  std::map<std::string, std::string> resolved_;  // program word → real trusted path or ""
  std::set<std::string> system_programs_;  // what the system's own entries run
  bool system_programs_ready_ = false;
};

}  // namespace tolvan::platform
