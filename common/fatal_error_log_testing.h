// Test support: sends FatalError.log reports to a fresh temporary folder for the lifetime
// of one object, and reads the report back.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/fatal_error_log.h"

namespace tolvan::test_support {

class ScopedFatalErrorFolder {
 public:
  ScopedFatalErrorFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvan-fatal-XXXXXX");
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern + "/";
    SetFatalErrorFolder(folder_);
  }
  ~ScopedFatalErrorFolder() {
    SetFatalErrorFolder("");
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  ScopedFatalErrorFolder(const ScopedFatalErrorFolder&) = delete;
  ScopedFatalErrorFolder& operator=(const ScopedFatalErrorFolder&) = delete;

  const std::string& folder() const { return folder_; }
  std::string log_path() const { return folder_ + kFatalErrorLogName; }

  // The whole report file; empty when there is none.
  std::string ReadLog() const {
    std::ifstream in(log_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string folder_;
};

}  // namespace tolvan::test_support
