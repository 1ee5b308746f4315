// The coverage watcher: keeps the CoverageIndex of the table in force, on a thread of its
// own, and reports what happens to protected files that cannot be refused.
//
// When a table comes in force it finds the table's covered folders on disk (ignoring case,
// as patterns match), walks them (bounded, progress in the log), enters every file the
// table could cover and watches every folder with a notification group. From the group's
// events it keeps the index current: names created, linked or moved into a covered folder
// enter it (and lose any ignore mark of the permission group); a protected file moved out
// keeps its entry and gets a mark of its own; entries go when their files go. Deletions,
// truncations and attribute changes of indexed files are logged at once with the program
// that made them, and handed to the event loop as notices for the port.
//
// The event loop asks ProtectedName for files whose path no record covers. That takes one
// lock that the watcher holds only around index operations, never while it opens anything
// (its opens wait for the loop's answer: the loop counts its thread as its own).
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "driver/core/rule_table.h"
#include "driver/filter/coverage_index.h"
#include "driver/filter/log_queue.h"
#include "driver/filter/mark_scope.h"
#include "platform/fanotify_group.h"
#include "platform/fanotify_watch.h"
#include "platform/local_socket.h"

namespace tolvan {

// A change of a protected file, for the event log.
struct CoverageNotice {
  enum Kind : uint32_t {
    kDeleted = NoticeDeleted,
    kTruncated = NoticeTruncated,
    kAttributes = NoticeAttributes,
  };
  Kind kind = kDeleted;
  uint32_t pid = 0;
  std::string name;     // the protected name
  std::string program;  // the program's path, or "(comm)", or empty when unknown
};

class CoverageWatch {
 public:
  // With `scope`, the watcher also marks every covered folder and file in the permission
  // group and narrows the filesystem marks once a table is marked (see MarkScope).
  CoverageWatch(LogQueue* log, platform::FanotifyGroup* permission_group,
                MarkScope* scope = nullptr)
      : log_(log), group_(permission_group), scope_(scope) {}
  ~CoverageWatch();
  CoverageWatch(const CoverageWatch&) = delete;
  CoverageWatch& operator=(const CoverageWatch&) = delete;

  // Opens the notification group and starts the thread; its id goes to `*tid_slot`.
  int Start(std::atomic<int>* tid_slot, std::string* error);
  // Asks the thread to stop without waiting for it. Its opens wait for the event loop's
  // answer: once the loop has ended, close the permission group (the kernel then allows
  // them) before Stop waits for the thread.
  void RequestStop();
  void Stop();

  // The event loop: `table` is in force now. Ignore marks stay off until it is indexed.
  // With a scope, every filesystem is marked wide again and the group's inode marks (ignore
  // and folder marks) are dropped before the new table's folders are marked.
  void OnTable(std::shared_ptr<const RuleSnapshot> table);
  // True while the index is complete for the table in force (ignore marks may be set).
  bool ready() const { return ready_.load(std::memory_order_acquire); }

  // The event loop: the protected name of the file open as `fd` (its stat in `st`), as
  // UTF-16 in `out`; its length, or 0 when it is not indexed. Allocates nothing.
  size_t ProtectedName(int fd, const struct stat& st, std::span<char16_t> out);

  // Notices not yet taken (thread-safe); `wake_fd` (an eventfd) is written when one comes.
  void SetNoticeWake(int wake_fd) { notice_wake_fd_ = wake_fd; }
  bool TakeNotice(CoverageNotice* out);

  size_t indexed();

  static constexpr int kMaxDepth = 256;
  static constexpr size_t kProgressEvery = 100000;
  static constexpr size_t kMaxNotices = 1024;
  // Above this many covered folders on one filesystem, it keeps its filesystem mark.
  static constexpr size_t kMaxFolderMarks = 100000;
  // Per-file marks count against root's fanotify mark budget, which every fanotify user on
  // the machine shares: past this many, files are no longer marked one by one and every
  // intercepted filesystem stays wide (a user who fills a covered folder with files can
  // neither exhaust that budget nor open a gap).
  static constexpr size_t kMaxFileMarks = 50000;

