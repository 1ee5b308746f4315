// The name /proc/self/fd/N of an open descriptor. Followed, it names the very object the
// descriptor refers to: that is how an O_PATH descriptor reaches calls that take only a
// path (fanotify_mark refuses O_PATH descriptors, dlopen takes names), with no new lookup
// of the object by its real path in between.
#pragma once

#include <string>

namespace tolvan::platform {

inline std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace tolvan::platform
