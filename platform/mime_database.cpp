/*
 * Builds the part of the database that the program search needs from globs2, aliases and
 * subclasses texts, then answers lookups by linear scans. Globs live in one vector in the order
 * read, so ties come back in the order of file importance. The reset set filters out the globs of
 * later, less important files.
 */
#include "platform/mime_database.h"

#include "platform/desktop_entry.h"

#include <algorithm>
#include <cstdlib>

namespace tolvan::platform {
namespace {

// A database rarely has more than a few thousand globs, each a few characters; more is a
// damaged or hostile file (a user's own database), and is cut so one lookup stays cheap.
constexpr size_t kMaxGlobs = 50000;
// Longer globs are dropped when read, which bounds each match by the name times this length.
constexpr size_t kMaxGlobLength = 255;
// No file name extension worth a lookup is longer.
constexpr size_t kMaxExtensionLength = 64;
// Caps how many types WithParents collects, which also ends long or looping subclass chains.
constexpr size_t kMaxParentDepth = 32;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// One to three digits, so 0 to 999; a sign, a blank or a letter (as in "abc") rejects the line.
bool ParseWeight(std::string_view text, int* weight) {
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *weight = value;
  return true;
}

// The literal length of a glob: what shared-mime-info compares between equal weights.
size_t LiteralLength(std::string_view pattern) {
  size_t length = 0;
  // Example: "*.tar.gz" counts 7 and "*.gz" counts 3, so the longer one wins at equal weight.
  for (char c : pattern) length += (c == '*' || c == '?') ? 0 : 1;
  return length;
}

}  // namespace

bool GlobMatches(std::string_view pattern, std::string_view name) {
  // Iterative matcher with one back-track point for the last '*': linear in practice,
  // at worst pattern × name.
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    // Remembers where this star sits and where in the name it started, so matching can retry with
    // it swallowing one more character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
      continue;
    }
    if (p < pattern.size() && pattern[p] == '[') {
      size_t q = p + 1;
      bool negate = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
      if (negate) ++q;
      bool matched = false;
      size_t first = q;
      while (q < pattern.size() && (pattern[q] != ']' || q == first)) {
        if (q + 2 < pattern.size() && pattern[q + 1] == '-' && pattern[q + 2] != ']') {
          matched = matched || (name[n] >= pattern[q] && name[n] <= pattern[q + 2]);
          q += 3;
        } else {
          matched = matched || name[n] == pattern[q];
          ++q;
        }
      }
      // q inside the pattern means a closing ']' was found; the class matched when matched differs
      // from negate.
      if (q < pattern.size() && matched != negate) {
        p = q + 1;
        ++n;
        continue;
      }
      if (q >= pattern.size() && name[n] == '[') {  // no closing bracket: a literal '['
        ++p;
        ++n;
        continue;
      }
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
      continue;
    }
    // On a mismatch with no earlier star, the match fails. Otherwise the last star takes one more
    // name character and matching resumes after it; for example, "*.doc" against "x.docx" keeps
    // retrying until the name runs out.
    if (star == std::string_view::npos) return false;
    p = star + 1;
    n = ++mark;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void MimeDatabase::AddGlobs2(std::string_view text) {
  // New globs wait in added and resets wait in reset_here until the whole text is read. A
  // __NOGLOBS__ line therefore drops only the globs of less important files, never those of its
  // own file, wherever it stands.
  std::vector<Glob> added;
  std::set<std::string> reset_here;
  ForEachKeyFileLine(text, [&](std::string_view line) {
    size_t first = line.find(':');
    if (first == std::string_view::npos) return;
    size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) return;
    int weight = 0;
    if (!ParseWeight(line.substr(0, first), &weight)) return;
    std::string type(line.substr(first + 1, second - first - 1));
    std::string_view rest = line.substr(second + 1);
    size_t third = rest.find(':');
    std::string_view pattern = rest.substr(0, third);
    std::string_view flags = third == std::string_view::npos ? "" : rest.substr(third + 1);
    // A line with an empty type or glob, such as "50:text/empty:", adds nothing.
    if (type.empty() || pattern.empty() || pattern.size() > kMaxGlobLength) return;
    if (pattern == "__NOGLOBS__") {
      reset_here.insert(type);
      return;
    }
    // A type reset by a more important file keeps only that file's globs.
    if (globs_reset_.count(type) != 0) return;
    bool case_sensitive = flags.find("cs") != std::string_view::npos;
    if (globs_.size() + added.size() >= kMaxGlobs) return;
    added.push_back(Glob{weight, type, case_sensitive ? std::string(pattern) : Lower(pattern),
                         case_sensitive, static_cast<int>(globs_.size() + added.size())});
  });
  globs_.insert(globs_.end(), added.begin(), added.end());
  for (const std::string& type : reset_here) globs_reset_.insert(type);
}

