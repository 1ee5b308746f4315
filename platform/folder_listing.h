// Lists the names in an open folder without following anything: the walks of
// TolvanFilter's coverage index use it.
#pragma once

#include <functional>

namespace tolvan::platform {

enum class EntryKind { kFolder, kFile, kOther, kUnknown };

// Calls `each` with every name in the folder open as `dir_fd` (except "." and ".."), and
// the kind the folder listing gives (kUnknown when the filesystem does not say); `each`
// returns false to stop. `dir_fd` stays open and unchanged. 0, or -1 (errno kept).
int ListFolder(int dir_fd, const std::function<bool(const char* name, EntryKind kind)>& each);

}  // namespace tolvan::platform
