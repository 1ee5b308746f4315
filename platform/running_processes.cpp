#include "platform/running_processes.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

namespace tolvan::platform {

namespace {

bool ParsePid(const char* name, uint32_t* pid) {
  if (*name == '\0') return false;
  uint64_t value = 0;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*c - '0');
    if (value > 0xFFFFFFFFu) return false;
  }
  *pid = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

std::vector<ProcessProgram> ListProcessPrograms(const std::string& proc_root) {
  std::vector<ProcessProgram> programs;
  DIR* folder = opendir(proc_root.c_str());
  if (folder == nullptr) return programs;
  while (dirent* entry = readdir(folder)) {
    uint32_t pid = 0;
    if (!ParsePid(entry->d_name, &pid)) continue;
    std::string link = proc_root + "/" + entry->d_name + "/exe";
    // A program path is at most PATH_MAX; a longer answer is cut and would name another
    // file, so it is left out.
    char target[4096];
    ssize_t length = readlink(link.c_str(), target, sizeof(target));
    if (length <= 0 || length == static_cast<ssize_t>(sizeof(target))) continue;
    programs.push_back({pid, std::string(target, static_cast<size_t>(length))});
  }
  closedir(folder);
  return programs;
}

}  // namespace tolvan::platform
