/*
 * Exercises CoveredFolderPrefixes through one table per pattern set, PathIsUnder on component
 * boundaries, and a two-entry CoverageIndex through adding, renaming, lookup by device and handle
 * bytes, refusal when full and removal.
 */
#include "driver/filter/coverage_index.h"

#include <gtest/gtest.h>

#include "common/utf16.h"
#include "driver/core/record_fixtures.h"

namespace tolvan {
namespace {

using fixtures::PathRecord;

// Builds a table with one PathRecord per pattern, publishes it and returns the prefixes of its
// current snapshot as UTF-8.
std::vector<std::string> Prefixes(std::initializer_list<std::u16string_view> patterns,
                                  bool* name_only, uint32_t support_event = EventFile) {
  RuleTable table;
  for (std::u16string_view p : patterns)
    table.Add(PathRecord(1000, p, OpBlock, OpNext, 0, support_event));
  table.Publish();
  std::vector<std::string> out;
  for (const std::u16string& p : CoveredFolderPrefixes(*table.Current(), name_only))
    out.push_back(ToUtf8(p));
  return out;
}

TEST(CoveredFolderPrefixesTest, TheLiteralFolderBeforeTheFirstWildcard) {
  struct Case {
    std::u16string_view pattern;
    std::vector<std::string> folders;
    bool name_only;
  } cases[] = {
      {u"/HOME/A/SECRET*.TXT", {"/HOME/A"}, false},
      {u"/HOME/A/*", {"/HOME/A"}, false},
      {u"/HOME/A/B/C.DOC", {"/HOME/A/B"}, false},
      {u"/HOME/A*/X", {"/HOME"}, false},
      {u"/HOME/?/X", {"/HOME"}, false},
      {u"/HOME/<X", {"/HOME"}, false},
      {u"*\\SECRET.TXT", {}, true},
      {u"*/SECRET.TXT", {}, true},
      {u"/*.DOC", {}, true},
      {u"SECRET", {}, true},
  };
  // Each pattern gets its own table, so the folders and name_only belong to that pattern alone.
  for (const Case& c : cases) {
    bool name_only = false;
    EXPECT_EQ(Prefixes({c.pattern}, &name_only), c.folders) << ToUtf8(c.pattern);
    EXPECT_EQ(name_only, c.name_only) << ToUtf8(c.pattern);
  }
}

TEST(CoveredFolderPrefixesTest, OnlyTheOutermostFolderOfFileRecords) {
  bool name_only = true;
  EXPECT_EQ(Prefixes({u"/A/B/*", u"/A/*", u"/AB/*", u"/A/B/C/*", u"/C/D"}, &name_only),
            (std::vector<std::string>{"/A", "/AB", "/C"}));
  EXPECT_FALSE(name_only);
  // A record for registry events only contributes no folder.
  EXPECT_TRUE(Prefixes({u"/REG/*"}, &name_only, EventRegistry).empty());
}

TEST(CoveredFolderPrefixesTest, PathIsUnderWholeComponentsOnly) {
  EXPECT_TRUE(PathIsUnder(u"/A/B", u"/A"));
  EXPECT_TRUE(PathIsUnder(u"/A", u"/A"));
  EXPECT_FALSE(PathIsUnder(u"/AB", u"/A"));
  EXPECT_FALSE(PathIsUnder(u"/", u"/A"));
}

// Keys differ only in dev and the first handle byte, while type and length stay fixed.
platform::FileKey Key(uint64_t dev, uint8_t tag) {
  platform::FileKey k;
  k.dev = dev;
  k.type = 1;
  k.length = 8;
  k.bytes[0] = tag;
  return k;
}

TEST(CoverageIndexTest, AnInodeKeepsItsProtectedNameUntilItGoes) {
  CoverageIndex index(2);
  ASSERT_TRUE(index.Add(Key(1, 1), "/p/secret.txt", 6));
  char16_t out[64];
  size_t n = index.ProtectedName(Key(1, 1), out);
  EXPECT_EQ(std::u16string(out, n), u"/p/secret.txt");
  // Another device or another generation (other handle bytes) is another file.
  EXPECT_EQ(index.ProtectedName(Key(2, 1), out), 0u);
  EXPECT_EQ(index.ProtectedName(Key(1, 2), out), 0u);
  // A name that does not fit is not half given.
  char16_t small[4];
  // Four units cannot hold the 13 units of "/p/secret.txt".
  EXPECT_EQ(index.ProtectedName(Key(1, 1), small), 0u);
  // Renamed inside the covered place: the new name; full: refused; removed: gone.
  ASSERT_TRUE(index.Add(Key(1, 1), "/p/renamed.txt", 6));
  ASSERT_TRUE(index.Add(Key(1, 2), "/p/b", 0));
  // With capacity 2, the two distinct keys fill the index and a third is refused.
  EXPECT_FALSE(index.Add(Key(1, 3), "/p/c", 0));
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(index.Find(Key(1, 1))->name, "/p/renamed.txt");
  EXPECT_TRUE(index.Remove(Key(1, 1)));
  EXPECT_FALSE(index.Remove(Key(1, 1)));
  // Only "/p/b" remains and the predicate refuses it, so one entry goes and the index is empty.
  EXPECT_EQ(index.RemoveUnless([](const std::string& name) { return name != "/p/b"; }), 1u);
  EXPECT_EQ(index.size(), 0u);
}

}  // namespace
}  // namespace tolvan
