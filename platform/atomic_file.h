// Whole files: read a file of bounded size, and replace a file atomically.
//
// WriteFileAtomically writes the bytes to a temporary file in the target's folder, checks
// every write, fsyncs and closes it, renames it over the target and fsyncs the folder, so a
// reader sees either the old file or the complete new one, never a part. Any failure (a
// short write, a full disk, a failed close) removes the temporary file, leaves the old
// file as it was and returns -1 with a text naming the path and the system's reason.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvan::platform {

// The step at which a whole-file operation failed.
enum class FileStep { kNone, kOpen, kRead, kTooLarge, kWrite, kSync, kClose, kRename, kSyncFolder };

// Replaces `path` by `bytes`. A new file gets mode 0666 less the umask; a replaced file
// keeps its mode. Returns 0, or -1 with *error (when given) set and *failed_step (when
// given) naming the step.
int WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error,
                        FileStep* failed_step = nullptr);

// Reads the whole of `path` into *bytes when it holds at most `max_bytes`. Returns 0, or
// -1 with *error and *failed_step set (kOpen, kRead or kTooLarge).
int ReadWholeFile(const std::string& path, size_t max_bytes, std::string* bytes,
                  std::string* error, FileStep* failed_step = nullptr);

}  // namespace tolvan::platform
