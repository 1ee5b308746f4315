/*
 * Asks the stream's descriptor whether it is a terminal and how many columns it has.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tolvan::platform {

bool IsTerminal(std::FILE* stream) { return stream != nullptr && isatty(fileno(stream)) == 1; }

unsigned TerminalColumns(std::FILE* stream, unsigned fallback) {
  struct winsize size {};
  // A reported width of 0 counts as unknown too.
  if (stream == nullptr || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return fallback;
  }
  return size.ws_col;
}

}  // namespace tolvan::platform
