// The protection test: GuardTest opens a file for writing, the way an unknown program
// would, and says whether protection refused it. The tray knows GuardTest by its place in
// the program folder, so the popup its open brings up is a test popup: every answer shows
// the test notice and refuses the access, and no permission changes. The file itself is
// never changed: it is opened for appending, nothing is written, and only a regular file is
// opened at all (a device or a pipe could act on a mere open).
#pragma once

#include <string>

namespace tolvan::guard {

enum class ProbeResult {
  kRefused,     // the open failed with EPERM: the file is protected
  kOpened,      // the open went through: the file is not protected against this program
  kNotAFile,    // missing, or not a regular file
  kFailed,      // any other failure (no permission of the file's own, ...)
};

struct Probe {
  ProbeResult result = ProbeResult::kFailed;
  int error = 0;  // errno of a failed open
};

// Opens `path` for writing (appending, nothing written) and closes it again.
Probe ProbeWriteAccess(const std::string& path);

// The line GuardTest prints for `probe` of `path`.
std::string ProbeReport(const Probe& probe, const std::string& path);

// GuardTest's exit status: 0 protected, 1 not protected, 2 the test could not run.
int ProbeExitCode(const Probe& probe);

}  // namespace tolvan::guard
