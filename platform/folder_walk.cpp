/*
 * Walks a folder tree depth first, using an explicit stack of full paths and opening one folder at
 * a time. For each folder it reports the folder to the visitor, then each regular file in it, or
 * link to one, by name. visited_ keys folders by device and inode, so none is read twice, even
 * across calls. skipped_ counts folders that cannot be opened or listed. KeepGoing is asked before
 * each folder and every kCheckEvery entries.
 */
#include "platform/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace tolvan::platform {

bool FolderWalk::Walk(const std::string& root, FolderWalkVisitor& visitor) {
  std::string start = root;
  while (start.size() > 1 && start.back() == '/') start.pop_back();
  // Pending folders, deepest last; each holds its full path.
  std::vector<std::string> pending{start};
  std::vector<std::string> children;
  bool first = true;
  while (!pending.empty()) {
    if (!visitor.KeepGoing()) return false;
    std::string folder = std::move(pending.back());
    pending.pop_back();
    // Only the root may be a link. A child that became a link after its listing fails to open
    // under O_NOFOLLOW and counts as skipped; a path grown too long to open is skipped the same
    // way.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (first ? 0 : O_NOFOLLOW);
    first = false;
    int fd = open(folder.c_str(), flags);
    if (fd < 0) {
      ++skipped_;
      continue;
    }
    struct stat facts;
    // A failed fstat or an already visited folder is closed without being counted as skipped.
    if (fstat(fd, &facts) != 0 || !visited_.emplace(facts.st_dev, facts.st_ino).second) {
      close(fd);
      continue;  // read before: a loop, a bind mount or an overlapping protect path
    }
    // On success fdopendir owns fd, and closedir releases it.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      close(fd);
      ++skipped_;
      continue;
    }
    std::string prefix = folder == "/" ? folder : folder + "/";
    visitor.EnterFolder(prefix);
    children.clear();
    size_t count = 0;
    bool stopped = false;
    // count also includes "." and "..", so the first check falls on the 1024th name read.
    while (struct dirent* entry = readdir(dir)) {
      if (++count % kCheckEvery == 0 && !visitor.KeepGoing()) {
        stopped = true;
        break;
      }
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat child;
        // A name whose kind cannot be learned is passed over.
        if (fstatat(dirfd(dir), name, &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(child.st_mode) ? DT_DIR : S_ISREG(child.st_mode) ? DT_REG
               : S_ISLNK(child.st_mode)                                 ? DT_LNK
                                                                        : DT_UNKNOWN;
      }
      if (type == DT_REG) {
        visitor.File(std::string_view(name, std::strlen(name)));
      } else if (type == DT_DIR) {
        children.push_back(prefix + name);
      } else if (type == DT_LNK) {
        // A link is never walked into; it counts as a file when it leads to one.
        struct stat target;
        // Flag 0 follows the link, so a dangling link or a link to a folder is not reported.
        if (fstatat(dirfd(dir), name, &target, 0) == 0 && S_ISREG(target.st_mode)) {
          visitor.File(std::string_view(name, std::strlen(name)));
        }
      }
    }
    closedir(dir);
    if (stopped) return false;
    // Depth first in listing order: the first child is taken next.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      pending.push_back(std::move(*it));
    }
  }
  return true;
}

}  // namespace tolvan::platform
