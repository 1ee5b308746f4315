/*
 * Decides whether a UTF-16 name matches an upper-case wildcard expression. IsNameInExpression
 * scans the expression once for <, > and ". Without them, a single-pass matcher with star
 * backtracking runs. With them, a matcher runs that tracks the set of reachable expression
 * positions in two rows of flags. PathPatternHolds adds the rule-record limits, and its
 * PatternFilter overload first compares up to four packed literal units at each end of the path.
 */
#include "driver/core/name_match.h"

#include "common/utf16.h"

namespace tolvan {
namespace {

constexpr char16_t kStar = u'*';
constexpr char16_t kQuestion = u'?';
constexpr char16_t kDosStar = u'<';
constexpr char16_t kDosQuestion = u'>';
constexpr char16_t kDosDot = u'"';

bool IsDosWildcard(char16_t unit) {
  return unit == kDosStar || unit == kDosQuestion || unit == kDosDot;
}
bool IsWildcard(char16_t unit) {
  return unit == kStar || unit == kQuestion || IsDosWildcard(unit);
}

bool HasDosWildcards(std::u16string_view expression) {
  for (char16_t unit : expression) {
    if (IsDosWildcard(unit)) return true;
  }
  return false;
}

// Expressions with only * and ?: walk both texts once, going back to just after the last
// star whenever the literal part fails. Worst case O(n*m), usually linear.
bool MatchStarsOnly(std::u16string_view expression, std::u16string_view name) {
  const size_t n = expression.size(), m = name.size();
  size_t i = 0, j = 0;
  // For "*AB" against "aab": the star sets star=0 and star_name=0. 'A' matches, then 'B' fails on
  // 'a', so i returns to 1 and j to 1. Then 'A' and 'B' match, and i reaches n.
  size_t star = n;  // position of the last star seen; n = none
  size_t star_name = 0;
  while (j < m) {
    if (i < n && expression[i] == kStar) {
      star = i++;
      star_name = j;
    } else if (i < n && (expression[i] == kQuestion || expression[i] == Utf16Upcase(name[j]))) {
      ++i;
      ++j;
    } else if (star != n) {
      i = star + 1;
      j = ++star_name;  // let the star take one more unit
    } else {
      return false;
    }
  }
  while (i < n && expression[i] == kStar) ++i;
  return i == n;
}

// Any expression: the set of expression positions reachable after each name unit, kept as
// two rows of flags (position n means the whole expression was used).
bool MatchWithDosWildcards(std::u16string_view expression, std::u16string_view name) {
  const size_t n = expression.size(), m = name.size();
  // The name is scanned from the end, so last_dot is the rightmost '.'; < and the dot_follows test
  // depend on it.
  size_t last_dot = m;  // m = the name has no '.'
  for (size_t j = m; j-- > 0;) {
    if (name[j] == u'.') {
      last_dot = j;
      break;
    }
  }
  // Fixed rows on the stack. Both callers reject expressions longer than kMaxPatternUnits before
  // Match, so n + 1 flags always fit.
  bool rows[2][kMaxPatternUnits + 1];
  bool* current = rows[0];
  bool* next = rows[1];
  for (size_t i = 0; i <= n; ++i) current[i] = false;
  current[0] = true;

  // Adds the positions reachable without consuming a unit when the name is at `j`.
  const auto close = [&](bool* row, size_t j) {
    const bool at_end = j == m;
    const bool at_dot = !at_end && name[j] == u'.';
    for (size_t i = 0; i < n; ++i) {
      if (!row[i]) continue;
      const char16_t e = expression[i];
      if (e == kStar || e == kDosStar || (e == kDosQuestion && (at_end || at_dot)) ||
          (e == kDosDot && at_end)) {
        row[i + 1] = true;
      }
    }
  };

  close(current, 0);
  for (size_t j = 0; j < m; ++j) {
    const char16_t unit = Utf16Upcase(name[j]);
    const bool is_dot = name[j] == u'.';
    // True only when a dot lies to the right of j, so < may consume this dot because it is not the
    // last one.
    const bool dot_follows = last_dot != m && last_dot > j;
    bool any = false;
    for (size_t i = 0; i <= n; ++i) next[i] = false;
    for (size_t i = 0; i < n; ++i) {
      if (!current[i]) continue;
      const char16_t e = expression[i];
      switch (e) {
        case kStar:
          next[i] = true;
          break;
        case kDosStar:
          if (!is_dot || dot_follows) next[i] = true;  // never the last dot
          break;
        case kQuestion:
          // ? consumes any unit, a dot included.
          next[i + 1] = true;
          break;
        case kDosQuestion:
          // At a dot or at the end, > consumes nothing; close advances past it without consuming a
          // unit.
          if (!is_dot) next[i + 1] = true;
          break;
        case kDosDot:
          if (is_dot) next[i + 1] = true;
          break;
        default:
          if (e == unit) next[i + 1] = true;
          break;
      }
    }
    close(next, j + 1);
    for (size_t i = 0; i <= n && !any; ++i) any = next[i];
    // No position survives, so no later unit can revive a match.
    if (!any) return false;
    bool* swap = current;
    current = next;
    next = swap;
  }
  return current[n];
}

bool Match(std::u16string_view expression, std::u16string_view name, bool dos_wildcards) {
  return dos_wildcards ? MatchWithDosWildcards(expression, name)
                       : MatchStarsOnly(expression, name);
}

// Puts a unit into 16-bit slot `slot`; four slots fill the 64 bits.
uint64_t Pack(char16_t unit, size_t slot) { return static_cast<uint64_t>(unit) << (16 * slot); }

}  // namespace

bool IsNameInExpression(std::u16string_view expression, std::u16string_view name) {
  // An empty side matches only when both are empty.
  if (expression.empty() || name.empty()) return expression.empty() && name.empty();
  if (expression.size() > kMaxPatternUnits) return false;
  return Match(expression, name, HasDosWildcards(expression));
}

bool PathPatternHolds(std::u16string_view pattern, std::u16string_view path) {
  // Rejects patterns longer than the path even when stars could match nothing, which keeps the
  // precondition of MayMatch.
  if (pattern.empty() || pattern.size() > path.size()) return false;
  return IsNameInExpression(pattern, path);
}

PatternFilter::PatternFilter(std::u16string_view pattern) {
  const size_t n = pattern.size();
  size_t prefix = 0;
  while (prefix < n && !IsWildcard(pattern[prefix])) ++prefix;
  size_t suffix = 0;
  while (suffix < n && !IsWildcard(pattern[n - 1 - suffix])) ++suffix;
  // Slots without a literal unit stay zero in both value and mask, so they always compare equal.
  // "*.DOC" has an empty head mask and a tail of C, O, D, '.'.
  for (size_t k = 0; k < 4 && k < prefix; ++k) {
    head_ |= Pack(pattern[k], k);
    head_mask_ |= Pack(0xFFFF, k);
  }
  for (size_t k = 0; k < 4 && k < suffix; ++k) {
    tail_ |= Pack(pattern[n - 1 - k], k);
    tail_mask_ |= Pack(0xFFFF, k);
  }
  has_dos_wildcards_ = HasDosWildcards(pattern);
}

PatternFilter::PathEnds PatternFilter::Ends(std::u16string_view path) {
  PathEnds ends;
  const size_t m = path.size();
  // Path units are upper-cased here while pattern units are packed as they are, the same as in
  // Match.
  for (size_t k = 0; k < 4 && k < m; ++k) {
    ends.head |= Pack(Utf16Upcase(path[k]), k);
    ends.tail |= Pack(Utf16Upcase(path[m - 1 - k]), k);
  }
  return ends;
}

bool PathPatternHolds(std::u16string_view pattern, const PatternFilter& filter,
                      std::u16string_view path, const PatternFilter::PathEnds& ends) {
  if (pattern.empty() || pattern.size() > path.size()) return false;
  // The same length limit as IsNameInExpression, so the rows in MatchWithDosWildcards fit.
  if (pattern.size() > kMaxPatternUnits) return false;
  if (!filter.MayMatch(ends)) return false;
  // Uses the flag computed with the filter instead of scanning the pattern again.
  return Match(pattern, path, filter.has_dos_wildcards());
}

}  // namespace tolvan
