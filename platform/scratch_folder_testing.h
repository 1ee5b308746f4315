// ScratchFolder: a fresh folder of its own below the temporary folder for a test,
// benchmark or fuzz target, removed with everything in it when the holder goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tolvan::test_support {

class ScratchFolder {
 public:
  // `stem` names the folder (stem_XXXXXX); Path() is empty when it could not be made.
  explicit ScratchFolder(const std::string& stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "_XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder, without a trailing '/'.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tolvan::test_support
