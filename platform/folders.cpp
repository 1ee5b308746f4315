/*
 * Builds Tolvan's folder names from /proc/self/exe and two environment variables, each ending in
 * '/'. It also creates a folder path one component at a time.
 */
#include "platform/folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::platform {

std::string WithTrailingSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

std::string ProgramFolder() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  // readlink adds no terminator, so the text is built from n. For "/usr/bin/tolvan" the result is
  // "/usr/bin/".
  if (n <= 0) return {};
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

static std::string FromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, and the default is used.
  return (value != nullptr && value[0] != '\0') ? value : fallback;
}

std::string SettingFolder() {
  return WithTrailingSlash(FromEnvironment(kDataRootEnv, kDefaultDataRoot)) + kVendorSubfolder;
}

std::string RuntimeFolder() {
  return WithTrailingSlash(FromEnvironment(kRuntimeDirEnv, kDefaultRuntimeDir));
}

int EnsureFolder(const std::string& path, unsigned mode, std::string* error) {
  if (path.empty()) {
    if (error) *error = "empty folder name";
    return -1;
  }
  std::string partial;
  size_t pos = 0;
  // Each '/' ends one prefix: "/a/b" tries "" (skipped), "/a", then "/a/b". An existing prefix
  // (EEXIST) is passed over even when it is a file; the next mkdir below it then fails with that
  // prefix inside its name.
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    partial = path.substr(0, next);
    pos = next + 1;
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
      if (error) *error = "cannot create folder " + partial + ": " + std::strerror(errno);
      return -1;
    }
  }
  // This catches a last component that already exists as something other than a folder.
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error) *error = "not a folder: " + path;
    return -1;
  }
  return 0;
}

}  // namespace tolvan::platform
