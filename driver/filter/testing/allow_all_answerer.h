// The floor of the open benchmarks: the least any userspace answerer costs. One thread
// reads the permission events of a filesystem and allows each at once.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "platform/fanotify_group.h"

namespace tolvan::testing {

class AllowAllAnswerer {
 public:
  // Marks the filesystem that holds `path` and starts answering.
  explicit AllowAllAnswerer(const std::string& path);
  ~AllowAllAnswerer();
  AllowAllAnswerer(const AllowAllAnswerer&) = delete;
  AllowAllAnswerer& operator=(const AllowAllAnswerer&) = delete;

  bool ok() const { return thread_.joinable(); }

  // Runs the answering loop on the calling thread until the process is killed (the floor
  // in a process of its own, as the filter runs). Returns 1 when the filesystem cannot
  // be marked.
  static int Serve(const std::string& path);

 private:
  AllowAllAnswerer() = default;
  // Opens the group and marks the filesystem of `path`. 0 / -1 (said on stderr).
  int Mark(const std::string& path);
  void Run();

  platform::FanotifyGroup group_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tolvan::testing
