// The event-log record of one notice of TolvanFilter: a protected file was deleted,
// truncated, or had its attributes or owner changed by a program the filter could not
// refuse (the change was not an open). The notice arrives on a notice connection of the
// port; its bytes are checked here, and the record names the file, what happened, the
// program and the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "service/log/log_writer.h"

namespace tolvan {

// Log type of the notice records and of the record that counts dropped notices.
inline constexpr std::string_view kLogTypeProtectedFileChange = "ProtectedFileChange";
// Details key of a notice record: what happened (one of the kNoticeChange… values).
inline constexpr std::string_view kLogKeyChange = "Change";
// Details key of the dropped-notices record: how many were not recorded.
inline constexpr std::string_view kLogKeyDroppedNotices = "DroppedNotices";

inline constexpr std::string_view kNoticeChangeDeleted = "Deleted";
inline constexpr std::string_view kNoticeChangeTruncated = "Truncated";
inline constexpr std::string_view kNoticeChangeAttributes = "AttributesChanged";

// One notice, decoded.
struct FilterNotice {
  uint32_t kind = 0;     // NoticeDeleted, NoticeTruncated or NoticeAttributes
  uint32_t pid = 0;      // the process that made the change
  std::string path;      // the protected file's name
  std::string program;   // the program file of that process; empty when unknown
};

// Decodes a Notice envelope's payload (a ScanRequest of EventType EventNotice). Returns 0,
// or -1 when the bytes are not exactly a well-formed notice of a known kind.
int DecodeFilterNotice(std::span<const uint8_t> payload, FilterNotice* out);

// The change's name (kNoticeChange…) and the record's log text.
std::string_view NoticeChangeName(uint32_t kind);
std::string_view NoticeLogText(uint32_t kind);

// Writes the record of `notice`: CheckFile, ProcessFile, ProcessPID, Change, then Date,
// LogType, LogText.
void WriteNoticeEvent(CLogWriter& writer, const FilterNotice& notice);
// Writes the one record that says `dropped` notices were not recorded.
void WriteDroppedNoticesEvent(CLogWriter& writer, uint64_t dropped);

}  // namespace tolvan
