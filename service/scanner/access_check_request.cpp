/*
 * Checks a message from the filter and turns it into a request a scanner thread can judge. Load
 * copies the message into the object and validates the copy field by field. It then terminates the
 * path, reads the requesting process's facts, and converts the UTF-16 path to UTF-8 and then to
 * the form the rules use. Each failing step stops the load at once with its own result and error
 * text. The accessors mean something only after a kLoaded result, or after SetForTest. The buffers
 * reserved in the constructor are reused by every load.
 */
#include "service/scanner/access_check_request.h"

#include <cstdio>
#include <cstring>

#include "common/utf16.h"

namespace tolvan {
namespace {

// Longest UTF-8 text a request path can become (3 bytes per UTF-16 unit at most).
constexpr size_t kMaxPathBytes = 3 * kMaxPathUnits;

// snprintf truncates anything longer than 159 characters and still NUL-terminates, so the returned
// text is always a complete string.
std::string Format(const char* format, unsigned value) {
  char text[160];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

}  // namespace

// Only the first failing check is reported. For example, a message with both a bad size and a bad
// event type reports only the size. The NUL scan runs last, so PathOf is reached only after
// path_length has passed its bound.
std::string ValidateScanRequest(const ScanRequest& message) {
  char text[160];
  if (message.size != kScanRequestSize) {
    std::snprintf(text, sizeof(text), "scan request size %u, expected %u", message.size,
                  kScanRequestSize);
  } else if (message.event_type != EventFile && message.event_type != EventRegistry) {
    std::snprintf(text, sizeof(text), "scan request event type %u is neither 1 nor 2",
                  message.event_type);
  } else if (message.path_length > kMaxPathUnits) {
    std::snprintf(text, sizeof(text), "scan request path length %u exceeds %u",
                  unsigned{message.path_length}, kMaxPathUnits);
  } else if (message.data_length > kMaxDataBytes) {
    std::snprintf(text, sizeof(text), "scan request data length %u exceeds %u",
                  message.data_length, kMaxDataBytes);
  } else if (PathOf(message).find(u'\0') != std::u16string_view::npos) {
    std::snprintf(text, sizeof(text), "scan request path holds a NUL character");
  } else {
    return {};
  }
  return text;
}

// Zeroing gives message() defined contents before the first load. Reserving the worst-case UTF-8
// length up front lets later loads avoid allocating.
CScannerAccessCheckRequest::CScannerAccessCheckRequest() {
  std::memset(&message_, 0, sizeof(message_));
  target_path_.reserve(kMaxPathBytes);
  path_buffer_.reserve(kMaxPathBytes);
}

CScannerAccessCheckRequest::LoadResult CScannerAccessCheckRequest::Load(
    const ScanRequest& message, platform::ProcessFactSource& processes,
    CNtPathConverter& converter, std::string* error) {
  // Cleared first, so a load that fails at any step never leaves the previous request's target
  // path behind.
  target_path_.clear();
  // Everything from here on works on the copy. message_ therefore holds the raw message even when
  // validation then rejects it.
  std::memcpy(&message_, &message, sizeof(message_));
  std::string invalid = ValidateScanRequest(message_);
  if (!invalid.empty()) {
    *error = "不正なスキャン要求を受け取りました : " + invalid + "\n";
    return LoadResult::kInvalid;
  }
  // Validation bounded path_length to at most kMaxPathUnits. A full-length path puts this zero in
  // the unit just past its last, as the longest-path test checks.
  message_.path[message_.path_length] = u'\0';

  // Any non-zero result counts as failure. The process id is printed in hex, so pid 0x1f reads
  // "1f".
  if (process_.Load(message_.process_id, message_.thread_id, processes, converter) != 0) {
    *error = Format("プロセス情報の取得に失敗しました : %x\n", message_.process_id);
    return LoadResult::kNoProcess;
  }

  std::u16string_view path = PathOf(message_);
  // Grown to the full worst case so the conversion has room. At 3 bytes per unit, any path within
  // kMaxPathUnits fits.
  path_buffer_.resize(kMaxPathBytes);
  size_t length = Utf16ToUtf8(path, std::span<char>(path_buffer_.data(), path_buffer_.size()));
  // Shrunk to the converted length, clamped so a reported length larger than the buffer cannot
  // grow it.
  path_buffer_.resize(length < kMaxPathBytes ? length : kMaxPathBytes);
  // For example, with the test's converter, \REGISTRY\USER\1000\Env\PATH becomes
  // HKU\1000\Env\PATH.
  bool converted = message_.event_type == EventFile
                       ? converter.DriverPathToAPIPath(path_buffer_, &target_path_)
                       : CNtPathConverter::RegistryPathToHkey(path_buffer_, &target_path_);
  // A conversion that reports success but yields an empty path is also treated as no path.
  if (!converted || target_path_.empty()) {
    *error = Format("パス情報の取得に失敗しました : %x\n", message_.process_id);
    return LoadResult::kNoPath;
  }
  return LoadResult::kLoaded;
}

// Skips validation, the terminating zero and the process read; process_ keeps whatever it held
// before.
void CScannerAccessCheckRequest::SetForTest(const ScanRequest& message,
                                            std::string_view target_path) {
  std::memcpy(&message_, &message, sizeof(message_));
  target_path_.assign(target_path);
}

}  // namespace tolvan
