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
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/accounts.h"

namespace tolvan::platform {
namespace {

constexpr uint32_t kUnsetLoginUid = 4294967295u;
constexpr uint32_t kDefaultUidMin = 1000;
constexpr unsigned long kKernelThreadFlag = 0x00200000;  // PF_KTHREAD in the stat flags
constexpr std::string_view kDeletedSuffix = " (deleted)";
// The kernel renders a link into one page; a longer text is not a path we could use.
constexpr size_t kMaxLinkText = 64 * 1024;

// Reads a small /proc file whole into `buffer` (NUL-terminated). Returns its length or -1.
ssize_t ReadSmallFile(const char* path, char* buffer, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = read(fd, buffer, size - 1);
  close(fd);
  if (n < 0) return -1;
  buffer[n] = '\0';
  return n;
}

// Fields 9 (flags) and 22 (start time) of /proc/<pid>/stat. Fields after the command name
// are counted from its last ')', because the name may hold spaces and parentheses.
bool ReadStat(uint32_t pid, unsigned long* flags, uint64_t* start_time) {
  char path[48];
  std::snprintf(path, sizeof(path), "/proc/%u/stat", pid);
  char line[1024];
  if (ReadSmallFile(path, line, sizeof(line)) <= 0) return false;
  const char* p = std::strrchr(line, ')');
  if (p == nullptr) return false;
  ++p;
  for (int field = 3; field <= 22; ++field) {
    while (*p == ' ') ++p;
    if (*p == '\0') return false;
    if (field == 9) *flags = std::strtoul(p, nullptr, 10);
    if (field == 22) {
      unsigned long long ticks = std::strtoull(p, nullptr, 10);
      *start_time = ticks == 0 ? 1 : ticks;  // 0 means "unknown" in a ProcessIdentity
      return true;
    }
    while (*p != ' ' && *p != '\0') ++p;
  }
  return false;
}

// Effective uid: the second number of the "Uid:" line of /proc/<pid>/status.
bool ReadEffectiveUid(uint32_t pid, uint32_t* uid) {
  char path[48];
  std::snprintf(path, sizeof(path), "/proc/%u/status", pid);
  char text[4096];
  if (ReadSmallFile(path, text, sizeof(text)) <= 0) return false;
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

// Audit login uid; unset (4294967295) when the file is absent or unreadable.
uint32_t ReadLoginUid(uint32_t pid) {
  char path[48];
  std::snprintf(path, sizeof(path), "/proc/%u/loginuid", pid);
  char text[32];
  if (ReadSmallFile(path, text, sizeof(text)) <= 0) return kUnsetLoginUid;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || value > kUnsetLoginUid) return kUnsetLoginUid;
  return static_cast<uint32_t>(value);
}

// Reads the link `path` into `out`, growing the buffer (bounded) when the text fills it.
bool ReadLink(const char* path, std::string* out) {
  size_t size = 512;
  while (size <= kMaxLinkText) {
    out->resize(size);
    ssize_t n = readlink(path, out->data(), size);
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
// process. Sets `known` false when the image has been deleted or replaced: the kernel then
// ends the text with " (deleted)" and the file it names has no links left.
bool ReadImage(uint32_t pid, uint32_t tid, std::string* image, bool* known) {
  char path[80];
  bool found = false;
  if (tid != 0) {
    std::snprintf(path, sizeof(path), "/proc/%u/task/%u/exe", pid, tid);
    found = ReadLink(path, image);
  }
  if (!found) {
    std::snprintf(path, sizeof(path), "/proc/%u/exe", pid);
    found = ReadLink(path, image);
  }
  if (!found) return false;
  *known = true;
  std::string_view text(*image);
  if (text.size() >= kDeletedSuffix.size() &&
      text.substr(text.size() - kDeletedSuffix.size()) == kDeletedSuffix) {
    // A file may really be named "x (deleted)": only a link count of 0 (or an image we
    // cannot reach any more) means the program is gone.
    struct stat st {};
    if (stat(path, &st) != 0 || st.st_nlink == 0) *known = false;
  }
  return true;
}

int PidfdOpen(uint32_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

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

    unsigned long flags = 0;
    uint64_t start = 0;
    if (!ReadStat(pid, &flags, &start)) return -1;
    facts->identity.start_time = start;
    if (!ReadEffectiveUid(pid, &facts->effective_uid)) return -1;
    facts->user = CachedUserName(facts->effective_uid);
    if ((flags & kKernelThreadFlag) != 0) {
      facts->is_kernel_thread = true;
    } else {
      // No image for a process that is not a kernel thread: it is exiting (a zombie).
      if (!ReadImage(pid, tid, &facts->image_path, &facts->image_known)) return -1;
      facts->is_service =
          IsServiceAccount(facts->effective_uid, ReadLoginUid(pid), SystemUidMin());
    }
    // The pid may have been recycled while we read: the facts must be of one process.
    if (ProcessStartTime(pid) != start) return -1;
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

  std::mutex mutex_;
  std::unordered_map<uint32_t, std::string> names_;
};

}  // namespace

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
