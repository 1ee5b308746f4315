// LsmGuard: TolvanFilter's BPF LSM mode. Loads the guard program (tolvan_guard.bpf.c) into
// the kernel, attaches it, and keeps its maps: which inodes are covered, which (process,
// file) opens have a cached block, and which refused operations a process may now retry.
//
// Where the kernel does not offer the BPF LSM (not built in, not in the active LSM list,
// or refused), Start returns null and says why; the filter then runs on fanotify alone.
// The kernel keeps the programs attached exactly as long as this object (its link
// descriptors) lives: destroying it, or the process dying, ends the enforcement.
//
// Files are named by (st_dev, st_ino) as stat gives them; the guard converts st_dev to the
// kernel's own device number. Every call is a single map operation (no allocation, no
// file access), so the filter's event loop may call it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace tolvan {

class LsmGuard {
 public:
  // What the guard refused (one ring-buffer record).
  struct Denial {
    uint32_t pid = 0;  // thread group
    uint32_t tid = 0;
    uint32_t operation = 0;  // TOLVAN_OP_* of guard_abi.h
    uint32_t dropped = 0;    // denials not reported before this one (rate limit)
    uint64_t kernel_dev = 0;
    uint64_t ino = 0;
    std::string comm;  // the refused thread's command name
  };
  static constexpr uint32_t kFile = 1;    // a protected file
  static constexpr uint32_t kFolder = 2;  // a folder where nothing new may appear

  // Loads and attaches the guard; null with the reason in `why` when the kernel does not
  // offer it.
  static std::unique_ptr<LsmGuard> Start(std::string* why);
  ~LsmGuard();
  LsmGuard(const LsmGuard&) = delete;
  LsmGuard& operator=(const LsmGuard&) = delete;

  // The kernel's number for a filesystem that stat calls `st_dev`: major << 20 | minor.
  static uint64_t KernelDev(dev_t st_dev);

  // Covers a file (kFile) or folder (kFolder, or both) until Uncover; 0 or an errno.
  int Cover(dev_t dev, ino_t ino, uint32_t cover);
  int Uncover(dev_t dev, ino_t ino);
  // Drops every cover but those of `keep` (as (st_dev, st_ino)).
  void UncoverAllExcept(const std::set<std::pair<dev_t, ino_t>>& keep);
  size_t covered_count() const;

  // Opens of this file by this process are refused in the kernel from now on: those that
  // ask for writing when `writing`, the others otherwise (each call adds its kind).
  int CacheBlock(uint32_t pid, dev_t dev, ino_t ino, bool writing);
  // The service allowed this process this file: the refused operation may be retried.
  int AllowRetry(uint32_t pid, dev_t dev, ino_t ino);
  // The process ended or runs another program: its cached blocks and retries go.
  void ForgetProcess(uint32_t pid);
  // Every cached block and retry goes (the table they were decided under changed).
  void ForgetAnswers();

  // Readable when denials wait (for epoll).
  int denial_fd() const;
  // Hands every waiting denial to `sink`; returns how many.
  size_t DrainDenials(const std::function<void(const Denial&)>& sink);

  // Names of TOLVAN_OP_* for log lines ("rename", "unlink", ...).
  static const char* OperationName(uint32_t operation);

 private:
  struct Parts;
  explicit LsmGuard(std::unique_ptr<Parts> parts);
  int Answer(uint32_t pid, dev_t dev, ino_t ino, uint8_t bits);
  std::unique_ptr<Parts> parts_;
};

}  // namespace tolvan
