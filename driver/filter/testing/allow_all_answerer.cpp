/*
 * Runs a loop that polls the fanotify group at most 50 ms at a time, so it notices stop_, and
 * allows each permission event at once, closing its descriptor. The constructor starts the loop on
 * a thread only when marking succeeds; Serve runs it on the caller.
 */
#include "driver/filter/testing/allow_all_answerer.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace tolvan::testing {

AllowAllAnswerer::AllowAllAnswerer(const std::string& path) {
  if (Mark(path) == 0) thread_ = std::thread([this] { Run(); });
}

int AllowAllAnswerer::Serve(const std::string& path) {
  AllowAllAnswerer answerer;
  if (answerer.Mark(path) != 0) return 1;
  answerer.Run();
  return 0;
}

int AllowAllAnswerer::Mark(const std::string& path) {
  std::string error;
  if (group_.Open(&error) != 0 || group_.MarkFilesystem(path, &error) != 0) {
    std::fprintf(stderr, "answerer: %s\n", error.c_str());
    return -1;
  }
  return 0;
}

AllowAllAnswerer::~AllowAllAnswerer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void AllowAllAnswerer::Run() {
  platform::FanotifyEvent events[64];
  while (!stop_) {
    pollfd p{group_.fd(), POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int n = group_.Read(events, 64);
    for (int i = 0; i < n; ++i) {
      // Events that carry no descriptor cannot be answered and are skipped.
      if (events[i].fd < 0) continue;
      group_.Respond(events[i].fd, true);
      close(events[i].fd);
    }
  }
  group_.Close();
}

}  // namespace tolvan::testing
