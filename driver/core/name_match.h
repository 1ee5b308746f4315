// Wildcard matching of request paths against the upper-case patterns of rule records.
//
// The semantics are those of the name-in-expression routine of the system the rule format
// comes from, with "ignore case" on: the name is compared as if upper-cased through the
// shared 1:1 table of common/utf16.h, the expression is taken as it is (the service
// uploads upper-case patterns, so a lower-case letter in a pattern matches nothing that
// has an upper-case form).
//   *  any run of units, including none and including separators
//   ?  exactly one unit
//   <  any run of units that does not consume the last '.' of the name
//   >  one unit other than '.'; at a '.' or at the end of the name it matches nothing
//   "  a '.'; at the end of the name it matches nothing
// Every other unit matches itself. Matching runs in O(n*m) time, without recursion and
// without allocating; it is safe on any input.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvan {

// True when `name` is in `expression`. An empty name matches only an empty expression.
// Expressions longer than kMaxPatternUnits units never match (no record can hold one).
bool IsNameInExpression(std::u16string_view expression, std::u16string_view name);

// The ComparePath test of a rule record: an empty pattern, or one longer than the path,
// never holds (even "A*" does not hold for "A"); otherwise IsNameInExpression.
bool PathPatternHolds(std::u16string_view pattern, std::u16string_view path);

inline constexpr size_t kMaxPatternUnits = 1024;

// A cheap precheck computed once per pattern: the literal units before the first and
// after the last wildcard must open and close any name the pattern matches. Rejects most
// paths after comparing a few units, and never rejects a path the pattern matches.
class PatternFilter {
 public:
  PatternFilter() = default;
  explicit PatternFilter(std::u16string_view pattern);

  // The first and last (up to) four upper-cased units of a path, packed once per request.
  struct PathEnds {
    uint64_t head = 0;
    uint64_t tail = 0;
  };
  static PathEnds Ends(std::u16string_view path);

  // False only when the pattern cannot match `path`, whose Ends() are `ends`.
  // Requires pattern length <= path length (PathPatternHolds rejects the rest first).
  bool MayMatch(const PathEnds& ends) const {
    return (ends.head & head_mask_) == head_ && (ends.tail & tail_mask_) == tail_;
  }

  bool has_dos_wildcards() const { return has_dos_wildcards_; }

 private:
  uint64_t head_ = 0, head_mask_ = 0;
  uint64_t tail_ = 0, tail_mask_ = 0;
  bool has_dos_wildcards_ = false;
};

// PathPatternHolds for a pattern whose filter was computed beforehand; same result.
bool PathPatternHolds(std::u16string_view pattern, const PatternFilter& filter,
                      std::u16string_view path, const PatternFilter::PathEnds& ends);

}  // namespace tolvan
