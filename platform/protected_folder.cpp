/*
 * Walks an absolute folder path from / one component at a time through open handles. It refuses
 * the first folder that is a link, is not a folder, is owned by another user, or is writable by
 * group or others. CheckProtectedFolder and EnsureProtectedFolder share this walk; the latter also
 * creates each missing component under the parent it has just checked. MakeProtectedTempFolder
 * runs the check on candidate bases and makes a mkdtemp folder in the first one that passes.
 */
#include "platform/protected_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/local_socket.h"

namespace tolvan::platform {

namespace {

// Empty components are dropped, so /a//b/ gives a and b, and / gives none.
std::vector<std::string> Components(const std::string& folder) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos < folder.size()) {
    size_t next = folder.find('/', pos);
    if (next == std::string::npos) next = folder.size();
    if (next > pos) parts.push_back(folder.substr(pos, next - pos));
    pos = next + 1;
  }
  return parts;
}

// The reason `st` (of `shown`) is not to be trusted, or empty.
std::string Untrusted(const struct stat& st) {
  // Ownership is judged before the mode, so a folder owned by another uid reports that reason even
  // when it is also writable by others.
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (st.st_uid != 0 && st.st_uid != geteuid())
    return "owned by uid " + std::to_string(st.st_uid) + ", not by root";
  if (st.st_mode & S_IWOTH)
    return (st.st_mode & S_ISVTX) ? "writable by every user (sticky, like /tmp)"
                                  : "writable by every user";
  if (st.st_mode & S_IWGRP) return "writable by its group (gid " + std::to_string(st.st_gid) + ")";
  return {};
}

int Walk(const std::string& folder, bool create, unsigned mode, std::string* error) {
  auto refuse = [&](const std::string& where, const std::string& why) {
    if (error) *error = "refusing folder " + where + ": " + why;
    return -1;
  };
  if (folder.empty() || folder[0] != '/') return refuse(folder, "not an absolute path");
  // O_PATH handles are enough to stat and to serve as openat bases. / itself must pass the same
  // test as every component.
  UniqueFd dir(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) return refuse("/", std::strerror(errno));
  std::string shown = "/";
  struct stat st {};
  if (fstat(dir.Get(), &st) != 0) return refuse(shown, std::strerror(errno));
  if (std::string why = Untrusted(st); !why.empty()) return refuse(shown, why);
  for (const std::string& part : Components(folder)) {
    shown += (shown.size() > 1 ? "/" : "") + part;
    // Checked before any mkdirat, so the walk can never create anything through "." or "..".
    if (part == "." || part == "..") return refuse(shown, "\".\" and \"..\" are not allowed");
    // When mkdirat fails with EEXIST, the existing folder goes on to the same checks. Without
    // create, nothing is made and errno is not looked at.
    if (create && mkdirat(dir.Get(), part.c_str(), mode) == 0) {
      // Not narrowed by the umask; the new folder is ours, reached through a checked parent.
      UniqueFd made(openat(dir.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (made.Valid()) fchmod(made.Get(), mode);
    } else if (create && errno != EEXIST) {
      return refuse(shown, std::string("cannot create it: ") + std::strerror(errno));
    }
    if (fstatat(dir.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return refuse(shown, std::strerror(errno));
    // openat with O_NOFOLLOW would also fail on a link, but checking here gives the refusal a
    // readable reason.
    if (S_ISLNK(st.st_mode)) return refuse(shown, "a symbolic link");
    if (!S_ISDIR(st.st_mode)) return refuse(shown, "not a folder");
    UniqueFd next(openat(dir.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid()) return refuse(shown, std::strerror(errno));
    // What was opened is what is judged (it may have been replaced since the fstatat).
    if (fstat(next.Get(), &st) != 0) return refuse(shown, std::strerror(errno));
    if (std::string why = Untrusted(st); !why.empty()) return refuse(shown, why);
    dir = std::move(next);
  }
  return 0;
}

}  // namespace

int CheckProtectedFolder(const std::string& folder, std::string* error) {
  return Walk(folder, false, 0, error);
}

int EnsureProtectedFolder(const std::string& folder, unsigned mode, std::string* error) {
  return Walk(folder, true, mode, error);
}

std::string MakeProtectedTempFolder(const std::string& prefix) {
  std::vector<std::string> bases;
  if (geteuid() == 0) {
    bases = {"/run", "/var/lib"};
  } else {
    for (const char* name : {"XDG_RUNTIME_DIR", "HOME"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && value[0] == '/') bases.push_back(value);
    }
  }
  std::string ignored;
  for (const std::string& base : bases) {
    if (CheckProtectedFolder(base, &ignored) != 0) continue;
    std::string pattern = base + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) continue;
    chmod(pattern.c_str(), 0755);
    return pattern;
  }
  std::string pattern = "/tmp/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  chmod(pattern.c_str(), 0755);
  return pattern;
}

}  // namespace tolvan::platform
