/*
 * Turns one record text from the reader back into ordered key/value pairs, then derives the
 * record's icon and row texts. ParseLogEntry checks the header and splits the rest into lines,
 * accepting CR LF or LF endings. It hands each non-empty line to ParseKeyLine, which unescapes
 * with EventLogEscape, and it refuses anything after the closing empty line. RowTexts reads keys
 * through Get.
 */
#include "editor/logview/log_entry.h"

#include "editor/logview/log_texts.h"
#include "service/log/log_record.h"

namespace tolvan::logview {

const std::string& LogEntry::Get(std::string_view name) const {
  // A function-local static, so a reference to it stays valid after Get returns for a missing key.
  static const std::string empty;
  for (const auto& [key, value] : keys) {
    if (key == name) return value;
  }
  return empty;
}

namespace {

// The entry's first line, without its line end.
constexpr std::string_view kHead = kLogEntryHeader.substr(0, kLogEntryHeader.size() - 2);
constexpr std::string_view kSeparator = "\" = \"";

// One "name" = "value" line; false when the line is anything else. Escaping keeps every
// quotation mark and '=' out of names and values, so the form is exact.
bool ParseKeyLine(std::string_view line, LogEntry& entry) {
  // The minimum is two quotes plus the separator. For example, "\"a\" = \"b\"" gives inner a" =
  // "b, the separator at 1, name "a" and value "b".
  if (line.size() < 2 + kSeparator.size() || line.front() != '"' || line.back() != '"') return false;
  std::string_view inner = line.substr(1, line.size() - 2);
  size_t at = inner.find(kSeparator);
  if (at == std::string_view::npos) return false;
  std::string_view name = inner.substr(0, at);
  std::string_view value = inner.substr(at + kSeparator.size());
  // For "\"a\" = \"b\" = \"c\"", the first separator gives value b" = "c, which this rejects.
  if (name.find('"') != std::string_view::npos || value.find('"') != std::string_view::npos) return false;
  const CTextEscape& escape = EventLogEscape();
  entry.keys.emplace_back(escape.Unescape(name), escape.Unescape(value));
  return true;
}

}  // namespace

std::optional<LogEntry> ParseLogEntry(std::string_view record) {
  // kHead has no line end, so headers ending in CR LF and in LF both match. The header's own line
  // end then yields an empty line that is skipped, because no key has been read yet.
  if (record.substr(0, kHead.size()) != kHead) return std::nullopt;
  std::string_view rest = record.substr(kHead.size());
  LogEntry entry;
  bool ended = false;  // the empty line that closes a record was seen
  while (!rest.empty()) {
    size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      // Empty lines before the first key are ignored. After a key, an empty line closes the
      // record, and any later non-empty line makes it not a record.
      if (!entry.keys.empty()) ended = true;
      continue;
    }
    if (ended || !ParseKeyLine(line, entry)) return std::nullopt;
  }
  // A header followed only by empty lines is not an entry.
  if (entry.keys.empty()) return std::nullopt;
  return entry;
}

LogIcon IconOf(std::string_view type) {
  if (type == "SetTemporaryAcceptFile" || type == "SetTemporaryAcceptRule" ||
      type == "SetAcceptRule" || type == "SetAcceptAll") {
    return LogIcon::kAllowed;
  }
  if (type == "Block" || type == "SetBlockAll" || type == "TerminateProcess") return LogIcon::kRefused;
  if (type == "ErrorLog") return LogIcon::kSystemError;
  return LogIcon::kRefusedForNow;  // the temporary refusals, and any other type
}

std::string FileNameOf(std::string_view path) {
  // Both separators are searched, so "C:\\data\\a.doc" gives "a.doc". With no separator, the whole
  // path is returned.
  size_t at = path.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::array<std::string, 7> RowTexts(const LogEntry& entry) {
  const std::string& date = entry.Get(kLogKeyDate);
  const std::string& text = entry.Get(kLogKeyLogText);
  // ErrorLog rows fill only the date, the text and kSystemErrorRule in the rule column, and ignore
  // any program or file keys.
  if (entry.Get(kLogKeyLogType) == "ErrorLog") {
    return {date, text, "", "", std::string(kSystemErrorRule), "", ""};
  }
  const std::string& program = entry.Get(kLogKeyProcessFile);
  const std::string& file = entry.Get(kLogKeyCheckFile);
  return {date, text, FileNameOf(program), FileNameOf(file), entry.Get(kLogKeyBlockedRuleTitle),
          program, file};
}

}  // namespace tolvan::logview
