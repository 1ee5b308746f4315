// The folders of the template tree: the direct sub-folders of one folder, in the order the
// file system lists them, "." and ".." left out. Never recursive, and every failure (a
// folder that cannot be read, a link that loops or leads nowhere) only leaves an entry
// out, so a scan of any tree ends.
#pragma once

#include <string>
#include <vector>

namespace tolvan {

// Names (not paths) of the sub-folders of `folder`; empty when it cannot be listed.
std::vector<std::string> ListSubfolders(const std::string& folder);

// True when `path` is a regular file (after links): only those are read as documents, so a
// named pipe or a device in the tree can never block or flood the scan.
bool IsRegularFile(const std::string& path);

}  // namespace tolvan
