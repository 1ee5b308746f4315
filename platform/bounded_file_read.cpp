/*
 * Opens the file without blocking and, when asked, without following a final symbolic link. It
 * then checks on the open descriptor that the object is a regular file within the limit, and reads
 * at most limit + 1 bytes so that growth past the limit is caught.
 */
#include "platform/bounded_file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::platform {

std::optional<std::string> ReadBoundedFile(const std::string& path, size_t limit,
                                           bool follow_links) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
  int fd = open(path.c_str(), flags);
  if (fd < 0) return std::nullopt;
  struct stat facts {};
  // fstat on the descriptor judges the very object that was opened, not whatever the path names
  // now.
  if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode) ||
      static_cast<size_t>(facts.st_size) > limit) {
    close(fd);
    return std::nullopt;
  }
  // Read at most one byte past the limit: a file that grew meanwhile is refused too.
  std::string text(limit + 1, '\0');
  size_t used = 0;
  ssize_t got = 0;
  while (used < text.size() && (got = read(fd, text.data() + used, text.size() - used)) > 0) {
    used += static_cast<size_t>(got);
  }
  close(fd);
  if (got < 0 || used > limit) return std::nullopt;
  text.resize(used);
  return text;
}

}  // namespace tolvan::platform
