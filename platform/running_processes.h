// The processes of this machine and the program file each one runs, read from /proc (the
// program path is the target of /proc/<pid>/exe). A process whose program cannot be read
// (another user's, while we are not root, or a kernel thread) is left out, as a process
// that cannot be opened for query is on other systems.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::platform {

struct ProcessProgram {
  uint32_t pid = 0;
  std::string program_path;
};

// `proc_root`: the /proc folder to read (tests give a fake tree).
std::vector<ProcessProgram> ListProcessPrograms(const std::string& proc_root = "/proc");

}  // namespace tolvan::platform
