// A set of program paths compared ignoring case, for the lists the judges consult on
// every request (black list, exclusion list, a rule's accepted programs). Looking a path
// up costs one hash of the path and no allocation, however long the list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "service/scanner/path_text.h"

namespace tolvan {

class ProgramPathSet {
 public:
  ProgramPathSet() = default;
  explicit ProgramPathSet(const std::vector<std::string>& paths) {
    paths_.reserve(paths.size());
    for (const std::string& path : paths) paths_.insert(path);
  }

  // Adds `path` unless it is there in some letter case. True when added.
  bool Add(std::string_view path) { return paths_.emplace(path).second; }

  bool Contains(std::string_view path) const {
    return !paths_.empty() && paths_.find(path) != paths_.end();
  }

  size_t size() const { return paths_.size(); }

 private:
  struct FoldedHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const {
      uint64_t hash = 14695981039346656037ull;  // FNV-1a over the folded bytes
      for (char c : text) {
        hash ^= static_cast<unsigned char>(FoldCase(c));
        hash *= 1099511628211ull;
      }
      return static_cast<size_t>(hash);
    }
  };
  struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return EqualNoCase(a, b); }
  };

  std::unordered_set<std::string, FoldedHash, FoldedEqual> paths_;
};

}  // namespace tolvan
