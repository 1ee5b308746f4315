// Open costs on a tmpfs that the benchmark mounts itself (root only): a bare open + close,
// and the floor: the same open while a minimal fanotify answerer allows every event.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/fanotify_group.h"
#include "platform/mount_scratch.h"

namespace {

using tolvan::platform::FanotifyEvent;
using tolvan::platform::FanotifyGroup;

using tolvan::platform::ScratchMount;

// The benchmark's own tmpfs with one small file; unmounted when the process ends.
struct Scratch {
  ScratchMount mount;
  std::string file = mount.ok() ? mount.WriteFile("small.txt", "tolvan\n") : std::string();
  bool ok() const { return !file.empty(); }
  const std::string& dir() const { return mount.dir(); }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

bool Ready(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("needs root: mounts a tmpfs and listens with fanotify");
    return false;
  }
  if (!TheScratch().ok()) {
    state.SkipWithError("cannot mount the scratch tmpfs");
    return false;
  }
  return true;
}

void OpenClose(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      state.SkipWithError("open failed");
      break;
    }
    close(fd);
  }
}

void BM_BareOpen(benchmark::State& state) {
  if (!Ready(state)) return;
  OpenClose(state, TheScratch().file);
}
BENCHMARK(BM_BareOpen)->UseRealTime();

// The floor: the least any userspace answerer costs. One thread reads events and allows
// each at once.
class AllowAllAnswerer {
 public:
  explicit AllowAllAnswerer(const std::string& path) {
    std::string error;
    if (group_.Open(&error) != 0 || group_.MarkFilesystem(path, &error) != 0) {
      std::fprintf(stderr, "answerer: %s\n", error.c_str());
      return;
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~AllowAllAnswerer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return thread_.joinable(); }

 private:
  void Run() {
    FanotifyEvent events[64];
    while (!stop_) {
      pollfd p{group_.fd(), POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int n = group_.Read(events, 64);
      for (int i = 0; i < n; ++i) {
        if (events[i].fd < 0) continue;
        group_.Respond(events[i].fd, true);
        close(events[i].fd);
      }
    }
    group_.Close();
  }
  FanotifyGroup group_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_FloorAllowAll(benchmark::State& state) {
  if (!Ready(state)) return;
  AllowAllAnswerer answerer(TheScratch().dir());
  if (!answerer.ok()) {
    state.SkipWithError("cannot start the fanotify answerer");
    return;
  }
  OpenClose(state, TheScratch().file);
}
BENCHMARK(BM_FloorAllowAll)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
