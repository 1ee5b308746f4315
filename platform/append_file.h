// Appends one record to a file of records, each of which begins with the same head line and
// ends with the same terminator (the event log: "[LogEntry]" CR LF ... empty line). The
// record goes out in a single checked write with O_APPEND, so records of this process never
// interleave.
//
// A record is whole or absent. A write the kernel cut short (disk full, or the writer
// killed in the middle of a record that spans pages) leaves a fragment: a short write is
// cut off again at once, and a fragment left by a killed writer is cut off by the next
// append, back to the end of the last whole record. Only such a fragment is ever cut: the
// bytes after the last terminator must be a beginning of the head, or the head followed by
// CR LF lines. Anything else there (lines added by hand, a file with LF line ends) is
// kept, and the new record starts on a line of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvan::platform {

struct AppendResult {
  int status = 0;          // 0, or -1 when the record was not written
  std::string error;       // names the file and the system's reason when status is -1
  size_t repaired = 0;     // bytes of an incomplete earlier record that were cut off
};

// Appends `record` (which must begin with `head` and end with `terminator`) to `path`,
// creating the file with `mode` when missing. Symbolic links are not followed.
AppendResult AppendRecord(const std::string& path, std::string_view record,
                          std::string_view head, std::string_view terminator,
                          unsigned mode = 0644);

}  // namespace tolvan::platform
