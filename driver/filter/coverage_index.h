// The inodes the rule table covers, and the folders they are found in.
//
// A rule record names files by path; an inode may have other names (a rename or a link
// gives it one). This index keeps, per inode (its device and file handle, which holds the
// inode's generation), the name under which a record covers it: its protected name. An
// open of the inode under any name is judged as an open of that name. The index is plain
// data: the coverage watcher fills it from the folders a table covers and keeps it current
// from the kernel's name events. Not thread-safe: the watcher serialises access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "driver/core/rule_table.h"
#include "platform/fanotify_watch.h"

namespace tolvan {

// The literal folder prefixes of a table's file path patterns: each pattern up to its
// first wildcard, cut before its last '/', upper case, without a trailing '/'. A record's
// files lie in that folder or below it. Prefixes inside another prefix are left out; a
// pattern without such a prefix (one that starts with a wildcard, or whose prefix is the
// root) sets *name_only: its files are covered by name only.
std::vector<std::u16string> CoveredFolderPrefixes(const RuleSnapshot& table, bool* name_only);

// Whether two tables hold the same records in the same order (and so cover the same
// files). A difference in any byte counts.
bool SameRecords(const RuleSnapshot& a, const RuleSnapshot& b);

// Whether `path` (upper case) is `prefix` or lies below it.
bool PathIsUnder(std::u16string_view path, std::u16string_view prefix);

class CoverageIndex {
 public:
  using Key = platform::FileKey;

  struct Entry {
    std::string name;   // the protected name (UTF-8, as found on disk)
    uint64_t size = 0;  // last size seen, to tell a truncation from a write
    bool moved_out = false;  // the file's covered name is gone: it has a mark of its own
  };

  explicit CoverageIndex(size_t max_entries = kDefaultMaxEntries) : max_(max_entries) {}

  // Enters (or renames) the inode `key` under `name`. False when the index is full.
  bool Add(const Key& key, std::string_view name, uint64_t size);
  Entry* Find(const Key& key);
  // Copies the protected name of `key` as UTF-16 into `out`. Returns its length in units,
  // 0 when the inode is not covered or its name does not fit. Allocates nothing.
  size_t ProtectedName(const Key& key, std::span<char16_t> out) const;
  bool Remove(const Key& key);
  // Drops every entry whose name `keep` refuses; returns how many went.
  template <typename Keep>
  size_t RemoveUnless(Keep keep) {
    size_t gone = 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (keep(it->second.name)) {
        ++it;
      } else {
        it = entries_.erase(it);
        ++gone;
      }
    }
    return gone;
  }
  template <typename Drop>
  void RemoveIf(Drop drop) {
    std::erase_if(entries_, [&](const auto& item) { return drop(item.second); });
  }
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const auto& [key, entry] : entries_) visit(key, entry);
  }
  void Clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  bool full() const { return entries_.size() >= max_; }

  static constexpr size_t kDefaultMaxEntries = 1000000;

 private:
  size_t max_;
  std::unordered_map<Key, Entry, platform::FileKeyHash> entries_;
};

}  // namespace tolvan