 private:
  void Thread();
  void Rebuild(const std::shared_ptr<const RuleSnapshot>& table);
  // Finds the folders that spell `prefix` (upper case) ignoring case; watches every level
  // of the path for a folder of its name to arrive (made, moved in or made again).
  void Resolve(std::u16string_view prefix, std::vector<std::string>* found);
  // Watches `folders` for a folder spelt `component` (upper case) to appear.
  void WatchForArrival(const std::vector<std::string>& folders, std::u16string_view component);
  // Walks the folder `path` (and below), entering files and watching folders. An
  // `arrival` (a folder that came into a covered folder) goes through known folders too
  // and takes the ignore marks off what it finds.
  void Walk(const std::string& path, int depth, bool arrival = false);
  // The covered folder that was `path` moved away: its files' entries are kept.
  void MovedOut(const std::string& path);
  // Handles the file `name` in the covered folder `folder_fd` (`folder` its path) that
  // appeared there.
  void Arrived(int folder_fd, const std::string& folder, const char* name, bool is_folder);
  void HandleEvents();
  void Report(CoverageNotice::Kind kind, uint32_t pid, const std::string& name);
  // A descriptor on the filesystem `dev` for open_by_handle_at, opened for this one use:
  // the root of the mount the scope reaches it by, else a walked folder on it (invalid
  // when neither still lies on it: the filesystem is gone).
  platform::UniqueFd MountFd(uint64_t dev);
  // The same for a pass over many keys (a batch of events, a rebuild): each filesystem
  // opened once into `held`, which the pass drops at its end.
  int MountFdFor(std::unordered_map<uint64_t, platform::UniqueFd>* held, uint64_t dev);
  bool Covers(const std::string& path);
  bool Interrupted() const;
  // Marks the covered folder `fd` (on `dev`) or the covered file `name` in it.
  void MarkFolder(int fd, uint64_t dev);
  void MarkFile(int folder_fd, const char* name);
  // Marks again what is indexed (after the marks were dropped for a table with the same
  // folders), then narrows the filesystem marks where every covered folder is marked.
  void Remark();
  void NarrowIfMarked();
  // ready_ becomes true unless a table is pending.
  void MarkReady();
  // A mark failed or a budget was passed after the walk: every filesystem wide again.
  void KeepWide(const char* why);

  LogQueue* log_;
  platform::FanotifyGroup* group_;
  MarkScope* scope_;
  platform::FanotifyWatch watch_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int wake_fd_ = -1;
  int notice_wake_fd_ = -1;
  std::atomic<bool> ready_{true};

  std::mutex pending_mutex_;
  std::shared_ptr<const RuleSnapshot> pending_;  // guarded by pending_mutex_
  std::atomic<bool> has_pending_{false};

  std::mutex index_mutex_;
  CoverageIndex index_;  // guarded by index_mutex_

  // The watcher thread's own state.
  std::shared_ptr<const RuleSnapshot> table_;
  std::vector<std::u16string> prefixes_;
  bool whole_ = true;  // every folder below prefixes_ walked (none yet), none cut short since
  uint64_t walk_generation_ = 0;  // the scope's generation when the last full walk began
  bool kept_wide_ = false;        // KeepWide has widened since the table came
  bool rebuild_ = false;
  std::unordered_map<platform::FileKey, std::string, platform::FileKeyHash> folders_;
  // Folders watched for a covered folder to appear, with the names (upper case) it may have.
  std::unordered_map<platform::FileKey, std::vector<std::u16string>, platform::FileKeyHash>
      arrival_folders_;
  // A walked folder per filesystem, opened anew for each use (see MountFd): a descriptor kept
  // open would keep the filesystem busy, so it could not be unmounted (a stick under a
  // covered folder could not be ejected) and a lazy unmount would keep it alive.
  std::unordered_map<uint64_t, std::string> mount_paths_;
  size_t walked_ = 0;
  bool full_logged_ = false;
  bool name_only_ = false;
  std::unordered_map<uint64_t, size_t> folder_marks_;  // marked folders per filesystem
  size_t file_marks_ = 0;  // files marked one by one since the table came
  std::vector<platform::WatchEvent> events_;

  std::mutex notice_mutex_;
  std::deque<CoverageNotice> notices_;  // guarded by notice_mutex_
};

}  // namespace tolvan
