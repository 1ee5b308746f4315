/*
 * Exercises RuleTable and RuleSnapshot through the fixture builders, loading records with Load so
 * the walk meets them in vector order. Tests cover FindRecord results, MayCover answers, snapshot
 * isolation and Add's limits, and two randomized tests check FindRecord against PlainWalk and
 * MayCover's false answers against real walks.
 */
#include "driver/core/rule_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "driver/core/record_fixtures.h"

namespace tolvan {
namespace {

using fixtures::AccessRecord;
using fixtures::PathRecord;
using fixtures::PidRecord;
using fixtures::PlainWalk;
using fixtures::Record;
using fixtures::Request;

// Loads `records` so that the walk meets them in this order (uploaded last to first).
std::shared_ptr<const RuleSnapshot> Load(RuleTable& table,
                                         const std::vector<DriverRuleRecord>& records) {
  // Clear publishes the empty table and restarts staging first, so a reused table never mixes in
  // records of an earlier Load.
  table.Clear();
  // Add inserts at the head, so adding from the last element back leaves records[0] first in walk
  // order; each Add is expected to succeed.
  for (size_t k = records.size(); k-- > 0;) EXPECT_EQ(table.Add(records[k]), kStatusSuccess);
  table.Publish();
  return table.Current();
}

RuleSnapshot::Found Walk(const std::vector<DriverRuleRecord>& records,
                         const ScanRequest& request, uint64_t start = 0) {
  RuleTable table;
  return Load(table, records)->FindRecord(request, start);
}

TEST(RuleTableTest, CompareTypes) {
  struct Case {
    const char* what;
    DriverRuleRecord record;
    bool holds;
  };
  // One request serves every case: pid 42, write access, and a lower-case path that the upper-case
  // patterns below match.
  const ScanRequest request = Request(u"/home/u/secret/a.doc", 42, AccessWrite);
  // Each record blocks when its comparison holds and allows otherwise, so the operation alone
  // tells the outcome; the empty pattern and the unknown type 0x15 never hold.
  const Case cases[] = {
      {"always", Record(1000, CompareAlways, OpBlock, OpAllow), true},
      {"pid listed", PidRecord(1000, {7, 42}, OpBlock, OpAllow), true},
      {"pid not listed", PidRecord(1000, {7, 8}, OpBlock, OpAllow), false},
      {"no pids", PidRecord(1000, {}, OpBlock, OpAllow), false},
      {"path", PathRecord(1000, u"/HOME/*/SECRET/*", OpBlock, OpAllow), true},
      {"other path", PathRecord(1000, u"/HOME/*/PUBLIC/*", OpBlock, OpAllow), false},
      {"lower-case pattern", PathRecord(1000, u"/home/*", OpBlock, OpAllow), false},
      {"empty pattern", PathRecord(1000, u"", OpBlock, OpAllow), false},
      {"write access", AccessRecord(1000, AccessWrite, OpBlock, OpAllow), true},
      {"execute access", AccessRecord(1000, AccessExecute, OpBlock, OpAllow), false},
      {"unknown type", Record(1000, 0x15, OpBlock, OpAllow), false},
  };
  for (const Case& c : cases) {
    const RuleSnapshot::Found found = Walk({c.record}, request);
    EXPECT_EQ(found.operation, c.holds ? OpBlock : OpAllow) << c.what;
    // Either way the single record ends the walk, so its group 1000 is reported.
    EXPECT_EQ(found.group, 1000u) << c.what;
  }
  // A pid list of more than 16 never reaches the table.
  RuleTable table;
  DriverRuleRecord too_many = PidRecord(1000, {1}, OpBlock);
  // The builder caps pid_count, so it is raised by hand past the cap to reach Add's check.
  too_many.pid_count = 17;
  EXPECT_EQ(table.Add(too_many), kStatusUnsuccessful);
}

TEST(RuleTableTest, SkipStatesFollowThePreviousRecord) {
  const ScanRequest request = Request(u"/data/a.txt");
  const DriverRuleRecord match = PathRecord(1000, u"/DATA/*", OpNext);
  const DriverRuleRecord miss = PathRecord(1000, u"/OTHER/*", OpNext);
  const DriverRuleRecord registry_only = Record(1000, CompareAlways, OpNext, OpNext, 0, EventRegistry);
  const DriverRuleRecord skipped = Record(1000, CompareAlways, OpNext, OpNext, SkipIfPreviousMatched);
  struct Case {
    const char* what;
    std::vector<DriverRuleRecord> before;
    uint32_t skip;
    bool evaluated;
  };
  const Case cases[] = {
      {"start is unmatched", {}, SkipIfPreviousUnmatched, false},
      {"start is not matched", {}, SkipIfPreviousMatched, true},
      {"after a match", {match}, SkipIfPreviousMatched, false},
      {"after a miss", {miss}, SkipIfPreviousUnmatched, false},
      {"after a miss, skip-if-matched", {miss}, SkipIfPreviousMatched, true},
      {"after a skip", {match, skipped}, SkipIfPreviousSkipped, false},
      {"after a skip, 5", {match, skipped}, SkipIfPreviousMatched | SkipIfPreviousSkipped, false},
      {"after a miss, 5", {miss}, SkipIfPreviousMatched | SkipIfPreviousSkipped, true},
      {"other event types leave the state", {match, registry_only}, SkipIfPreviousMatched, false},
      {"skipped by group", {PathRecord(1000, u"/DATA/*", OpSkipGroup), Record(1000, CompareAlways, OpNext)},
       SkipIfPreviousSkipped, false},
  };
  for (const Case& c : cases) {
    std::vector<DriverRuleRecord> records = c.before;
    records.push_back(Record(2000, CompareAlways, OpBlock, OpBlock, c.skip));
    const RuleSnapshot::Found found = Walk(records, request);
    EXPECT_EQ(found.operation, c.evaluated ? OpBlock : RuleSnapshot::kNoOperation) << c.what;
  }
}

TEST(RuleTableTest, SkipGroupResumesAtTheNextGroup) {
  // Two rules the way the service builds them, then the closing record.
  const std::vector<DriverRuleRecord> records = {
      PidRecord(0, {1}, OpAllow),
      AccessRecord(1000, AccessWrite, OpNext, OpSkipGroup),
      PathRecord(1000, u"/SECRET/*", OpNext, OpNext),
      PathRecord(1000, u"/PRIVATE/*", OpNext, OpSkipGroup, 5),
      PathRecord(1000, u"*.TMP", OpSkipGroup, OpNext),
      Record(1000, CompareAlways, OpAsk, OpAsk),
      PathRecord(1001, u"*.DOC", OpNext, OpSkipGroup),
      Record(1001, CompareAlways, OpAskOrBlock, OpAskOrBlock),
      Record(0xFFFFFFFF, CompareAlways, OpAllow, OpAllow, 0, 0),
  };
  struct Case {
    const char* what;
    ScanRequest request;
    uint64_t start;
    uint32_t operation;
    uint32_t group;
  };
  const Case cases[] = {
      {"the service itself", Request(u"/secret/a", 1), 0, OpAllow, 0},
      {"first path", Request(u"/secret/a"), 0, OpAsk, 1000},
      {"second path", Request(u"/private/a"), 0, OpAsk, 1000},
      {"excluded", Request(u"/secret/a.tmp"), 0, OpAllow, 0xFFFFFFFF},
      {"read only leaves group 1000", Request(u"/secret/a.doc", 5, 0), 0, OpAskOrBlock, 1001},
      {"next group after 1000", Request(u"/secret/a.doc"), 1001, OpAskOrBlock, 1001},
      {"nothing covers", Request(u"/usr/lib/x"), 0, OpAllow, 0xFFFFFFFF},
      {"past the last group", Request(u"/secret/a"), 0x100000000ull, RuleSnapshot::kNoOperation,
       0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    const RuleSnapshot::Found found = Walk(records, c.request, c.start);
    EXPECT_EQ(found.operation, c.operation) << c.what;
    EXPECT_EQ(found.group, c.group) << c.what;
  }
}

TEST(RuleTableTest, SkipGroupAfterTheLastGroupEndsTheWalk) {
  // 0xFFFFFFFF + 1 must not wrap to group 0 and bring the first records back.
  const std::vector<DriverRuleRecord> records = {
      Record(0xFFFFFFFF, CompareAlways, OpSkipGroup),
      Record(0, CompareAlways, OpBlock),
  };
  EXPECT_EQ(Walk(records, Request(u"/a")).operation, RuleSnapshot::kNoOperation);
}

// Random tables and requests drawn from small fixed pools with the fixed seed 11, so any failing
// round reproduces.
struct RandomTables {
  std::mt19937 random{11};
  const std::vector<std::u16string> patterns = {u"/A/*", u"*.B", u"/A/?", u"*", u"<.B", u"/A/B", u"/C*"};
  const std::vector<std::u16string> paths = {u"/a/x", u"/a/x.b", u"/c/b", u"/a/b", u"x"};
  template <typename T>
  T Pick(const std::vector<T>& from) { return from[random() % from.size()]; }

  std::vector<DriverRuleRecord> Table() {
    const std::vector<uint32_t> groups = {0, 1000, 1001, 1002, 0xFFFFFFFF};
    const std::vector<uint32_t> compares = {CompareAlways, CompareProcessId, ComparePath,
                                            ComparePath, CompareAccess, 9};
    // The value 4 is neither an ending operation nor the group skip, so the walk moves on past it;
    // repeated entries weight the draw.
    const std::vector<uint32_t> ops = {OpAllow, OpBlock, OpAsk, OpAskOrBlock, OpSkipGroup,
                                       OpSkipGroup, OpNext, OpNext, OpNext, 4};
    std::vector<DriverRuleRecord> records(random() % 40);
    uint32_t group_index = 0;
    for (DriverRuleRecord& r : records) {
      // The group changes on about one record in four, giving runs of one group that can also step
      // back down.
      if (random() % 4 == 0) group_index = random() % groups.size();  // mostly ascending runs
      // Skip conditions 0 to 7 cover every bit mix; support_event 0 to 3 includes 0, seen by every
      // event type.
      r = Record(groups[group_index], Pick(compares), Pick(ops), Pick(ops), random() % 8,
                 random() % 4);
      const std::u16string pattern = Pick(patterns);
      r.path_length = static_cast<uint16_t>(pattern.size());
      std::copy(pattern.begin(), pattern.end(), r.path);
      // pid_count 0 to 2 over pids 1 and 2, so requests with pid 3 never match a pid record.
      r.pid_count = random() % 3;
      r.pid[0] = 1;
      r.pid[1] = 2;
      r.flag = random() % 4;
    }
    return records;
  }
  ScanRequest Request() {
    // Pids 1 to 3, access 0 to 3 and event types 1 to 3; type 3 has no visible_before slot,
    // exercising FindRecord's step-by-step path after a group skip.
    return fixtures::Request(Pick(paths), 1 + random() % 3, random() % 4, 1 + random() % 3);
  }
};

TEST(RuleTableTest, FastWalkAgreesWithThePlainWalk) {
  RandomTables tables;
  RuleTable table;
  for (int round = 0; round < 1000; ++round) {
    const std::vector<DriverRuleRecord> records = tables.Table();
    const auto snapshot = Load(table, records);
    for (int k = 0; k < 10; ++k) {
      const ScanRequest request = tables.Request();
      // Half the requests start at group 0; the rest start inside, between or past the groups, one
      // past 0xFFFFFFFF.
      const uint64_t start = k < 5 ? 0 : tables.Pick<uint64_t>({0, 1000, 1001, 1003, 0x100000000});
      const auto fast = snapshot->FindRecord(request, start);
      const auto plain = PlainWalk(*snapshot, request, start);
      ASSERT_EQ(fast.operation, plain.operation) << "round " << round;
      ASSERT_EQ(fast.group, plain.group) << "round " << round;
    }
  }
}

TEST(RuleTableTest, UncoveredPathsAreAllowedWhateverTheProcess) {
  RandomTables tables;
  RuleTable table;
  int uncovered = 0;
  for (int round = 0; round < 1000; ++round) {
    const std::vector<DriverRuleRecord> records = tables.Table();
    const auto snapshot = Load(table, records);
    for (const std::u16string& path : tables.paths) {
      for (uint32_t event_type : {EventFile, EventRegistry}) {
        if (snapshot->MayCover(path, event_type)) continue;
        ++uncovered;
        for (uint32_t pid : {1u, 2u, 3u}) {
          for (uint32_t access = 0; access < 4; ++access) {
            const auto found = PlainWalk(*snapshot, Request(path, pid, access, event_type), 0);
            // Anything above OpAskOrBlock, kNoOperation included, means no record blocked or
            // asked.
            ASSERT_TRUE(found.operation == OpAllow || found.operation > OpAskOrBlock)
                << "round " << round << " path " << ToUtf8(path);
          }
        }
      }
    }
  }
  EXPECT_GT(uncovered, 300);  // the check is not vacuous
}

TEST(RuleTableTest, ServiceShapedTableCoversOnlyProtectedPaths) {
  RuleTable table;
  const auto snapshot = Load(table, {
      PidRecord(0, {77, 0, 4}, OpAllow),
      AccessRecord(1000, AccessWrite, OpNext, OpSkipGroup),
      PathRecord(1000, u"/HOME/*/SECRET/*", OpNext, OpSkipGroup),
      PathRecord(1000, u"*.TMP", OpSkipGroup, OpNext),
      Record(1000, CompareAlways, OpAsk, OpAsk),
      Record(0xFFFFFFFF, CompareAlways, OpAllow, OpAllow, 0, 0),
  });
  EXPECT_TRUE(snapshot->MayCover(u"/home/u/secret/a", EventFile));
  EXPECT_TRUE(snapshot->MayCover(u"/home/u/secret/a.tmp", EventFile));  // conservative
  // No pattern matches, and unmatched, every branch ends in allow: a failed write check or the
  // failed secret pattern skips to the closing allow.
  EXPECT_FALSE(snapshot->MayCover(u"/usr/lib/libc.so", EventFile));
  // Every record but the closing allow serves file requests only, so a registry request meets
  // nothing but allow.
  EXPECT_FALSE(snapshot->MayCover(u"/home/u/secret/a", EventRegistry));
  // A rule that blocks everything covers every path.
  const auto blocking = Load(table, {Record(1000, CompareAlways, OpBlock)});
  // An always record that blocks makes the unmatched-path answer true, so no pattern is consulted.
  EXPECT_TRUE(blocking->MayCover(u"/usr/lib/libc.so", EventFile));
}

TEST(RuleTableTest, WalksSeeWholeSnapshotsOnly) {
  RuleTable table;
  const auto empty = table.Current();
  EXPECT_EQ(empty->size(), 0u);
  ASSERT_EQ(table.Add(Record(1000, CompareAlways, OpBlock)), kStatusSuccess);
  EXPECT_EQ(table.Current()->size(), 0u);  // staged, not yet in force
  table.Publish();
  const auto first = table.Current();
  EXPECT_EQ(first->size(), 1u);
  EXPECT_GT(first->generation(), empty->generation());
  // Clear publishes at once: the block record is out of force without a Publish.
  table.Clear();
  EXPECT_EQ(table.Current()->size(), 0u);
  ASSERT_EQ(table.Add(Record(2000, CompareAlways, OpAllow)), kStatusSuccess);
  ASSERT_EQ(table.Add(Record(3000, CompareAlways, OpAllow)), kStatusSuccess);
  table.Publish();
  // The old snapshot still walks its own table.
  EXPECT_EQ(first->FindRecord(Request(u"/a"), 0).operation, OpBlock);
  EXPECT_EQ(first->record(0).group_id, 1000u);
  const auto second = table.Current();
  EXPECT_EQ(second->record(0).group_id, 3000u);  // inserted at the head
  EXPECT_EQ(second->record(1).group_id, 2000u);
}

TEST(RuleTableTest, HoldsAtMost1024Records) {
  RuleTable table;
  for (uint32_t k = 0; k < kMaxRuleRecords; ++k) {
    ASSERT_EQ(table.Add(Record(1000, CompareAlways, OpNext)), kStatusSuccess);
  }
  // The 1025th Add is refused and the staged count stays at kMaxRuleRecords.
  EXPECT_EQ(table.Add(Record(1000, CompareAlways, OpNext)), kStatusUnsuccessful);
  EXPECT_EQ(table.staged_size(), kMaxRuleRecords);
  DriverRuleRecord bad = Record(1000, CompareAlways, OpNext);
  // CheckRuleRecord refuses this size field; the Clear before Add keeps a full table from being
  // the reason.
  bad.size = 2160;
  table.Clear();
  EXPECT_EQ(table.Add(bad), kStatusUnsuccessful);
  bad = PathRecord(1000, u"A", OpNext);
  bad.path_length = 1025;
  EXPECT_EQ(table.Add(bad), kStatusUnsuccessful);
  EXPECT_EQ(table.staged_size(), 0u);
}

}  // namespace
}  // namespace tolvan
