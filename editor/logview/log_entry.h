// One entry of the event log as the viewer shows it: its keys parsed back from the record
// text the service wrote (unescaped with the same table), the icon its LogType gets and the
// seven column texts of its row.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::logview {

// Icon kinds of the list, by LogType.
enum class LogIcon { kAllowed = 0, kRefusedForNow = 1, kRefused = 2, kSystemError = 4 };

struct LogEntry {
  std::vector<std::pair<std::string, std::string>> keys;  // in record order

  // The value of the first key named `name`, "" when none.
  const std::string& Get(std::string_view name) const;
};

// Parses one record ("[LogEntry]" line, then "name" = "value" lines, then an empty line).
// Nothing when it is not a whole record: no key line, or a line that is not a key line
// (a record torn by a crash, or bytes that are not ours).
std::optional<LogEntry> ParseLogEntry(std::string_view record);

LogIcon IconOf(std::string_view log_type);

// The row: date, event, program name, file name, rule, program path, file path.
std::array<std::string, 7> RowTexts(const LogEntry& entry);

// The part of a path after its last '/' or '\'.
std::string FileNameOf(std::string_view path);

}  // namespace tolvan::logview
