#include "platform/process_info.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/accounts.h"

namespace tolvan::platform {
namespace {

constexpr uint32_t kUnsetLoginUid = 4294967295u;
constexpr uint32_t kDefaultUidMin = 1000;
constexpr std::string_view kDeletedSuffix = " (deleted)";
// The kernel renders a link into one page; a longer text is not a path we could use.
constexpr size_t kMaxLinkText = 64 * 1024;

// Reads a small /proc file whole from its start into `buffer` (NUL-terminated). Returns
// its length or -1. A /proc file read again from offset 0 is produced afresh.
ssize_t ReadWhole(int fd, char* buffer, size_t size) {
  ssize_t n = pread(fd, buffer, size - 1, 0);
  if (n < 0) return -1;
  buffer[n] = '\0';
  return n;
}

// Effective uid: the second number of the "Uid:" line of a /proc/<pid>/status text.
bool ParseEffectiveUid(const char* text, uint32_t* uid) {
  const char* line = std::strstr(text, "\nUid:");
  if (line == nullptr) return false;
  char* end = nullptr;
  std::strtoul(line + 5, &end, 10);  // real uid
  const char* effective = end;
  unsigned long value = std::strtoul(effective, &end, 10);
  if (end == effective) return false;
  *uid = static_cast<uint32_t>(value);
  return true;
}

// Audit login uid of a /proc/<pid>/loginuid text; unset (4294967295) when it is not one.
uint32_t ParseLoginUid(const char* text) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || value > kUnsetLoginUid) return kUnsetLoginUid;
  return static_cast<uint32_t>(value);
}

// Reads the link `name` (relative to `folder`) into `out`, growing the buffer (bounded)
// when the text fills it.
bool ReadLinkAt(int folder, const char* name, std::string* out) {
  size_t size = 512;
  while (size <= kMaxLinkText) {
    out->resize(size);
    ssize_t n = readlinkat(folder, name, out->data(), size);
    if (n < 0) return false;
    if (static_cast<size_t>(n) < size) {
      out->resize(static_cast<size_t>(n));
      return true;
    }
    size *= 2;
  }
  return false;
}

// The program file of the thread (when it is one of the process's threads) or else of the
// process, `folder` being the process's /proc folder. Sets `known` false when the image
// has been deleted or replaced: the kernel then ends the text with " (deleted)" and the
// file it names has no links left.
bool ReadImage(int folder, uint32_t tid, std::string* image, bool* known) {
  char name[48];
  bool found = false;
  if (tid != 0) {
    std::snprintf(name, sizeof(name), "task/%u/exe", tid);
    found = ReadLinkAt(folder, name, image);
  }
  if (!found) {
    std::snprintf(name, sizeof(name), "exe");
    found = ReadLinkAt(folder, name, image);
  }
  if (!found) return false;
  *known = true;
  std::string_view text(*image);
  if (text.size() >= kDeletedSuffix.size() &&
      text.substr(text.size() - kDeletedSuffix.size()) == kDeletedSuffix) {
    // A file may really be named "x (deleted)": only a link count of 0 (or an image we
    // cannot reach any more) means the program is gone.
    struct stat st {};
    if (fstatat(folder, name, &st, 0) != 0 || st.st_nlink == 0) *known = false;
  }
  return true;
}

// The /proc files of one process, kept open so that reading the process again costs one
// read each. Everything read through them is of that one process: a /proc descriptor
// never follows its pid to a process that takes the number later (its reads then fail).
class OpenProcess {
 public:
  explicit OpenProcess(uint32_t pid) {
    char path[32];
    std::snprintf(path, sizeof(path), "/proc/%u", pid);
    folder_ = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return;
    // The start time and the kernel-thread flag never change: read once.
    char line[1024];
    int stat = openat(folder_, "stat", O_RDONLY | O_CLOEXEC);
    if (stat < 0) return;
    bool read = ReadWhole(stat, line, sizeof(line)) > 0 && ParseProcessStat(line, &stat_);
    close(stat);
    if (!read) return;
    status_ = openat(folder_, "status", O_RDONLY | O_CLOEXEC);
    loginuid_ = openat(folder_, "loginuid", O_RDONLY | O_CLOEXEC);
  }
  ~OpenProcess() {
    for (int fd : {folder_, status_, loginuid_})
      if (fd >= 0) close(fd);
  }
  OpenProcess(const OpenProcess&) = delete;
  OpenProcess& operator=(const OpenProcess&) = delete;

  bool ok() const { return status_ >= 0; }
  bool kernel_thread() const { return stat_.kernel_thread(); }

  // Reads the facts (all but the user name). 0, or -1 when the process has ended (its
  // status cannot be read any more).
  int Read(uint32_t tid, ProcessFacts* facts) const {
    char text[4096];
    facts->identity.start_time = stat_.start_time;
    if (ReadWhole(status_, text, sizeof(text)) <= 0 ||
        !ParseEffectiveUid(text, &facts->effective_uid))
      return -1;
    if (kernel_thread()) return 0;
    // No image for a process that is not a kernel thread: it is exiting (a zombie).
    if (!ReadImage(folder_, tid, &facts->image_path, &facts->image_known)) return -1;
    // Only a system account can be a service, and only then does the login uid matter.
    const bool system_account =
        IsServiceAccount(facts->effective_uid, kUnsetLoginUid, SystemUidMin());
    uint32_t login_uid = kUnsetLoginUid;
    if (system_account && loginuid_ >= 0 && ReadWhole(loginuid_, text, 32) > 0)
      login_uid = ParseLoginUid(text);
    facts->is_service = system_account && login_uid == kUnsetLoginUid;
    return 0;
  }

