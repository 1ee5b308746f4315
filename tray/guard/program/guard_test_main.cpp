// GuardTest: the protection test program. It opens the file it is given for writing (never
// changing it) and says whether protection refused the open. Run from the program folder,
// its open brings up the tray's test popup, whose every answer refuses the access.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/program_version.h"
#include "tray/guard/guard_probe.h"

namespace {

constexpr char kUsage[] =
    "Usage: GuardTest FILE\n"
    "Tests the protection of FILE: opens it for writing the way an unknown program would\n"
    "(nothing is written) and says whether the open was refused. The tray asks as for any\n"
    "program, but whatever you answer, the access is refused and no setting changes.\n"
    "Exit status: 0 protected, 1 not protected, 2 the test could not run.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace tolvan::guard;
  if (tolvan::PrintVersionIfAsked(argc, argv, "GuardTest")) return 0;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string path = argv[1];
  Probe probe = ProbeWriteAccess(path);
  std::printf("%s\n", ProbeReport(probe, path).c_str());
  return ProbeExitCode(probe);
}
