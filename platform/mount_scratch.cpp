/*
 * Creates a uniquely named folder and mounts a private 64 MB tmpfs on it without setuid or device
 * files. The mount point is recorded only on success, so ok() and the destructor both key off a
 * non-empty dir_.
 */
#include "platform/mount_scratch.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tolvan::platform {

ScratchMount::ScratchMount(const std::string& parent) {
  if (geteuid() != 0) {
    error_ = "needs root to mount a scratch tmpfs";
    return;
  }
  std::string folder = parent + "/tolvan-scratch-XXXXXX";
  char* name = folder.data();
  // mkdtemp rewrites the Xs in folder's own buffer, so folder and name then hold the created path.
  if (mkdtemp(name) == nullptr) {
    error_ = "cannot create a folder under " + parent + ": " + std::strerror(errno);
    return;
  }
  if (mount("tolvan-scratch", name, "tmpfs", MS_NOSUID | MS_NODEV, "size=64m,mode=0755") != 0) {
    error_ = std::string("cannot mount a tmpfs on ") + name + ": " + std::strerror(errno);
    rmdir(name);
    return;
  }
  dir_ = name;
}

ScratchMount::~ScratchMount() {
  if (dir_.empty()) return;
  // A detached unmount does not wait for files still open inside; rmdir then removes the
  // underlying folder.
  umount2(dir_.c_str(), MNT_DETACH);
  rmdir(dir_.c_str());
}

std::string ScratchMount::WriteFile(const std::string& name, const std::string& text,
                                    unsigned mode) {
  std::string path = dir_ + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return {};
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok ? path : std::string();
}

}  // namespace tolvan::platform
