/*
 * Tests one path for write access without changing it. stat turns away anything missing or not a
 * regular file. The open uses append mode and writes nothing, and an fstat on the open descriptor
 * confirms that a regular file was really opened. The resulting Probe alone decides ProbeReport's
 * line and ProbeExitCode's status.
 */
#include "tray/guard/guard_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvan::guard {

Probe ProbeWriteAccess(const std::string& path) {
  Probe probe;
  struct stat facts;
  if (path.empty() || stat(path.c_str(), &facts) != 0) {
    probe.result = ProbeResult::kNotAFile;
    // An empty path is reported as ENOENT, because stat is never called for it.
    probe.error = path.empty() ? ENOENT : errno;
    return probe;
  }
  if (!S_ISREG(facts.st_mode)) {
    probe.result = ProbeResult::kNotAFile;
    return probe;
  }
  // O_NONBLOCK: should the name turn into a pipe between the check and the open, the open
  // still returns at once; the check after the open catches that case.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    probe.error = errno;
    // Only EPERM counts as a refusal by protection; EACCES, the file's own permission bits, stays
    // kFailed.
    probe.result = probe.error == EPERM ? ProbeResult::kRefused : ProbeResult::kFailed;
    // ENOENT or ENXIO means the name vanished, or became a pipe with no reader or a device, since
    // the stat; these join kNotAFile.
    if (probe.error == ENOENT || probe.error == ENXIO) probe.result = ProbeResult::kNotAFile;
    return probe;
  }
  bool regular = fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode);
  // Closed without any write, so the contents stay as they were.
  close(fd);
  probe.result = regular ? ProbeResult::kOpened : ProbeResult::kNotAFile;
  return probe;
}

std::string ProbeReport(const Probe& probe, const std::string& path) {
  switch (probe.result) {
    case ProbeResult::kRefused:
      return "保護されています: " + path + " への書き込みは拒否されました。";
    case ProbeResult::kOpened:
      return "保護されていません: " + path + " へ書き込みできます。(ファイルは変更していません)";
    case ProbeResult::kNotAFile:
      return "テストできません: " + path + " は通常のファイルではないか、存在しません。";
    case ProbeResult::kFailed:
      break;
  }
  // kFailed falls through the switch to report the system's text for the open's errno.
  return "テストできません: " + path + " を開けません (" + std::strerror(probe.error) + ")。";
}

int ProbeExitCode(const Probe& probe) {
  switch (probe.result) {
    case ProbeResult::kRefused:
      return 0;
    case ProbeResult::kOpened:
      return 1;
    default:
      return 2;
  }
}

}  // namespace tolvan::guard
