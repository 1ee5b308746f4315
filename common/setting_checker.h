// The setting checker: reads a setting document as the service reads it and tells an
// administrator, with the line it is on, what will not work as written: text that is not
// the XML dialect (line and column), keys and nodes the service never reads (with the place
// they belong when the name is known elsewhere), and rules that protect nothing or not what
// they seem to (folder paths without a wildcard, relative paths, long registry root names,
// empty rules, overlong patterns).
//
// It decides nothing and changes nothing; `TolvanCtl check-setting` prints its findings and
// `set-setting` refuses a document with errors. The place facts (is this path a folder?)
// come through an optional FileFactSource, so the checks run without a file system too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvan {
namespace platform {
class FileFactSource;
}

enum class SettingFindingLevel { kWarning, kError };

struct SettingFinding {
  SettingFindingLevel level = SettingFindingLevel::kWarning;
  int line = 0;    // 1-based; 0 when the finding has no single place in the text
  int column = 0;  // 1-based, in characters; 0 when unknown
  std::string text;  // one sentence or two, in English, saying what to do
};

// Exit codes of a check: nothing found, only warnings, at least one error.
inline constexpr int kCheckClean = 0;
inline constexpr int kCheckWarnings = 1;
inline constexpr int kCheckErrors = 2;

struct SettingCheckResult {
  std::vector<SettingFinding> findings;  // in the order of the text
  int rule_count = 0;                    // rules in the document
  int ExitCode() const;
  bool HasErrors() const { return ExitCode() == kCheckErrors; }
};

// Checks a setting document given as its UTF-8 text. `files`, when given, is asked whether
// a protected path names an existing folder.
SettingCheckResult CheckSettingText(std::string_view text,
                                    platform::FileFactSource* files = nullptr);

// "FILE:LINE:COLUMN: warning: TEXT" (the place parts left out when unknown).
std::string FormatSettingFinding(std::string_view file, const SettingFinding& finding);

// 1-based line and column (in characters, counting a UTF-8 sequence as one) of byte
// `offset` of `text`.
void LineAndColumnOf(std::string_view text, size_t offset, int* line, int* column);

}  // namespace tolvan