void MimeDatabase::AddAliases(std::string_view text) {
  ForEachKeyFileLine(text, [&](std::string_view line) {
    size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 >= line.size()) return;
    // emplace keeps an existing alias, so the first, more important file wins.
    aliases_.emplace(std::string(line.substr(0, space)), std::string(line.substr(space + 1)));
  });
}

void MimeDatabase::AddSubclasses(std::string_view text) {
  ForEachKeyFileLine(text, [&](std::string_view line) {
    size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 >= line.size()) return;
    auto& list = parents_[std::string(line.substr(0, space))];
    std::string parent(line.substr(space + 1));
    // Duplicate parents are skipped, and a type keeps at most 64.
    if (std::find(list.begin(), list.end(), parent) == list.end() && list.size() < 64) {
      list.push_back(parent);
    }
  });
}

std::vector<std::string> MimeDatabase::TypesForExtension(std::string_view extension) const {
  // As shared-mime-info: the name as it is first, then (when nothing matched) in lower case
  // against the globs that ignore case.
  if (extension.size() > kMaxExtensionLength) return {};
  // The "x." prefix lets globs like "*.doc" match a bare extension.
  std::string name = "x." + std::string(extension);
  std::string lower = Lower(name);
  const Glob* best = nullptr;
  std::vector<const Glob*> ties;
  for (int pass = 0; pass < 2 && best == nullptr; ++pass) {
    // Pass 1 runs only when pass 0 found nothing, and it is skipped when lower-casing changes
    // nothing. "DOC" reaches it; "doc" does not.
    if (pass == 1 && lower == name) break;
    for (const Glob& glob : globs_) {
      if (pass == 1 && glob.case_sensitive) continue;
      if (!GlobMatches(glob.pattern, pass == 0 ? name : lower)) continue;
      // A higher weight, or an equal weight with a longer literal length, replaces the winner;
      // equal on both joins the ties. For "doc", msword at 50 beats text/plain at 10.
      if (best == nullptr || glob.weight > best->weight ||
          (glob.weight == best->weight &&
           LiteralLength(glob.pattern) > LiteralLength(best->pattern))) {
        best = &glob;
        ties.assign(1, &glob);
      } else if (glob.weight == best->weight &&
                 LiteralLength(glob.pattern) == LiteralLength(best->pattern)) {
        ties.push_back(&glob);
      }
    }
  }
  std::vector<std::string> types;
  for (const Glob* glob : ties) {
    // Ties are reported by canonical name and each only once, so "jpe" gives image/jpeg.
    std::string type = Canonical(glob->type);
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  }
  return types;
}

std::string MimeDatabase::Canonical(std::string_view type) const {
  auto it = aliases_.find(std::string(type));
  return it == aliases_.end() ? std::string(type) : it->second;
}

std::vector<std::string> MimeDatabase::WithParents(std::string_view type) const {
  std::vector<std::string> all{Canonical(type)};
  // all grows while it is walked, which puts the nearest parents first; the duplicate check ends
  // loops such as a/loop and b/loop.
  for (size_t i = 0; i < all.size() && all.size() < kMaxParentDepth; ++i) {
    auto it = parents_.find(all[i]);
    if (it == parents_.end()) continue;
    for (const std::string& parent : it->second) {
      std::string canonical = Canonical(parent);
      if (canonical == "application/octet-stream") continue;
      if (std::find(all.begin(), all.end(), canonical) == all.end()) all.push_back(canonical);
    }
  }
  return all;
}

}  // namespace tolvan::platform
