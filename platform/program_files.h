// Program files as the rule builder accepts them: a command's program resolved to the real
// file that runs (symbolic links followed), a bare name looked up in a PATH-form folder
// list, and the test that a program is safe to accept for a protection rule.
//
// Accepting a program lets it read protected files, so a program file that an ordinary
// user could replace (a file in a home, a file or folder writable by a group or by
// everyone) would hand that user the protected data: such a file is never trusted.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace tolvan::platform {

// The real path of `path` when it names an existing regular file (after every symbolic
// link); empty otherwise, and for a relative path.
std::string RealRegularFile(std::string_view path);

// The items of a ':'-separated list (PATH, XDG_DATA_DIRS), empty ones dropped, in order.
std::vector<std::string> SplitColonList(std::string_view list);

// The first folder of `search_path` (folders separated by ':', empty ones skipped) that
// holds an executable regular file `name`, as that file's real path. Empty when `name`
// holds a '/' or is found nowhere.
std::string FindOnSearchPath(std::string_view name, std::string_view search_path);

// True when `real_path` and every folder above it belong to root or `trusted_owner` and
// no one else may change them: the file not writable by group or others, each folder not
// writable by group or others unless it is sticky (like /tmp, where others may not replace
// what is not theirs).
bool IsTrustedProgramFile(const std::string& real_path, uid_t trusted_owner = 0);

}  // namespace tolvan::platform
