// A private X display for the desktop end-to-end tests: Xvfb started on a free display
// number (it writes the number it took), and xdotool or any X client run against it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/filter/testing/daemon_process.h"

namespace tolvan::testing {

// Starts Xvfb as `xvfb` (a 1280x1024 screen, no TCP); the display's name (":N"), or empty
// when it did not start.
inline std::string StartVirtualDisplay(DaemonProcess& xvfb) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  int write_end = fds[1];
  bool started = xvfb.Fork([write_end] {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    std::string fd = std::to_string(write_end);
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
          "-nolisten", "tcp", static_cast<char*>(nullptr));
    return 127;
  });
  close(fds[1]);
  char number[16] = {};
  ssize_t got = started ? read(fds[0], number, sizeof(number) - 1) : -1;
  close(fds[0]);
  return got > 0 ? ":" + std::to_string(std::atoi(number)) : "";
}

// Runs `command` (a shell line) on `display` to its end; its standard output.
inline std::string RunOnDisplay(const std::string& display, const std::string& command) {
  std::string line = "DISPLAY=" + display + " " + command + " 2>/dev/null";
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return "";
  std::string text;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe)) text += buffer;
  pclose(pipe);
  return text;
}

}  // namespace tolvan::testing