 private:
  int folder_ = -1;
  int status_ = -1;
  int loginuid_ = -1;
  ProcessStat stat_;
};

class LinuxProcessFacts final : public ProcessFactSource {
 public:
  int Read(uint32_t pid, uint32_t tid, ProcessFacts* facts) override {
    facts->identity = {pid, 0};
    facts->image_path.clear();
    facts->image_known = false;
    facts->effective_uid = 0;
    facts->user.clear();
    facts->is_kernel_thread = false;
    facts->is_service = false;
    if (pid == 0) return -1;

    std::shared_ptr<const OpenProcess> files = Files(pid, nullptr);
    if (!files || files->Read(tid, facts) != 0) {
      // Kept files may be those of an earlier process of this pid: open them afresh once.
      files = Files(pid, files.get());
      if (!files || files->Read(tid, facts) != 0) return -1;
    }
    facts->is_kernel_thread = files->kernel_thread();
    facts->user = CachedUserName(facts->effective_uid);
    return 0;
  }

  bool IsRunning(const ProcessIdentity& identity) override { return IsProcessAlive(identity); }

  int Terminate(const ProcessIdentity& identity) override {
    // The pidfd pins the process: once the start time is checked through it, the signal
    // cannot reach a process that took over the pid meanwhile.
    int fd = PidfdOpen(identity.pid);
    if (fd < 0) return -1;
    int result = -1;
    if (IsProcessAlive(identity) &&
        syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0) {
      result = 0;
    }
    close(fd);
    return result;
  }

 private:
  // Account names change rarely; looking one up may consult NSS, so names are remembered.
  // Only names found are kept: an account added later is still found.
  std::string CachedUserName(uint32_t uid) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = names_.find(uid);
    if (it != names_.end()) return it->second;
    std::string name = UserName(static_cast<uid_t>(uid));
    if (!name.empty()) names_.emplace(uid, name);
    return name;
  }

  // The open /proc files of `pid`, opening them when none are kept or when the kept ones
  // are `stale`. Null when the process cannot be opened. A few processes are kept (the
  // ones asked about last); the others' files are closed once nobody reads them.
  std::shared_ptr<const OpenProcess> Files(uint32_t pid, const OpenProcess* stale) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = open_.find(pid);
      if (it != open_.end() && it->second.files.get() != stale) {
        it->second.used = ++uses_;
        return it->second.files;
      }
    }
    auto files = std::make_shared<const OpenProcess>(pid);
    if (!files->ok()) {
      std::lock_guard<std::mutex> lock(mutex_);
      open_.erase(pid);
      return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_.size() >= kKeptProcesses && open_.find(pid) == open_.end()) {
      auto oldest = open_.begin();
      for (auto it = open_.begin(); it != open_.end(); ++it)
        if (it->second.used < oldest->second.used) oldest = it;
      open_.erase(oldest);
    }
    open_[pid] = {files, ++uses_};
    return files;
  }

  static constexpr size_t kKeptProcesses = 32;
  struct Kept {
    std::shared_ptr<const OpenProcess> files;
    uint64_t used = 0;
  };

  std::mutex mutex_;
  std::unordered_map<uint32_t, std::string> names_;
  std::unordered_map<uint32_t, Kept> open_;
  uint64_t uses_ = 0;
};

}  // namespace

int PidfdOpen(uint32_t pid, unsigned flags) {
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), flags));
}

ProcessFactSource& SystemProcessFacts() {
  static LinuxProcessFacts facts;
  return facts;
}

uint32_t ParseUidMin(const std::string& text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    if (line.substr(0, 7) != "UID_MIN" || line.size() == 7 || (line[7] != ' ' && line[7] != '\t'))
      continue;
    line.remove_prefix(7);
    size_t digits = line.find_first_not_of(" \t");
    if (digits == std::string_view::npos) continue;
    std::string number(line.substr(digits));
    char* stop = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(number.c_str(), &stop, 10);
    if (stop == number.c_str() || errno != 0 || value > 0xFFFFFFFEull) continue;
    while (*stop == ' ' || *stop == '\t' || *stop == '\r') ++stop;
    if (*stop != '\0' && *stop != '#') continue;
    return static_cast<uint32_t>(value);
  }
  return kDefaultUidMin;
}

uint32_t SystemUidMin() {
  static const uint32_t uid_min = [] {
    std::string text;
    FILE* file = std::fopen("/etc/login.defs", "re");
    if (file != nullptr) {
      char chunk[4096];
      size_t n;
      while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, n);
      std::fclose(file);
    }
    return ParseUidMin(text);
  }();
  return uid_min;
}

bool IsServiceAccount(uint32_t effective_uid, uint32_t login_uid, uint32_t uid_min) {
  bool system_account = effective_uid == 0 || effective_uid < uid_min;
  return system_account && login_uid == kUnsetLoginUid;
}

}  // namespace tolvan::platform
