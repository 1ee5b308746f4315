// For tests: splits an event log file into its records and tells whether each is whole
// (the header line, then key lines of the form "<name>" = "<value>" with exactly four
// quotation marks and one '=', then the empty line).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service/log/log_record.h"

namespace tolvan {

struct LogFileShape {
  std::vector<std::string_view> records;  // whole records, in file order
  std::string_view broken;                // first record that is not whole (or a tail)
  bool whole = true;                      // every byte belongs to a whole record
};

inline bool IsWholeLogRecord(std::string_view record) {
  if (record.substr(0, kLogEntryHeader.size()) != kLogEntryHeader) return false;
  if (record.size() < kLogEntryHeader.size() + 2) return false;
  if (record.substr(record.size() - 2) != "\r\n") return false;
  std::string_view body = record.substr(kLogEntryHeader.size());
  body.remove_suffix(2);  // the empty line
  while (!body.empty()) {
    size_t end = body.find("\r\n");
    if (end == std::string_view::npos) return false;
    std::string_view line = body.substr(0, end);
    body.remove_prefix(end + 2);
    size_t quotes = 0, equals = 0;
    for (char c : line) {
      quotes += c == '"';
      equals += c == '=';
      if (c == '\r' || c == '\n') return false;
    }
    size_t sep = line.find("\" = \"");
    if (quotes != 4 || equals != 1 || line.front() != '"' || line.back() != '"' ||
        sep == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

inline LogFileShape ShapeOfLogFile(std::string_view text) {
  LogFileShape shape;
  while (!text.empty()) {
    size_t end = text.find(kLogEntryEnd);
    std::string_view record =
        end == std::string_view::npos ? text : text.substr(0, end + kLogEntryEnd.size());
    if (end == std::string_view::npos || !IsWholeLogRecord(record)) {
      shape.whole = false;
      shape.broken = record;
      return shape;
    }
    shape.records.push_back(record);
    text.remove_prefix(record.size());
  }
  return shape;
}

}  // namespace tolvan
