// The program files of this machine among a list of candidate paths: each candidate that
// exists is resolved to its real file (so /usr/bin/firefox names the program that runs,
// not the link to it), and each real file is named once.
#pragma once

#include <string>
#include <vector>

namespace tolvan::platform {

// The real paths of the candidates that name existing regular files, in candidate order,
// without repeats.
std::vector<std::string> InstalledPrograms(const std::vector<std::string>& candidates);

}  // namespace tolvan::platform
