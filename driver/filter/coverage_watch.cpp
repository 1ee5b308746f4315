#include "driver/filter/coverage_watch.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/sysmacros.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "common/utf16.h"
#include "platform/descriptor_path.h"
#include "platform/folder_listing.h"

namespace tolvan {
namespace {

using platform::EntryKind;
using platform::FileKey;

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder == "/" ? std::string() : folder;
  path += '/';
  path += name;
  return path;
}

// The program of `pid`: its executable, else "(its command name)", else empty.
std::string ProgramOf(uint32_t pid) {
  char path[64], target[4096];
  std::snprintf(path, sizeof(path), "/proc/%u/exe", pid);
  ssize_t n = readlink(path, target, sizeof(target) - 1);
  if (n > 0) return std::string(target, static_cast<size_t>(n));
  std::snprintf(path, sizeof(path), "/proc/%u/comm", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  n = read(fd, target, sizeof(target) - 1);
  close(fd);
  if (n <= 0) return {};
  while (n > 0 && target[n - 1] == '\n') --n;
  return "(" + std::string(target, static_cast<size_t>(n)) + ")";
}

// Opens the folder `path` (relative to `at`) for open_by_handle_at, which takes no O_PATH
// descriptor, when it still lies on the filesystem `dev`. That is checked on an O_PATH
// descriptor first: a folder that now lies on another filesystem is never opened.
platform::UniqueFd OpenFolderOn(int at, const char* path, uint64_t dev) {
  platform::UniqueFd where(openat(at, path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!where.Valid() || fstat(where.Get(), &st) != 0 || st.st_dev != dev) return {};
  return platform::UniqueFd(openat(where.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

const char* KindText(CoverageNotice::Kind kind) {
  switch (kind) {
    case CoverageNotice::kDeleted: return "deleted";
    case CoverageNotice::kTruncated: return "truncated";
    case CoverageNotice::kAttributes: return "changed in its attributes";
  }
  return "changed";
}

}  // namespace

CoverageWatch::~CoverageWatch() { Stop(); }

int CoverageWatch::Start(std::atomic<int>* tid_slot, std::string* error) {
  if (watch_.Open(error) != 0) return -1;
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    *error = std::string("eventfd: ") + strerror(errno);
    return -1;
  }
  std::atomic<bool> started{false};
  thread_ = std::thread([this, tid_slot, &started] {
    tid_slot->store(gettid());
    started = true;
    Thread();
  });
  // The loop must count the thread as its own before the thread opens anything.
  while (!started) std::this_thread::yield();
  return 0;
}

void CoverageWatch::RequestStop() {
  stop_ = true;
  if (wake_fd_ >= 0) {
    uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof(one));
  }
}

void CoverageWatch::Stop() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
  watch_.Close();
  if (wake_fd_ >= 0) close(wake_fd_);
  wake_fd_ = -1;
}

void CoverageWatch::OnTable(std::shared_ptr<const RuleSnapshot> table) {
  {
    // Under the lock that NarrowIfMarked holds: a narrowing for the old table either
    // happened before the widening or sees the new table pending and does nothing.
    std::lock_guard lock(pending_mutex_);
    if (scope_) {
      std::string error;
      if (scope_->Widen(&error) != 0) log_->Post("coverage: " + error);
    }
    // The old table's folder marks go only now that every filesystem is wide again.
    if (group_->FlushInodeMarks() != 0)
      log_->Postf("cannot drop the ignore marks: %s", strerror(errno));
    pending_ = std::move(table);
    ready_.store(false, std::memory_order_release);
    has_pending_ = true;
  }
  uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!write(wake_fd_, &one, sizeof(one));
}

size_t CoverageWatch::ProtectedName(int fd, const struct stat& st, std::span<char16_t> out) {
  if (!S_ISREG(st.st_mode)) return 0;
  FileKey key;
  if (platform::FileKeyOf(fd, st.st_dev, &key) != 0) return 0;
  std::lock_guard lock(index_mutex_);
  if (index_.size() == 0) return 0;
  return index_.ProtectedName(key, out);
}

size_t CoverageWatch::indexed() {
  std::lock_guard lock(index_mutex_);
  return index_.size();
}

bool CoverageWatch::TakeNotice(CoverageNotice* out) {
  std::lock_guard lock(notice_mutex_);
  if (notices_.empty()) return false;
  *out = std::move(notices_.front());
  notices_.pop_front();
  return true;
}

bool CoverageWatch::Interrupted() const { return stop_ || has_pending_; }

bool CoverageWatch::Covers(const std::string& path) {
  return table_ && table_->MayCover(ToUtf16(path), EventFile);
}

platform::UniqueFd CoverageWatch::MountFd(uint64_t dev) {
  // The root of the mount the filesystem is intercepted through, while it is still there:
  // a mount point in use cannot be renamed or removed.
  if (scope_) {
    platform::UniqueFd root(scope_->OpenMountRoot(dev));
    if (root.Valid()) {
      platform::UniqueFd fd = OpenFolderOn(root.Get(), ".", dev);
      if (fd.Valid()) return fd;
    }
  }
  auto it = mount_paths_.find(dev);
  if (it == mount_paths_.end()) return {};
  platform::UniqueFd fd = OpenFolderOn(AT_FDCWD, it->second.c_str(), dev);
  if (fd.Valid()) return fd;
  // That folder moved away or was removed, or its filesystem was unmounted (the path now
  // leads elsewhere): another known folder on it serves, else the filesystem is taken as
  // gone, and found again by the next walk that reaches it.
  for (const auto& [key, folder] : folders_) {
    if (key.dev != dev || folder == it->second) continue;
    fd = OpenFolderOn(AT_FDCWD, folder.c_str(), dev);
    if (fd.Valid()) {
      it->second = folder;
      return fd;
    }
  }
  mount_paths_.erase(it);
  return {};
}

int CoverageWatch::MountFdFor(std::unordered_map<uint64_t, platform::UniqueFd>* held,
                              uint64_t dev) {
  // Tried again while it failed: a walk in the pass may have found the filesystem anew (a
  // filesystem taken as gone is no longer looked for, so that costs a lookup only).
  platform::UniqueFd& fd = (*held)[dev];
  if (!fd.Valid()) fd = MountFd(dev);
  return fd.Get();
}

void CoverageWatch::Thread() {
  while (!stop_) {
    pollfd p[2] = {{watch_.fd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    poll(p, 2, 250);
    uint64_t count;
    (void)!read(wake_fd_, &count, sizeof(count));
    if (stop_) break;
    if (has_pending_) {
      std::shared_ptr<const RuleSnapshot> table;
      {
        std::lock_guard lock(pending_mutex_);
        table = std::move(pending_);
        has_pending_ = false;
      }
      if (table) Rebuild(table);
    } else if (rebuild_) {
      Rebuild(table_);
    }
    HandleEvents();
  }
}

void CoverageWatch::Rebuild(const std::shared_ptr<const RuleSnapshot>& table) {
  const bool forced = rebuild_;
  rebuild_ = false;
  kept_wide_ = false;
  // The same records as the table before (a service that restarted or reconnected), whose
  // walk ended whole, with no filesystem added since: the same files are covered, so what
  // is indexed and watched stays and only the marks dropped for the change are set again.
  // Anything else is walked again: a walk cut short, other patterns under the same
  // folders, or a filesystem mounted inside a covered folder would otherwise be left
  // unmarked once the marks are narrowed.
  bool name_only = false;
  std::vector<std::u16string> prefixes = CoveredFolderPrefixes(*table, &name_only);
  // Before the first table nothing is covered.
  const bool same_records =
      table_ ? SameRecords(*table_, *table) : prefixes.empty() && !name_only;
  table_ = table;
  if (!forced && whole_ && same_records &&
      (!scope_ || scope_->generation() == walk_generation_)) {
    Remark();
    MarkReady();
    NarrowIfMarked();
    return;
  }
  walk_generation_ = scope_ ? scope_->generation() : 0;
  prefixes_ = std::move(prefixes);
  name_only_ = name_only;
  folder_marks_.clear();
  file_marks_ = 0;
  watch_.Unwatch();
  folders_.clear();
  arrival_folders_.clear();
  // Files moved out of their folders keep their entries while their names stay covered;
  // everything else is found again by the walk.
  std::vector<FileKey> moved_out;
  {
    std::lock_guard lock(index_mutex_);
    index_.RemoveUnless([this](const std::string& name) { return Covers(name); });
    index_.ForEach([&](const FileKey& key, const CoverageIndex::Entry& entry) {
      if (entry.moved_out) moved_out.push_back(key);
    });
    index_.RemoveIf([](const CoverageIndex::Entry& entry) { return !entry.moved_out; });
  }
  {
    // Closed before the walk: no descriptor stays open on a filesystem between uses.
    std::unordered_map<uint64_t, platform::UniqueFd> mounts;
    for (const FileKey& key : moved_out) {
      int fd = platform::OpenByKey(MountFdFor(&mounts, key.dev), key, O_PATH);
      struct stat st;
      if (fd >= 0 && fstat(fd, &st) == 0 && st.st_nlink > 0) {
        watch_.WatchFile(fd);
        if (scope_) MarkFile(fd, nullptr);
      } else {
        std::lock_guard lock(index_mutex_);
        index_.Remove(key);
      }
      if (fd >= 0) close(fd);
    }
  }
  walked_ = 0;
  full_logged_ = false;
  whole_ = false;
  if (name_only)
    log_->Post("coverage: a pattern without a literal folder covers its files by name only");
  for (const std::u16string& prefix : prefixes_) {
    std::vector<std::string> folders;
    Resolve(prefix, &folders);
    for (const std::string& folder : folders) {
      if (Interrupted()) return;
      Walk(folder, 0);
    }
  }
  if (Interrupted()) return;
  whole_ = true;
  log_->Postf("coverage: %zu protected files indexed in %zu folders (%zu names looked at)",
              indexed(), folders_.size(), walked_);
  MarkReady();
  NarrowIfMarked();
}

void CoverageWatch::MarkReady() {
  // Under the lock OnTable takes: a table that came meanwhile keeps ready_ false.
  std::lock_guard lock(pending_mutex_);
  if (!has_pending_) ready_.store(true, std::memory_order_release);
}

void CoverageWatch::KeepWide(const char* why) {
  // Only after the walk: during it nothing is narrowed, and NarrowIfMarked sees the counts.
  if (!scope_ || !ready() || kept_wide_) return;
  kept_wide_ = true;
  std::string error;
  if (scope_->Widen(&error) != 0) log_->Post("coverage: " + error);
  log_->Postf("coverage: %s: every open on the intercepted filesystems is judged", why);
}

void CoverageWatch::MarkFolder(int fd, uint64_t dev) {
  if (!scope_) return;
  if (group_->MarkFolder(fd) != 0) {
    // Unmarked, its files would pass unseen: its filesystem stays (or becomes) wide.
    log_->Postf("coverage: cannot mark a covered folder: %s", strerror(errno));
    folder_marks_[dev] = kMaxFolderMarks + 1;
    KeepWide("a covered folder could not be marked");
    return;
  }
  if (++folder_marks_[dev] == kMaxFolderMarks + 1) KeepWide("too many covered folders");
}

void CoverageWatch::MarkFile(int folder_fd, const char* name) {
  if (!scope_ || file_marks_ > kMaxFileMarks) return;  // past the budget: stays wide
  int marked;
  if (name) {
    marked = group_->MarkInode(folder_fd, name);
  } else {
    // An O_PATH descriptor: fanotify takes it only through its /proc name.
    marked = group_->MarkInode(AT_FDCWD, platform::DescriptorPath(folder_fd).c_str());
  }
  // Unmarked (or past the budget, which counts every mark since the table came), a covered
  // file would pass unseen under another name: the filesystems stay wide instead.
  if (marked != 0) log_->Postf("coverage: cannot mark a covered file: %s", strerror(errno));
  if (++file_marks_ > kMaxFileMarks || marked != 0) {
    file_marks_ = kMaxFileMarks + 1;
    KeepWide("more covered files than can be marked one by one");
  }
}

void CoverageWatch::Remark() {
  if (!scope_) return;
  folder_marks_.clear();
  file_marks_ = 0;
  std::unordered_map<uint64_t, platform::UniqueFd> mounts;
  for (const auto& [key, folder] : folders_) {
    int fd = platform::OpenByKey(MountFdFor(&mounts, key.dev), key, O_RDONLY | O_DIRECTORY);
    if (fd < 0) continue;  // gone: its events say so
    MarkFolder(fd, key.dev);
    close(fd);
  }
  std::vector<FileKey> files;
  {
    std::lock_guard lock(index_mutex_);
    index_.ForEach([&](const FileKey& key, const CoverageIndex::Entry&) { files.push_back(key); });
  }
  for (const FileKey& key : files) {
    int fd = platform::OpenByKey(MountFdFor(&mounts, key.dev), key, O_PATH);
    if (fd < 0) continue;
    MarkFile(fd, nullptr);
    close(fd);
  }
}

void CoverageWatch::NarrowIfMarked() {
  if (!scope_) return;
  std::lock_guard lock(pending_mutex_);
  if (has_pending_ || stop_) return;
  if (name_only_) {
    log_->Post("coverage: a pattern without a literal folder: every open on the intercepted "
               "filesystems is judged");
    return;
  }
  if (file_marks_ > kMaxFileMarks) {
    log_->Postf("coverage: more than %zu covered files (or one that cannot be marked): every "
                "open on the intercepted filesystems is judged", kMaxFileMarks);
    return;
  }
  std::unordered_set<uint64_t> keep_wide;
  for (const auto& [dev, count] : folder_marks_) {
    if (count <= kMaxFolderMarks) continue;
    keep_wide.insert(dev);
    log_->Postf("coverage: more than %zu covered folders (or one that cannot be marked) on "
                "device %u:%u: every open on it is judged",
                kMaxFolderMarks, major(dev), minor(dev));
  }
  const long narrowed = scope_->Narrow(keep_wide, walk_generation_);
  if (narrowed < 0) {
    // A filesystem mounted since the walk began may lie in a covered folder: it is walked
    // first, and everything stays wide meanwhile.
    log_->Post("coverage: a filesystem was mounted during the walk: the covered folders are "
               "walked again");
    rebuild_ = true;
    return;
  }
  log_->Postf("coverage: %ld filesystems intercepted in their covered folders only", narrowed);
}

void CoverageWatch::Resolve(std::u16string_view prefix, std::vector<std::string>* found) {
  std::vector<std::u16string_view> components;
  for (size_t start = 1; start <= prefix.size();) {
    size_t slash = prefix.find(u'/', start);
    if (slash == std::u16string_view::npos) slash = prefix.size();
    if (slash > start) components.push_back(prefix.substr(start, slash - start));
    start = slash + 1;
  }
  std::vector<std::string> candidates{"/"};
  for (std::u16string_view component : components) {
    // Each level is watched for a spelling of its component that appears later (made,
    // renamed in, or made again after the covered folder was moved away): it is looked
    // for again then.
    WatchForArrival(candidates, component);
    std::vector<std::string> next;
    for (const std::string& folder : candidates) {
      int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;
      platform::ListFolder(fd, [&](const char* name, EntryKind kind) {
        if (kind != EntryKind::kFolder && kind != EntryKind::kUnknown) return true;
        if (Utf16Upcase(ToUtf16(name)) != component) return true;
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
          next.push_back(Join(folder, name));
        return next.size() < 16;  // spellings that differ only in case: a few at most
      });
      close(fd);
    }
    if (next.empty()) return;  // not there yet
    candidates = std::move(next);
  }
  found->insert(found->end(), candidates.begin(), candidates.end());
}

void CoverageWatch::WatchForArrival(const std::vector<std::string>& folders,
                                    std::u16string_view component) {
  for (const std::string& folder : folders) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    FileKey key;
    if (fstat(fd, &st) == 0 && (!scope_ || scope_->Has(st.st_dev)) &&
        platform::FileKeyOf(fd, st.st_dev, &key) == 0 && watch_.WatchArrivals(fd) == 0) {
      std::vector<std::u16string>& names = arrival_folders_[key];
      if (std::find(names.begin(), names.end(), component) == names.end())
        names.emplace_back(component);
    }
    close(fd);
  }
}

void CoverageWatch::Walk(const std::string& root, int root_depth, bool arrival) {
  std::vector<std::pair<std::string, int>> stack{{root, root_depth}};
  // An arrival walk goes through folders known from before too (moved here from elsewhere
  // in the covered tree): once each, whatever loops bind mounts make.
  std::unordered_set<FileKey, platform::FileKeyHash> seen;
  while (!stack.empty() && !Interrupted()) {
    const std::string folder = std::move(stack.back().first);
    const int depth = stack.back().second;
    stack.pop_back();
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    FileKey key;
    // Only the filesystems this filter intercepts are watched and marked: a covered folder
    // elsewhere (another filesystem than the ones it was told to intercept) is left alone.
    if (fstat(fd, &st) != 0 || (scope_ && !scope_->Has(st.st_dev)) ||
        platform::FileKeyOf(fd, st.st_dev, &key) != 0) {
      close(fd);  // no handle (logged below by the walk's count)
      continue;
    }
    auto [known, added] = folders_.emplace(key, folder);
    if ((!added && !arrival) || (arrival && !seen.insert(key).second)) {
      close(fd);  // seen already
      continue;
    }
    known->second = folder;  // a known folder that moved: its names are under its new path
    mount_paths_.try_emplace(st.st_dev, folder);  // the first folder walked on it
    if (watch_.WatchFolder(fd) != 0)
      log_->Postf("coverage: cannot watch %s: %s", folder.c_str(), strerror(errno));
    MarkFolder(fd, st.st_dev);
    platform::ListFolder(fd, [&](const char* name, EntryKind kind) {
      if (++walked_ % kProgressEvery == 0)
        log_->Postf("coverage: %zu names looked at so far (now in %s)", walked_, folder.c_str());
      // What arrives may carry ignore marks from where it was: examined again from now on.
      if (arrival && !stop_) group_->RemoveIgnore(fd, name);
      struct stat file;
      FileKey file_key;
      if (kind == EntryKind::kFolder ||
          (kind == EntryKind::kUnknown && fstatat(fd, name, &file, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(file.st_mode))) {
        if (depth + 1 < kMaxDepth)
          stack.emplace_back(Join(folder, name), depth + 1);
        else
          log_->Postf("coverage: %s/%s is deeper than %d folders: not indexed",
                      folder.c_str(), name, kMaxDepth);
        return !Interrupted();
      }
      if (kind != EntryKind::kFile && kind != EntryKind::kUnknown) return true;
      if (platform::FileKeyAt(fd, name, &file_key, &file) != 0 || !S_ISREG(file.st_mode))
        return true;
      std::string path = Join(folder, name);
      if (!Covers(path)) return true;
      MarkFile(fd, name);
      std::lock_guard lock(index_mutex_);
      if (!index_.Add(file_key, path, static_cast<uint64_t>(file.st_size)) && !full_logged_) {
        full_logged_ = true;
        log_->Postf("coverage: the index is full (%zu files): further files are protected by "
                    "name only",
                    index_.size());
      }
      return !Interrupted();
    });
    close(fd);
  }
  // Cut short (a new table, a stop): what it did not reach is found by a full walk only.
  if (Interrupted()) whole_ = false;
}

void CoverageWatch::Arrived(int folder_fd, const std::string& folder, const char* name,
                            bool is_folder) {
  // Whatever it is, a name in a protected place is examined again from now on.
  if (!stop_) group_->RemoveIgnore(folder_fd, name);
  std::string path = Join(folder, name);
  if (is_folder) {
    Walk(path, 0, true);
    return;
  }
  struct stat st;
  FileKey key;
  if (platform::FileKeyAt(folder_fd, name, &key, &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (!Covers(path)) return;
  MarkFile(folder_fd, name);
  std::lock_guard lock(index_mutex_);
  index_.Add(key, path, static_cast<uint64_t>(st.st_size));
}

void CoverageWatch::MovedOut(const std::string& path) {
  // A folder of the covered tree went elsewhere: the protected files in it keep their
  // entries (and stay protected under their names) wherever it went, as a protected file
  // moved out on its own does; a folder that arrives in a covered folder enters them again
  // under their new names. Its own folder watch goes with it.
  const std::string below = path + "/";
  std::vector<FileKey> keys;
  std::lock_guard lock(index_mutex_);
  index_.ForEach([&](const FileKey& key, const CoverageIndex::Entry& entry) {
    if (entry.name.compare(0, below.size(), below) == 0) keys.push_back(key);
  });
  for (const FileKey& key : keys) index_.Find(key)->moved_out = true;
}

void CoverageWatch::Report(CoverageNotice::Kind kind, uint32_t pid, const std::string& name) {
  CoverageNotice notice;
  notice.kind = kind;
  notice.pid = pid;
  notice.name = name;
  notice.program = ProgramOf(pid);
  log_->PostAt(LOG_WARNING, "protected file " + name + " was " + KindText(kind) +
                                " by process " + std::to_string(pid) + " (" +
                                (notice.program.empty() ? "ended" : notice.program) + ")");
  {
    std::lock_guard lock(notice_mutex_);
    if (notices_.size() >= kMaxNotices) notices_.pop_front();
    notices_.push_back(std::move(notice));
  }
  uint64_t one = 1;
  if (notice_wake_fd_ >= 0) (void)!write(notice_wake_fd_, &one, sizeof(one));
}

void CoverageWatch::HandleEvents() {
  for (int round = 0; round < 64 && !Interrupted(); ++round) {
    if (watch_.Read(&events_) <= 0) return;
    // Held for this batch only: closed before the thread waits for the next events.
    std::unordered_map<uint64_t, platform::UniqueFd> mounts;
    for (const platform::WatchEvent& e : events_) {
      const bool on_folder = (e.mask & FAN_ONDIR) != 0;
      if (e.has_folder && (e.mask & (FAN_CREATE | FAN_MOVED_TO))) {
        auto arrival = arrival_folders_.find(e.folder);
        if (arrival != arrival_folders_.end()) {
          const std::u16string name = Utf16Upcase(ToUtf16(e.name));
          for (const std::u16string& component : arrival->second)
            if (component == name) rebuild_ = true;  // a covered folder may have appeared
          continue;
        }
      }
      auto folder = e.has_folder ? folders_.find(e.folder) : folders_.end();
      if (folder != folders_.end() && on_folder && (e.mask & FAN_MOVED_FROM))
        MovedOut(Join(folder->second, e.name));
      if (folder != folders_.end() && (e.mask & (FAN_CREATE | FAN_MOVED_TO))) {
        int folder_fd =
            platform::OpenByKey(MountFdFor(&mounts, e.folder.dev), e.folder, O_PATH | O_DIRECTORY);
        if (folder_fd >= 0) {
          Arrived(folder_fd, folder->second, std::string(e.name).c_str(), on_folder);
          close(folder_fd);
        }
      }
      if (!e.has_file || on_folder) continue;
      std::string name;
      uint64_t size = 0;
      {
        std::lock_guard lock(index_mutex_);
        const CoverageIndex::Entry* entry = index_.Find(e.file);
        if (!entry) continue;
        name = entry->name;
        size = entry->size;
      }
      // What is left of the file: its link count and size (gone: ESTALE, or no links).
      struct stat st{};
      bool gone = true;
      int fd = platform::OpenByKey(MountFdFor(&mounts, e.file.dev), e.file, O_PATH);
      if (fd >= 0) {
        gone = fstat(fd, &st) != 0 || st.st_nlink == 0;
      }
      const bool name_left = (e.mask & (FAN_MOVED_FROM | FAN_DELETE)) != 0;
      if (name_left && !gone && fd >= 0) {
        // It may live on under a name outside the covered folders: follow the file itself.
        watch_.WatchFile(fd);
        std::lock_guard lock(index_mutex_);
        if (CoverageIndex::Entry* entry = index_.Find(e.file)) entry->moved_out = true;
      }
      if (fd >= 0) close(fd);
      if (e.mask & (FAN_DELETE | FAN_DELETE_SELF)) {
        Report(CoverageNotice::kDeleted, e.pid, name);
      } else if (e.mask & FAN_ATTRIB) {
        if (!gone) Report(CoverageNotice::kAttributes, e.pid, name);
      }
      if ((e.mask & FAN_MODIFY) && !gone && static_cast<uint64_t>(st.st_size) < size)
        Report(CoverageNotice::kTruncated, e.pid, name);
      std::lock_guard lock(index_mutex_);
      if (gone) {
        index_.Remove(e.file);
      } else if (CoverageIndex::Entry* entry = index_.Find(e.file)) {
        entry->size = static_cast<uint64_t>(st.st_size);
      }
    }
  }
}

}  // namespace tolvan
