/*
 * Walks an open folder through its own descriptor for "." and passes each name with a kind taken
 * from d_type to a callback. The names "." and ".." are skipped, and the callback can stop the
 * walk by returning false.
 */
#include "platform/folder_listing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace tolvan::platform {

int ListFolder(int dir_fd, const std::function<bool(const char* name, EntryKind kind)>& each) {
  // A fresh descriptor lets closedir release it without closing the caller's dir_fd.
  int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  errno = 0;
  while (dirent* d = readdir(dir)) {
    if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, "..")) continue;
    EntryKind kind = d->d_type == DT_DIR   ? EntryKind::kFolder
                     : d->d_type == DT_REG ? EntryKind::kFile
                     : d->d_type == DT_UNKNOWN ? EntryKind::kUnknown
                                               : EntryKind::kOther;
    if (!each(d->d_name, kind)) break;
    errno = 0;
  }
  // errno is saved across closedir so that a readdir failure still reaches the caller.
  int e = errno;
  closedir(dir);
  errno = e;
  return e == 0 ? 0 : -1;
}

}  // namespace tolvan::platform
