// The part of a shared-mime-info database the program search needs: which MIME types a
// file name extension has (the globs2 files, with their weights, case-sensitive flag and
// __NOGLOBS__ resets), the aliases that name a type twice, and each type's parents (so a
// program for text/plain is also a program for text/x-csrc).
//
// Files are added in precedence order, the most important first (a user's own database,
// then XDG_DATA_DIRS in order); a __NOGLOBS__ line of a more important file drops the
// globs the less important files give its type. Pure text work, bounded by the input:
// the caller reads the files with a size limit.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::platform {

class MimeDatabase {
 public:
  // One database folder's "globs2" text. Lines "weight:type:glob[:flags]"; malformed
  // lines are skipped.
  void AddGlobs2(std::string_view text);
  // "aliases" ("alias canonical") and "subclasses" ("type parent") texts.
  void AddAliases(std::string_view text);
  void AddSubclasses(std::string_view text);

  // The types of a file named "x." + `extension` as shared-mime-info decides them: the
  // globs that match the name as it is, or else (none matching) the globs without the
  // case-sensitive flag matching the lower-cased name; of those the highest weight, then
  // the longest glob; every type that ties is returned (in the order read). Globs longer
  // than 255 characters are never read, and an extension longer than 64 has no type.
  std::vector<std::string> TypesForExtension(std::string_view extension) const;

  // `type` with an alias replaced by its canonical type.
  std::string Canonical(std::string_view type) const;
  // `type` and all its ancestors through the subclass table (canonical names, each once,
  // nearest first), never application/octet-stream, at most a bounded number.
  std::vector<std::string> WithParents(std::string_view type) const;

  size_t GlobCount() const { return globs_.size(); }

 private:
  struct Glob {
    int weight;
    std::string type;
    std::string pattern;  // lower-cased unless case_sensitive
    bool case_sensitive;
    int order;
  };
  std::vector<Glob> globs_;
  std::set<std::string> globs_reset_;  // types whose less important globs are dropped
  std::map<std::string, std::string> aliases_;
  std::map<std::string, std::vector<std::string>> parents_;
};

// Shell-style glob match of `pattern` against `name` ('*', '?', '[...]' with ranges and
// '!' negation), in time bounded by the product of their lengths.
bool GlobMatches(std::string_view pattern, std::string_view name);

}  // namespace tolvan::platform
