// A walk over a folder tree for the rule builder's extension scan: every regular file's
// name, every folder once, depth first, without ever following a symbolic link into
// another folder (a link is counted as a file only when it leads to a regular file).
//
// Protected folders may hold millions of files or be nested very deep, and a user may
// build loops out of bind mounts: the walk keeps its own stack (no recursion), remembers
// each folder by device and inode so no folder is read twice, skips a folder it cannot
// open or read, and asks the visitor whether to go on at every folder and every
// kCheckEvery entries inside one, so a cancel answers within a moment.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tolvan::platform {

class FolderWalkVisitor {
 public:
  virtual ~FolderWalkVisitor() = default;
  // Asked before each folder is read and every kCheckEvery entries; false ends the walk.
  virtual bool KeepGoing() = 0;
  // A folder about to be read (its path ends in '/').
  virtual void EnterFolder(const std::string& path) = 0;
  // A regular file's name inside the folder last entered.
  virtual void File(std::string_view name) = 0;
};

class FolderWalk {
 public:
  static constexpr size_t kCheckEvery = 1024;

  // Walks `root` (a folder; a symbolic link as the root itself is followed). Folders seen
  // by an earlier Walk of this object are not read again. False when the visitor ended it.
  bool Walk(const std::string& root, FolderWalkVisitor& visitor);

  // Folders read so far, and folders that could not be opened or read.
  size_t FoldersRead() const { return visited_.size(); }
  size_t FoldersSkipped() const { return skipped_; }

 private:
  std::set<std::pair<dev_t, ino_t>> visited_;
  size_t skipped_ = 0;
};

}  // namespace tolvan::platform
