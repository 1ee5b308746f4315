// The judge of registry value writes. On top of the common sequence it passes writes
// that change nothing (same type, same bytes) and applies the rule's existence rule to
// the value. A rule may also judge the program named in the written text instead of the
// writer (a start-up command written into a run key): that program then goes through the
// black list, the exclusions, the accepted programs and the user question, and nothing
// decided about it is remembered for the writing process.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_facts.h"
#include "platform/registry.h"
#include "service/scanner/access_judge.h"

namespace tolvan {

// Longest program path the judge accepts from registry data, after expansion.
inline constexpr size_t kMaxProgramPath = 4096;

class CScannerAccessRegistryJudge : public CScannerAccessJudge {
 public:
  CScannerAccessRegistryJudge(const JudgeEnvironment* environment,
                              platform::RegistryReader* registry,
                              platform::FileFactSource* files)
      : CScannerAccessJudge(environment), registry_(registry), files_(files) {}

  bool AppliesTo(const JudgeRule& rule, CScannerProcessInfo& process,
                 std::string_view target_path, uint32_t access_flags,
                 CScannerAccessCheckRequest& request, CScannerAccessChecker& checker) override;

  bool AcceptByOption(const JudgeRule& rule, std::string_view target_path,
                      const CScannerAccessCheckRequest& request) override;

  // The program named by the text data of a registry write (REG_SZ or REG_EXPAND_SZ,
  // UTF-16LE), in canonical form where it resolves; empty when the data names no program
  // (not a drive, UNC or absolute POSIX path).
  std::string ExtractProgramPath(const ScanRequest& message);

  // True when writing (type, data) to the value `target_path` changes it; `exists` says
  // whether the value is there with that type. Registry failures count as a change to a
  // value that does not exist.
  bool IsRegistryUpdate(std::string_view target_path, uint32_t type, const uint8_t* data,
                        uint32_t length, bool* exists);

 private:
  platform::RegistryReader* registry_;
  platform::FileFactSource* files_;
};

// The program part of a command line: the text inside leading quotes, or else up to the
// end of the first known program extension (".exe", ".dll", ".ocx", ".cpl", ".com",
// ".bat", ".lnk"; one followed by a space first), or up to the first space.
std::string CutToProgram(std::string_view text);

// Expands %NAME% from the environment (one pass; unknown names stay as written). False
// when the result would exceed `limit` bytes.
bool ExpandEnvironment(std::string_view text, size_t limit, std::string* out);

struct RegistryPathParts {
  bool has_root = false;
  platform::RegistryRoot root = platform::RegistryRoot::kLocalMachine;
  std::string_view subkey;      // up to and including its last '\'
  std::string_view value_name;  // after the last '\'
};

// "HKLM\Software\App\Value" -> root HKLM, subkey "Software\App\", value "Value";
// "HKU\..." likewise (exact case); no root for any other text.
RegistryPathParts SplitRegistryPath(std::string_view target_path);

}  // namespace tolvan
