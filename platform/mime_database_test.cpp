// The MIME database as the program search reads it: weights, the longest glob, the case
// rules (DOC and doc one type; *.C and *.c two), __NOGLOBS__, aliases and parents, and
// odd globs that match nothing rather than everything.
#include "platform/mime_database.h"

#include <gtest/gtest.h>

namespace tolvan::platform {
namespace {

using Types = std::vector<std::string>;

constexpr const char* kSystemGlobs =
    "# comment\n"
    "50:application/msword:*.doc\n"
    "10:text/plain:*.doc\n"
    "50:text/x-c++src:*.C:cs\n"
    "50:text/x-csrc:*.c\n"
    "50:application/gzip:*.gz\n"
    "50:application/x-compressed-tar:*.tar.gz\n"
    "50:image/jpeg:*.jpg\n"
    "50:image/x-jpeg-alias:*.jpe\n"
    "40:text/x-readme:README*\n"
    "broken line\n"
    "abc:text/bad:*.bad\n"
    "50:text/odd:*.[ch]pp\n"
    "50:text/empty:\n";

TEST(MimeDatabaseTest, ExtensionsGetTheTypesSharedMimeInfoWouldGive) {
  MimeDatabase mime;
  mime.AddGlobs2(kSystemGlobs);
  mime.AddGlobs2("50:text/long:*" + std::string(300, '*') + ".long\n");
  mime.AddAliases("image/x-jpeg-alias image/jpeg\n");
  struct Case {
    const char* extension;
    Types types;
  };
  const Case cases[] = {
      {"doc", {"application/msword"}},  // the higher weight wins
      {"DOC", {"application/msword"}},  // no case-sensitive glob: matched in lower case
      {"Doc", {"application/msword"}},
      {"C", {"text/x-c++src"}},         // the case-sensitive glob first
      {"c", {"text/x-csrc"}},
      {"tar.gz", {"application/x-compressed-tar"}},  // the longest glob
      {"gz", {"application/gzip"}},
      {"jpe", {"image/jpeg"}},          // an alias named by its canonical type
      {"cpp", {"text/odd"}},
      {"bad", {}},
      {"nothing", {}},
      {"long", {}},  // its glob is longer than any real one and was never read
  };
  for (const Case& c : cases) EXPECT_EQ(mime.TypesForExtension(c.extension), c.types) << c.extension;
  mime.AddGlobs2("50:text/any:*\n");
  EXPECT_EQ(mime.TypesForExtension(std::string(65, 'a')), Types{});
}

TEST(MimeDatabaseTest, NoGlobsOfAMoreImportantFolderDropsTheOthers) {
  MimeDatabase mime;
  mime.AddGlobs2("50:text/x-mine:*.mine\n50:application/msword:__NOGLOBS__\n");
  mime.AddGlobs2(kSystemGlobs);
  EXPECT_EQ(mime.TypesForExtension("doc"), (Types{"text/plain"}));
  EXPECT_EQ(mime.TypesForExtension("mine"), (Types{"text/x-mine"}));
}

TEST(MimeDatabaseTest, ParentsComeAfterTheTypeEachOnceAndLoopsEnd) {
  MimeDatabase mime;
  mime.AddSubclasses(
      "text/x-csrc text/plain\ntext/plain application/octet-stream\n"
      "a/loop b/loop\nb/loop a/loop\n");
  EXPECT_EQ(mime.WithParents("text/x-csrc"), (Types{"text/x-csrc", "text/plain"}));
  EXPECT_EQ(mime.WithParents("a/loop"), (Types{"a/loop", "b/loop"}));
}

TEST(MimeDatabaseTest, GlobMatcherTable) {
  const std::string many_a(200, 'a');
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.doc", "x.doc", true},     {"*.doc", "x.docx", false}, {"*", "", true},
      {"?.c", "x.c", true},         {"?.c", "xy.c", false},     {"[abc].c", "b.c", true},
      {"[!abc].c", "b.c", false},   {"[a-c]x", "bx", true},     {"[", "[", true},
      {"*a*a*a*a*b", many_a.c_str(), false},     {"README*", "README.md", true},
  };
  for (const Case& c : cases) EXPECT_EQ(GlobMatches(c.pattern, c.name), c.match) << c.pattern;
}

}  // namespace
}  // namespace tolvan::platform
