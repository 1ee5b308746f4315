// Reading a small text file that someone else may control: only a regular file (a FIFO or
// device never blocks the reader), never more than a limit, and a file that grows past the
// limit while it is read is refused as well.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tolvan::platform {

// The file's bytes when `path` is a regular file of at most `limit` bytes; nothing
// otherwise. With `follow_links` false a symbolic link as the last part is refused.
std::optional<std::string> ReadBoundedFile(const std::string& path, size_t limit,
                                           bool follow_links);

}  // namespace tolvan::platform
