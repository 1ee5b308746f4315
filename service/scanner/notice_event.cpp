/*
 * Decodes the filter's fixed-size notice payload into a FilterNotice and writes event-log records
 * from it. DecodeFilterNotice copies the bytes into a heap ScanRequest, checks its header and
 * lengths, and converts the UTF-16 path and program to UTF-8. NoticeChangeName serves both as the
 * kind check there and as the Change value in the record. Both writers build a "Log" section of
 * details keys in a fresh workspace and pass it to the CLogWriter under the same log type.
 */
#include "service/scanner/notice_event.h"

#include <cstring>
#include <memory>

#include "common/utf16.h"
#include "common/workspace.h"
#include "common/workspace_access.h"
#include "driver/core/port_messages.h"
#include "service/log/log_record.h"

namespace tolvan {

int DecodeFilterNotice(std::span<const uint8_t> payload, FilterNotice* out) {
  // On every failure `out` is left untouched, because each -1 return comes before the first write
  // to it.
  if (payload.size() != sizeof(ScanRequest)) return -1;
  // Large (4 KiB): kept off the listener thread's stack.
  auto request = std::make_unique<ScanRequest>();
  std::memcpy(request.get(), payload.data(), sizeof(ScanRequest));
  // path_length counts UTF-16 units and data_length counts bytes, so an odd data_length could not
  // hold whole units. An empty change name means the kind is unknown.
  if (request->size != kScanRequestSize || request->event_type != EventNotice ||
      request->path_length == 0 || request->path_length > kMaxPathUnits ||
      request->data_length > kMaxDataBytes || request->data_length % 2 != 0 ||
      NoticeChangeName(request->access_flags).empty()) {
    return -1;
  }
  out->kind = request->access_flags;
  out->pid = request->process_id;
  out->path = ToUtf8(std::u16string_view(request->path, request->path_length));
  // Bytes become units here: 22 data bytes give an 11-unit string, and 0 bytes give an empty
  // program.
  std::u16string program(request->data_length / 2, u'\0');
  std::memcpy(program.data(), request->data, request->data_length);
  out->program = ToUtf8(program);
  return 0;
}

std::string_view NoticeChangeName(uint32_t kind) {
  switch (kind) {
    case NoticeDeleted: return kNoticeChangeDeleted;
    case NoticeTruncated: return kNoticeChangeTruncated;
    case NoticeAttributes: return kNoticeChangeAttributes;
    default: return {};
  }
}

std::string_view NoticeLogText(uint32_t kind) {
  switch (kind) {
    case NoticeDeleted: return "protected file deleted";
    case NoticeTruncated: return "protected file truncated";
    case NoticeAttributes: return "protected file attributes or owner changed";
    default: return {};
  }
}

void WriteNoticeEvent(CLogWriter& writer, const FilterNotice& notice) {
  CWorkspace document(kDefaultWorkspaceType);
  CWorkspaceAccess log = document.GetAccess("Log");
  log.SetString(kLogKeyCheckFile, notice.path);
  log.SetString(kLogKeyProcessFile, notice.program);
  log.SetUInt(kLogKeyProcessPID, notice.pid);
  log.SetString(kLogKeyChange, NoticeChangeName(notice.kind));
  writer.Log(kLogTypeProtectedFileChange, NoticeLogText(notice.kind), log);
}

void WriteDroppedNoticesEvent(CLogWriter& writer, uint64_t dropped) {
  CWorkspace document(kDefaultWorkspaceType);
  CWorkspaceAccess log = document.GetAccess("Log");
  log.SetString(kLogKeyDroppedNotices, std::to_string(dropped));
  writer.Log(kLogTypeProtectedFileChange,
             "protected file changes not recorded: " + std::to_string(dropped) +
                 " (too many in a short time)",
             log);
}

}  // namespace tolvan
