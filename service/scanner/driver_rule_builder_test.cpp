/*
 * Tests the rule builder by comparing whole record chains: each case names a rule, the global
 * unload switch, and the exact records Build must emit, or none when Build must refuse the rule.
 * Expected records are written as compact rows and expanded into real records for comparison. A
 * fake path form supplies the conversions the expected patterns assume. Further tests check the
 * list of dropped overlong entries across successive builds, and the limits of the wire record's
 * pattern and process id fields.
 */
#include "service/scanner/driver_rule_builder.h"

#include <gtest/gtest.h>

#include "service/scanner/driver_rule_test_fakes.h"

namespace tolvan {
namespace {

// One record in a compact form for comparing chains: group, event, skip, compare,
// operand, match, unmatch.
struct R {
  // Both operands sit in the row: path for ComparePath records and flag for CompareAccess records,
  // with the unused one left empty or zero.
  uint32_t group, event, skip, compare;
  std::string path;
  uint32_t flag, match, unmatch;
};

// Fields not in the row (pids) keep their defaults, so expected records never carry process ids.
CScannerDriverRuleOneRule Make(const R& r) {
  CScannerDriverRuleOneRule record;
  record.group_id = r.group;
  record.support_event = r.event;
  record.skip_condition = r.skip;
  record.compare_type = r.compare;
  record.path = r.path;
  record.flag = r.flag;
  record.match_operation = r.match;
  record.unmatch_operation = r.unmatch;
  return record;
}

struct BuildCase {
  const char* name;
  DriverRuleSource rule;
  bool global_unload_protect;
  std::vector<R> expected;  // empty: Build gives -1
};

// Only the protect lists are set; every other setting keeps the DriverRuleSource default, a file
// rule that watches reads, so no access record is expected.
DriverRuleSource Rule(std::vector<std::string> paths, std::vector<std::string> files = {}) {
  DriverRuleSource rule;
  rule.protect_paths = std::move(paths);
  rule.protect_files = std::move(files);
  return rule;
}

std::vector<BuildCase> Cases() {
  std::vector<BuildCase> cases;
  const uint32_t g = 1000;
  {
    DriverRuleSource rule = Rule({"/srv/secret/*"});
    // With reads watched, every access passes on to the path chain; a single protected pattern
    // leaves the group when it does not match.
    cases.push_back({"read rule has no access record", rule, false,
                     {{g, 1, 0, ComparePath, "/SRV/SECRET/*", 0, OpNext, OpSkipGroup},
                      {g, 1, 0, CompareAlways, "", 0, OpAsk, OpAsk}}});
  }
  {
    DriverRuleSource rule = Rule({"/srv/secret/*"});
    rule.read_access = false;
    rule.write_access = true;
    // The access record comes first, and its flag holds only the write bit, so any other access
    // leaves the group before a path is compared.
    cases.push_back({"write only compares flag 1", rule, false,
                     {{g, 1, 0, CompareAccess, "", 1, OpNext, OpSkipGroup},
                      {g, 1, 0, ComparePath, "/SRV/SECRET/*", 0, OpNext, OpSkipGroup},
                      {g, 1, 0, CompareAlways, "", 0, OpAsk, OpAsk}}});
  }
  {
    DriverRuleSource rule = Rule({}, {"*.doc"});
    rule.read_access = false;
    rule.execute_access = true;
    cases.push_back({"execute only compares flag 2, file pattern upper-cased", rule, false,
                     {{g, 1, 0, CompareAccess, "", 2, OpNext, OpSkipGroup},
                      {g, 1, 0, ComparePath, "*.DOC", 0, OpNext, OpSkipGroup},
                      {g, 1, 0, CompareAlways, "", 0, OpAsk, OpAsk}}});
  }
  {
    // The Windows path is expected in the fake's device form. The second pattern carries the
    // builder's carry skip condition, shown as 5, and only it leaves the group on no match.
    DriverRuleSource rule = Rule({"C:\\Secret\\*", "/home/*/Secret/*"});
    rule.exclusion_files = {"*.tmp"};
    cases.push_back({"two paths and an excluded file", rule, false,
                     {{g, 1, 0, ComparePath, "\\DEVICE\\HARDDISKVOLUME1\\SECRET\\*", 0, OpNext, OpNext},
                      {g, 1, 5, ComparePath, "/HOME/*/SECRET/*", 0, OpNext, OpSkipGroup},
                      {g, 1, 0, ComparePath, "*.TMP", 0, OpSkipGroup, OpNext},
                      {g, 1, 0, CompareAlways, "", 0, OpAsk, OpAsk}}});
  }
  {
    DriverRuleSource rule = Rule({"/a/*", "/b/*", "/c/*"}, {"*.x"});
    rule.exclusion_paths = {"/a/tmp/*", "nowhere"};
    // The closing record becomes OpAskOrBlock only when both the rule's switch and the global
    // switch are set.
    rule.unload_protect = true;
    cases.push_back({"three paths, file chain, exclusions, unload protection", rule, true,
                     {{g, 1, 0, ComparePath, "/A/*", 0, OpNext, OpNext},
                      {g, 1, 5, ComparePath, "/B/*", 0, OpNext, OpNext},
                      {g, 1, 5, ComparePath, "/C/*", 0, OpNext, OpSkipGroup},
                      {g, 1, 0, ComparePath, "*.X", 0, OpNext, OpSkipGroup},
                      {g, 1, 0, ComparePath, "/A/TMP/*", 0, OpSkipGroup, OpNext},
                      {g, 1, 0, CompareAlways, "", 0, OpAskOrBlock, OpAskOrBlock}}});
  }
  {
    DriverRuleSource rule = Rule({"/a/*"});
    rule.unload_protect = true;
    cases.push_back({"rule unload protection without the global switch asks", rule, false,
                     {{g, 1, 0, ComparePath, "/A/*", 0, OpNext, OpSkipGroup},
                      {g, 1, 0, CompareAlways, "", 0, OpAsk, OpAsk}}});
  }
  {
    // HKCU is not converted, so that pattern vanishes and the chain holds two registry records
    // under event kind 2.
    DriverRuleSource rule = Rule({"HKLM\\SOFTWARE\\X", "HKU\\*\\Run\\*", "HKCU\\Nope"});
    rule.event_type = "RegistryAccess";
    rule.read_access = false;
    rule.write_access = true;
    cases.push_back({"registry patterns in the registry layer's form", rule, false,
                     {{g, 2, 0, CompareAccess, "", 1, OpNext, OpSkipGroup},
                      {g, 2, 0, ComparePath, "\\REGISTRY\\MACHINE\\SOFTWARE\\X", 0, OpNext, OpNext},
                      {g, 2, 5, ComparePath, "\\REGISTRY\\USER\\*\\RUN\\*", 0, OpNext, OpSkipGroup},
                      {g, 2, 0, CompareAlways, "", 0, OpAsk, OpAsk}}});
  }
  {
    DriverRuleSource rule = Rule({"/a/*"});
    rule.event_type = "registryaccess";  // exact comparison: anything else is files
    cases.push_back({"unknown event type is files", rule, false,
                     {{g, 1, 0, ComparePath, "/A/*", 0, OpNext, OpSkipGroup},
                      {g, 1, 0, CompareAlways, "", 0, OpAsk, OpAsk}}});
  }
  {
    DriverRuleSource rule = Rule({"/a/*"});
    rule.read_access = false;
    cases.push_back({"no access kind", rule, false, {}});
  }
  cases.push_back({"nothing protected", Rule({}), false, {}});
  cases.push_back({"paths that convert to nothing", Rule({"relative", "D:\\x"}), false, {}});
  {
    DriverRuleSource rule = Rule({"/a/*"});
    rule.exclusion_paths = {"relative"};
    // An exclusion list that converts to nothing, rather than only being too long, refuses the
    // whole rule.
    cases.push_back({"exclusion list that converts to nothing", rule, false, {}});
  }
  // A pattern too long for a record is left out alone; the rest of the rule stays.
  cases.push_back({"protected pattern longer than a record holds",
                   Rule({"/a/*", "/" + std::string(kMaxPatternBytes, 'x')}), false,
                   {{g, 1, 0, ComparePath, "/A/*", 0, OpNext, OpSkipGroup},
                    {g, 1, 0, CompareAlways, "", 0, OpAsk, OpAsk}}});
  {
    // "/a/" plus kMaxPatternBytes bytes is over the limit. Because the list's only entry is too
    // long, there are no exclusion records and no refusal.
    DriverRuleSource rule = Rule({"/a/*"});
    rule.exclusion_paths = {"/a/" + std::string(kMaxPatternBytes, 'x')};
    cases.push_back({"only exclusion longer than a record holds", rule, false,
                     {{g, 1, 0, ComparePath, "/A/*", 0, OpNext, OpSkipGroup},
                      {g, 1, 0, CompareAlways, "", 0, OpAsk, OpAsk}}});
  }
  {
    DriverRuleSource rule = Rule({"/a/*"});
    // File patterns are taken as written, so kMaxPatternBytes + 1 bytes is one too many; the other
    // exclusion stays.
    rule.exclusion_files = {"*.tmp", std::string(kMaxPatternBytes + 1, 'x')};
    cases.push_back({"one of two exclusions longer than a record holds", rule, false,
                     {{g, 1, 0, ComparePath, "/A/*", 0, OpNext, OpSkipGroup},
                      {g, 1, 0, ComparePath, "*.TMP", 0, OpSkipGroup, OpNext},
                      {g, 1, 0, CompareAlways, "", 0, OpAsk, OpAsk}}});
  }
  // A protect list emptied only by an overlong pattern still refuses the rule.
  cases.push_back({"the only protected pattern longer than a record holds",
                   Rule({"/" + std::string(kMaxPatternBytes, 'x')}), false, {}});
  return cases;
}

TEST(DriverRuleBuilder, BuildsTheChainOfEachRule) {
  testing::FakePathForm paths;
  CScannerDriverRuleBuilder builder(&paths);
  for (const BuildCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The output starts with a stale record, so each case also proves that Build empties it first,
    // on success and on refusal.
    CScannerDriverRuleOneRuleArray out = {Make({1, 1, 1, 1, "stale", 0, 0, 0})};
    const int result = builder.Build(1000, c.rule, &out, c.global_unload_protect);
    if (c.expected.empty()) {
      EXPECT_EQ(result, -1);
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(result, 0);
    ASSERT_EQ(out.size(), c.expected.size());
    for (size_t i = 0; i < out.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(out[i], Make(c.expected[i]));
    }
  }
}

// dropped() names entries as written, protect lists before exclusions, and every Build resets it.
TEST(DriverRuleBuilder, NamesTheOverlongPatternsItLeftOut) {
  testing::FakePathForm paths;
  CScannerDriverRuleBuilder builder(&paths);
  CScannerDriverRuleOneRuleArray out;
  const std::string long_path = "/" + std::string(2000, 'y');
  DriverRuleSource rule = Rule({"/a/*", long_path});
  rule.exclusion_files = {std::string(1500, 'z')};
  EXPECT_EQ(builder.Build(1000, rule, &out, false), 0);
  EXPECT_EQ(builder.dropped(), (std::vector<std::string>{long_path, std::string(1500, 'z')}));
  // A refused rule still reports the pattern it dropped.
  EXPECT_EQ(builder.Build(1000, Rule({long_path}), &out, false), -1);
  EXPECT_EQ(builder.dropped(), std::vector<std::string>{long_path});
  // Rule({}) is refused before any list is read, yet the earlier entries are gone.
  EXPECT_EQ(builder.Build(1000, Rule({}), &out, false), -1);
  EXPECT_TRUE(builder.dropped().empty());
}

// A pattern of exactly kMaxPathUnits ASCII bytes fills the field and arrives upper-cased. One byte
// more, or one process id over kMaxRecordPids, makes the conversion fail.
TEST(DriverRuleRecord, PatternOfTheFullFieldFitsAndOneMoreDoesNot) {
  CScannerDriverRuleOneRule rule;
  rule.compare_type = ComparePath;
  rule.path = std::string(kMaxPathUnits, 'a');
  DriverRuleRecord record;
  ASSERT_EQ(ToDriverRecord(rule, &record), 0);
  EXPECT_EQ(record.path_length, kMaxPathUnits);
  EXPECT_EQ(record.path[kMaxPathUnits - 1], u'A');
  rule.path.push_back('a');
  EXPECT_EQ(ToDriverRecord(rule, &record), -1);
  rule.path.pop_back();
  rule.pids.assign(kMaxRecordPids + 1, 7);
  EXPECT_EQ(ToDriverRecord(rule, &record), -1);
}

}  // namespace
}  // namespace tolvan
