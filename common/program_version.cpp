/*
 * Builds the --version line from the shared version text and prints it only for a lone, exact
 * --version argument.
 */
#include "common/program_version.h"

#include <cstdio>
#include <cstring>

namespace tolvan {

std::string VersionLine(std::string_view program, std::string_view detail) {
  std::string line(program);
  line += " ";
  line += kTolvanVersion;
  if (!detail.empty()) line += " (" + std::string(detail) + ")";
  return line;
}

bool PrintVersionIfAsked(int argc, char** argv, std::string_view program,
                         std::string_view detail) {
  // Exact match only: "--versions" or any extra argument returns false.
  if (argc != 2 || std::strcmp(argv[1], "--version") != 0) return false;
  std::printf("%s\n", VersionLine(program, detail).c_str());
  return true;
}

}  // namespace tolvan
