/*
 * Answers FileFactSource questions from the kernel. Examine sorts a stat result into present,
 * absent or unknown, and CanonicalPath resolves a path with realpath. SystemFileFacts hands out
 * one shared instance, made on first use.
 */
#include "platform/file_facts.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tolvan::platform {
namespace {

class LinuxFileFacts final : public FileFactSource {
 public:
  FileFacts Examine(const std::string& path) override {
    FileFacts facts;
    struct stat st {};
    // stat follows symbolic links, so a dangling link fails with ENOENT and reads as absent.
    if (stat(path.c_str(), &st) == 0) {
      facts.existence = FileExistence::kPresent;
      facts.is_directory = S_ISDIR(st.st_mode);
    } else if (errno == ENOENT || errno == ENOTDIR) {
      facts.existence = FileExistence::kAbsent;
    }
    return facts;
  }

  bool CanonicalPath(const std::string& path, std::string* out) override {
    // With a null buffer, realpath allocates the result with malloc, hence the free below; on
    // failure `out` is not touched.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return false;
    out->assign(resolved);
    std::free(resolved);
    return true;
  }
};

}  // namespace

FileFactSource& SystemFileFacts() {
  static LinuxFileFacts facts;
  return facts;
}

}  // namespace tolvan::platform
