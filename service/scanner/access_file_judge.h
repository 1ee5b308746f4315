// The judge of file requests. On top of the common sequence it passes a program that
// opens its own image, and the files a rule declares harmless by its options: the folder
// settings file "Desktop.ini", manifests and ".lnk" shortcuts (by name, without touching
// the disk), folders, and files by whether they exist.
//
// A file that the intercepted open itself created (AccessCreated) did not exist before
// the access: it counts as absent, so "AcceptIfNotExist" lets new files be created while
// existing ones stay protected.
#pragma once

#include "platform/file_facts.h"
#include "service/scanner/access_judge.h"

namespace tolvan {

class CScannerAccessFileJudge : public CScannerAccessJudge {
 public:
  CScannerAccessFileJudge(const JudgeEnvironment* environment, platform::FileFactSource* files)
      : CScannerAccessJudge(environment), files_(files) {}

  bool IsSelfAccess(const CScannerProcessInfo& process, std::string_view target_path,
                    const CScannerAccessCheckRequest& request) override;

  bool AcceptByOption(const JudgeRule& rule, std::string_view target_path,
                      const CScannerAccessCheckRequest& request) override;

 private:
  // Whether `path` is a folder and whether it exists. A path that cannot be examined for
  // any reason but a missing name counts as an existing file.
  void Examine(std::string_view path, uint32_t access_flags, bool* is_directory,
               bool* exists);

  platform::FileFactSource* files_;
  std::string path_buffer_;
};

}  // namespace tolvan
