#include "service/host/stale_save_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace tolvan {

namespace {

// A run of decimal digits with no leading zero, fitting an int; -1 otherwise.
long Digits(std::string_view text) {
  // At most 10 characters, with no leading zero unless the run is just "0": "012" gives -1, "0"
  // gives 0, and an 11-digit run is rejected by length.
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return -1;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value <= INT_MAX ? value : -1;
}

bool Running(int pid) {
  // Signal 0 only probes. EPERM means the process exists but belongs to someone else, so it counts
  // as running. This process's own pid counts as not running.
  return pid != getpid() && (kill(pid, 0) == 0 || errno == EPERM);
}

}  // namespace

// For "Setting.xml.tmp-123-0", the rest is "123-0", giving pid 123 and counter 0, so the answer is
// 123. "tmp-0-1" gives 0 because the pid is not positive. "tmp-12-1-2" gives 0 because "1-2" is
// not digits.
int StaleSaveWriter(std::string_view name, std::string_view file_name) {
  const std::string prefix = std::string(file_name) + ".tmp-";
  if (file_name.empty() || !name.starts_with(prefix)) return 0;
  std::string_view rest = name.substr(prefix.size());
  size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return 0;
  long pid = Digits(rest.substr(0, dash));
  long counter = Digits(rest.substr(dash + 1));
  return pid > 0 && counter >= 0 ? static_cast<int>(pid) : 0;
}

std::vector<std::string> SweepStaleSaves(const std::string& folder, std::string_view file_name) {
  std::vector<std::string> removed;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return removed;
  const int dir_fd = dirfd(dir);
  // "." and ".." and every other name are rejected by StaleSaveWriter before any stat.
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const int pid = StaleSaveWriter(name, file_name);
    if (pid == 0 || Running(pid)) continue;
    struct stat st{};
    // The file is not followed through symlinks. A failed stat, or anything that is not a regular
    // file, is skipped, and an unlink that fails just leaves the name out of the result.
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (unlinkat(dir_fd, name.c_str(), 0) == 0) removed.push_back(name);
  }
  closedir(dir);
  return removed;
}

}  // namespace tolvan
