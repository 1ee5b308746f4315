// The folders a privileged Tolvan program trusts (runtime folder: sockets and locks; data
// folder: Setting.xml, the log, the registry store) must be out of every other user's
// reach, and so must every folder above them: whoever may rename or replace a parent can
// put a folder of their own, or a symbolic link, where the program looks. A protected
// folder and each of its parents up to / must therefore be
// - a real folder, reached without following any symbolic link (the walk opens component
//   by component with openat and O_NOFOLLOW, so a link anywhere on the way is refused);
// - owned by root, or by the checking program's own user (a test running unprivileged);
// - not writable by its group or by others; a sticky world-writable folder such as /tmp
//   is refused too, since its users may still create the name the program looks for.
// A refusal names the folder and the reason.
#pragma once

#include <string>

namespace tolvan::platform {

// Checks `folder` (absolute) and all its parents. 0, or -1 with *error set.
int CheckProtectedFolder(const std::string& folder, std::string* error);

// Creates the missing components of `folder` with `mode` (not narrowed by the umask) along
// the same walk, then checks it. 0, or -1 with *error set.
int EnsureProtectedFolder(const std::string& folder, unsigned mode, std::string* error);

// A fresh, empty folder (mode 0755, no trailing '/') for a test or a demo whose programs
// check their folders: made with mkdtemp as `prefix`XXXXXX under the first of /run and
// /var/lib (as root) or $XDG_RUNTIME_DIR and $HOME (otherwise) that passes the check, /tmp
// as the last resort. Empty when none could be made.
std::string MakeProtectedTempFolder(const std::string& prefix);

}  // namespace tolvan::platform
