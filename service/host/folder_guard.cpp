#include "service/host/folder_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders.h"

namespace tolvan {

int PrepareServiceFolder(const std::string& folder, unsigned mode, std::string* error) {
  struct stat st {};
  bool existed = stat(folder.c_str(), &st) == 0;
  if (!existed) {
    if (platform::EnsureFolder(folder, mode, error) != 0) return -1;
    chmod(folder.c_str(), mode);  // not narrowed by the umask
    if (stat(folder.c_str(), &st) != 0) {
      if (error) *error = "cannot examine folder " + folder;
      return -1;
    }
  }
  if (!S_ISDIR(st.st_mode)) {
    if (error) *error = "not a folder: " + folder;
    return -1;
  }
  if (st.st_uid != geteuid()) {
    if (error) {
      *error = "refusing folder " + folder + ": owned by uid " + std::to_string(st.st_uid) +
               ", not by the service's uid " + std::to_string(geteuid());
    }
    return -1;
  }
  if (st.st_mode & S_IWOTH) {
    if (error) *error = "refusing folder " + folder + ": writable by every user";
    return -1;
  }
  return 0;
}

}  // namespace tolvan
