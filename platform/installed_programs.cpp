/*
 * Resolves each candidate with realpath and keeps the regular files in first-seen order. Repeats
 * are dropped by a linear search of those kept.
 */
#include "platform/installed_programs.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace tolvan::platform {

std::vector<std::string> InstalledPrograms(const std::vector<std::string>& candidates) {
  std::vector<std::string> programs;
  for (const std::string& candidate : candidates) {
    // With a null buffer, realpath allocates its result, which is freed here. It returns null when
    // any part of the path is missing.
    std::unique_ptr<char, decltype(&free)> real(realpath(candidate.c_str(), nullptr), &free);
    struct stat facts {};
    if (!real || stat(real.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) continue;
    std::string path = real.get();
    if (std::find(programs.begin(), programs.end(), path) == programs.end())
      programs.push_back(path);
  }
  return programs;
}

}  // namespace tolvan::platform
