/*
 * Derives the folders a rule table's file path patterns reach, compares tables byte by byte, and
 * keeps a bounded map from file keys to protected names. Prefixes are cut at the first wildcard
 * and last slash, then sorted, deduplicated and reduced to outer folders; the index refuses only
 * new keys once full.
 */
#include "driver/filter/coverage_index.h"

#include <algorithm>
#include <cstring>

#include "common/utf16.h"
#include "driver/core/port_messages.h"

namespace tolvan {
namespace {

bool IsWildcard(char16_t c) {
  return c == u'*' || c == u'?' || c == u'<' || c == u'>' || c == u'"';
}

}  // namespace

// With prefix "/", a path like "/A" is not under it, since path[1] is not a slash;
// CoveredFolderPrefixes never yields "/".
bool PathIsUnder(std::u16string_view path, std::u16string_view prefix) {
  if (path.size() < prefix.size() || path.substr(0, prefix.size()) != prefix) return false;
  return path.size() == prefix.size() || path[prefix.size()] == u'/';
}

std::vector<std::u16string> CoveredFolderPrefixes(const RuleSnapshot& table, bool* name_only) {
  *name_only = false;
  std::vector<std::u16string> prefixes;
  for (size_t i = 0; i < table.size(); ++i) {
    const DriverRuleRecord& r = table.record(i);
    if (r.compare_type != ComparePath) continue;
    // A zero support_event passes, like one that includes EventFile.
    if (r.support_event != 0 && (r.support_event & EventFile) == 0) continue;
    std::u16string_view pattern = PathOf(r);
    if (pattern.empty()) continue;  // never matches
    size_t literal = 0;
    while (literal < pattern.size() && !IsWildcard(pattern[literal])) ++literal;
    std::u16string_view head = pattern.substr(0, literal);
    size_t slash = head.rfind(u'/');
    if (head.empty() || head[0] != u'/' || slash == std::u16string_view::npos || slash == 0) {
      *name_only = true;
      continue;
    }
    prefixes.emplace_back(head.substr(0, slash));
  }
  std::sort(prefixes.begin(), prefixes.end());
  prefixes.erase(std::unique(prefixes.begin(), prefixes.end()), prefixes.end());
  // Sorted, a folder comes before everything below it: keep only the outermost.
  std::vector<std::u16string> outer;
  // Sorted, "/A" precedes "/A/B" and "/AB", since a slash sorts before letters: "/A/B" is under
  // "/A" and dropped, while "/AB" is kept.
  for (std::u16string& p : prefixes)
    if (outer.empty() || !PathIsUnder(p, outer.back())) outer.push_back(std::move(p));
  return outer;
}

bool SameRecords(const RuleSnapshot& a, const RuleSnapshot& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a.record(i), &b.record(i), sizeof(DriverRuleRecord)) != 0) return false;
  }
  return true;
}

bool CoverageIndex::Add(const Key& key, std::string_view name, uint64_t size) {
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    // An existing key is updated even when the index is full; only a new key is refused.
    if (full()) return false;
    it = entries_.emplace(key, Entry{}).first;
  }
  it->second.name.assign(name);
  it->second.size = size;
  it->second.moved_out = false;
  return true;
}

CoverageIndex::Entry* CoverageIndex::Find(const Key& key) {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

size_t CoverageIndex::ProtectedName(const Key& key, std::span<char16_t> out) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return 0;
  size_t units = Utf8ToUtf16(it->second.name, out);
  // A count past out's size means the name did not fit, and it gives 0 just as an uncovered key
  // does.
  return units <= out.size() ? units : 0;
}

bool CoverageIndex::Remove(const Key& key) { return entries_.erase(key) != 0; }

}  // namespace tolvan
