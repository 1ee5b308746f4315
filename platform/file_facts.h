// Facts about a file that the file judge needs: whether the path exists and whether it is
// a folder, and the canonical form of a program path named in registry data.
//
// The judges reach the file system only through `FileFactSource`, so their logic is tested
// with a fake; `SystemFileFacts()` asks the kernel.
#pragma once

#include <string>

namespace tolvan::platform {

enum class FileExistence {
  kAbsent,   // the path or one of its folders does not exist (ENOENT, ENOTDIR)
  kPresent,  // the path was examined successfully
  kUnknown,  // any other failure (permissions, I/O, a name too long): nobody knows
};

struct FileFacts {
  FileExistence existence = FileExistence::kUnknown;
  bool is_directory = false;  // only meaningful when present
};

class FileFactSource {
 public:
  virtual ~FileFactSource() = default;

  // Examines `path` (symbolic links followed, as an open would follow them).
  virtual FileFacts Examine(const std::string& path) = 0;

  // The canonical absolute form of `path` (links and "." / ".." resolved) in `out`;
  // false when the path cannot be resolved (then `out` is left alone).
  virtual bool CanonicalPath(const std::string& path, std::string* out) = 0;
};

// The file system of this machine.
FileFactSource& SystemFileFacts();

}  // namespace tolvan::platform
