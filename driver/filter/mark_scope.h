// Which filesystems TolvanFilter marks whole, and which only in their covered folders.
//
// Every filesystem the filter intercepts carries a filesystem mark. It is "wide" (every
// open is judged) from the moment it is added and whenever a new table is being indexed;
// once the coverage watcher has marked every covered folder (and every covered file for
// its other names) the mark is narrowed to executions only, so an unprotected open on that
// filesystem costs one mask test. A filesystem stays wide where a pattern has no literal
// folder, where its covered tree was too large to mark folder by folder, or where the
// table could not be indexed. Widening always comes before the folder marks go, so a
// change of table never leaves an open unjudged. Each filesystem is reached through the
// mount it was added by: a mark changes only while that very mount still sits at its
// mount point (once it is unmounted the path names the filesystem below, whose mark must
// not change), and a filesystem whose mount is gone is dropped. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/fanotify_group.h"
#include "platform/mount_table.h"

namespace tolvan {

class MarkScope {
 public:
  explicit MarkScope(platform::FanotifyGroup* group) : group_(group) {}

  // Marks the filesystem `dev` wide through `mount_point`, and counts a generation (also
  // when `dev` was there already: a new filesystem may have its device number). With
  // `mount_id` (the mount table's id) the mount point must lead to that mount; without it,
  // to a filesystem whose st_dev is `dev`. 0, or -1 with `error`.
  int Add(uint64_t dev, const std::string& mount_point, uint64_t mount_id, std::string* error);
  bool Has(uint64_t dev);
  // True while `dev` is here and the mount it was added by still sits at its mount point
  // (the same mount, not one mounted there since).
  bool Current(uint64_t dev);
  // Opens (O_PATH) the root of the mount `dev` was added by, while that same mount still
  // sits at its mount point; -1 otherwise. Opens nothing under its lock.
  int OpenMountRoot(uint64_t dev);
  // Forgets every filesystem not in `present` (their marks went with their superblocks).
  void KeepOnly(const std::unordered_set<uint64_t>& present);
  // Every filesystem wide again. Failures go to `error` (the first one); 0 or -1.
  int Widen(std::string* error);
  // Narrows every filesystem except those in `keep_wide` to executions only; returns how
  // many were narrowed. A filesystem that cannot be narrowed stays wide. Nothing is
  // narrowed, and -1 returned, when a filesystem was added after `seen` (a generation()
  // read before the covered folders were marked): it may hold covered folders that are
  // not marked yet.
  long Narrow(const std::unordered_set<uint64_t>& keep_wide, uint64_t seen);
  // Counts the filesystems added (or added again) so far.
  uint64_t generation();

 private:
  struct Filesystem {
    std::string mount_point;
    platform::MountIdentity mount;  // what the mount point led to when it was added
    bool wide = true;
  };
  // Opens the mount point of `fs` when it still leads to the same mount, and puts the
  // path that names that very object into `path`. The descriptor, or -1.
  static int Reach(const Filesystem& fs, std::string* path);
  platform::FanotifyGroup* group_;
  std::mutex mutex_;
  std::map<uint64_t, Filesystem> filesystems_;  // guarded by mutex_
  uint64_t generation_ = 0;                      // guarded by mutex_
};

}  // namespace tolvan
