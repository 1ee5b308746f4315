/*
 * Runs UpdateDriverRules against the fake command port and path form, then checks four things: the
 * commands it sends and their order, the table the filter would hold afterwards, the reports of
 * overlong patterns, and how each failing command ends the start. Each test builds a
 * DriverRuleUpdate and passes it through Run. It then reads port_.sent back either as a list of
 * codes or replayed into a table.
 */
#include "service/scanner/driver_rule_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/utf16.h"
#include "driver/core/record_fixtures.h"
#include "driver/core/rule_table.h"
#include "service/scanner/driver_rule_test_fakes.h"
#include "service/scanner/scanner_exception.h"

namespace tolvan {
namespace {

// A rule with one protected path and every other field at its default, so it has no name.
DriverRuleSource Protect(std::string path) {
  DriverRuleSource rule;
  rule.protect_paths = {std::move(path)};
  return rule;
}

class DriverRuleUpdateTest : public ::testing::Test {
 protected:
  // The filter's table after the upload: it puts every added record in front.
  std::vector<DriverRuleRecord> FilterTable() const {
    // Replays the sent commands as the filter would: clearing or staging empties the table, and
    // each AddRule goes to the head, so table[0] is the last record sent; records sent as A, B, C
    // read back as C, B, A.
    std::vector<DriverRuleRecord> table;
    for (const DriverCommand& command : port_.sent) {
      if (command.code == CmdClearRules || command.code == CmdStageRules) table.clear();
      if (command.code == CmdAddRule) table.insert(table.begin(), command.record);
    }
    return table;
  }

  // Returns the exception text, or an empty string when the upload succeeds; an exception from
  // another module is flagged by the EXPECT, but its text is still returned.
  std::string Run(const DriverRuleUpdate& update) {
    CScannerDriverRuleConfig config(&port_);
    CScannerDriverRuleBuilder builder(&paths_);
    try {
      UpdateDriverRules(config, builder, update, &rule_errors_);
    } catch (const CScannerException& e) {
      EXPECT_EQ(e.module(), kModuleScanner);
      return e.what();
    }
    return {};
  }

  testing::FakeCommandPort port_;
  testing::FakePathForm paths_;
  std::vector<std::string> rule_errors_;
};

TEST_F(DriverRuleUpdateTest, UploadsBuiltinsRulesAndClosingInTableOrder) {
  DriverRuleUpdate update;
  update.global_unload_protect = true;
  update.own_pid = 4321;
  DriverRuleSource empty_rule;  // protects nothing: group 1001 stays unused
  update.rules = {Protect("/srv/a/*"), empty_rule, Protect("/srv/c/*")};
  ASSERT_EQ(Run(update), "");

  const std::vector<uint32_t> codes = port_.Codes();
  ASSERT_GE(codes.size(), 5u);
  // UnloadProtectOn comes first because global_unload_protect is set; the version check follows
  // before anything is staged.
  EXPECT_EQ(codes[0], CmdUnloadProtectOn);
  EXPECT_EQ(codes[1], CmdGetVersion);
  // Staged beside the table in force, which decides until the final EnableScan swaps them.
  EXPECT_EQ(codes[2], CmdStageRules);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), CmdDisableScan), 0);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), CmdClearRules), 0);
  EXPECT_EQ(codes.back(), CmdEnableScan);

  const std::vector<DriverRuleRecord> table = FilterTable();
  // Six records: the built-in pid record, two each for groups 1000 and 1002, and the closing
  // record. The empty rule adds none, so 1001 never appears.
  ASSERT_EQ(table.size(), 6u);
  EXPECT_EQ(table[0].compare_type, CompareProcessId);
  EXPECT_EQ(table[0].group_id, 0u);
  // The service's pid and 0 share one record, so both pass untouched.
  ASSERT_EQ(table[0].pid_count, 2u);
  EXPECT_EQ(table[0].pid[0], 4321u);
  EXPECT_EQ(table[0].pid[1], 0u);
  EXPECT_EQ(table[0].match_operation, OpAllow);
  EXPECT_EQ(table[1].group_id, 1000u);
  EXPECT_EQ(ToUtf8(PathOf(table[1])), "/SRV/A/*");
  EXPECT_EQ(table[2].group_id, 1000u);
  EXPECT_EQ(table[3].group_id, 1002u);
  EXPECT_EQ(ToUtf8(PathOf(table[3])), "/SRV/C/*");
  EXPECT_EQ(table[4].group_id, 1002u);
  EXPECT_EQ(table[5].group_id, kClosingGroup);
  EXPECT_EQ(table[5].compare_type, CompareAlways);
  EXPECT_EQ(table[5].match_operation, OpAllow);
  for (const DriverRuleRecord& record : table) {
    EXPECT_EQ(record.size, kDriverRuleRecordSize);
    // Nothing for named streams or volume folders on this platform.
    EXPECT_EQ(ToUtf8(PathOf(record)).find(':'), std::string::npos);
  }
  EXPECT_TRUE(rule_errors_.empty());
}

TEST_F(DriverRuleUpdateTest, RuleWhoseOnlyPatternIsOverlongIsReportedAndLeftOut) {
  DriverRuleUpdate update;
  DriverRuleSource registry;
  registry.name = "レジストリ";
  registry.event_type = "RegistryAccess";
  // Fits as written, but not once "HKLM\" becomes "\REGISTRY\MACHINE\".
  registry.protect_paths = {"HKLM\\" + std::string(kMaxPatternBytes - 8, 'k')};
  // As written the pattern is kMaxPatternBytes - 3 bytes; "HKLM\" (5 bytes) becomes
  // "\REGISTRY\MACHINE\" (18 bytes), adding 13, so the driver form is kMaxPatternBytes + 10 and
  // the rule's only pattern is dropped.
  update.rules = {registry, Protect("/b/*")};
  ASSERT_EQ(Run(update), "");
  ASSERT_EQ(rule_errors_.size(), 1u);
  // The rule built nothing, so the report opens with the rule-off text rather than the dropped
  // text.
  EXPECT_EQ(rule_errors_[0].find(kTextPatternTooLongRuleOff), 0u) << rule_errors_[0];
  EXPECT_NE(rule_errors_[0].find("\"レジストリ\""), std::string::npos) << rule_errors_[0];
  const std::vector<DriverRuleRecord> table = FilterTable();
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[1].group_id, 1001u);
}

TEST_F(DriverRuleUpdateTest, RuleWithAnOverlongExclusionStillBlocks) {
  DriverRuleUpdate update;
  update.global_unload_protect = true;
  DriverRuleSource rule = Protect("/srv/a/*");
  rule.name = "書類";
  rule.unload_protect = true;  // blocks in the filter itself when no service answers
  // The second exclusion is "/srv/a/" plus kMaxPatternBytes bytes, already over the limit as
  // written; the first one still fits.
  rule.exclusion_paths = {"/srv/a/tmp/*", "/srv/a/" + std::string(kMaxPatternBytes, 'x')};
  update.rules = {rule};
  ASSERT_EQ(Run(update), "");
  // Reported once, with the rule's name and the pattern it lost.
  ASSERT_EQ(rule_errors_.size(), 1u);
  EXPECT_EQ(rule_errors_[0].find(kTextPatternTooLongDropped), 0u) << rule_errors_[0];
  EXPECT_NE(rule_errors_[0].find("\"書類\""), std::string::npos) << rule_errors_[0];
  // A long pattern appears only as its first 64 bytes, which here begin "/srv/a/xxxx".
  EXPECT_NE(rule_errors_[0].find("/srv/a/xxxx"), std::string::npos) << rule_errors_[0];

  RuleTable table;
  const std::vector<DriverRuleRecord> records = FilterTable();
  // Each record goes in at the head, as the filter takes them.
  for (auto it = records.rbegin(); it != records.rend(); ++it) table.Add(*it);
  table.Publish();
  auto decide = [&](std::u16string_view path) {
    // own_pid is 0 in this update, so pid 4321 is not let through by the built-in record and
    // reaches the rule.
    ScanRequest request = fixtures::Request(path, 4321);
    return table.Current()->FindRecord(request, 0);
  };
  RuleSnapshot::Found found = decide(u"/srv/a/plan.txt");
  // Losing one exclusion did not turn the rule off: it still decides for its own paths.
  EXPECT_EQ(found.operation, OpAskOrBlock);
  EXPECT_EQ(found.group, 1000u);
  EXPECT_EQ(decide(u"/srv/a/tmp/x").operation, OpAllow) << "the other exclusion still holds";
}

TEST_F(DriverRuleUpdateTest, FailingCommandsEndTheStartWithScanningOff) {
  struct Case {
    const char* name;
    std::function<int(const DriverCommand&, DriverCommandAnswer*)> answer;
    size_t rules;
    const char* message_part;
    // Set where the failure comes after staging, so the last command must be the StageRules that
    // discards the staged part.
    bool clears_after_failure;
  };
  // Takes every command; each case wraps it and spoils one answer.
  auto take = [](const DriverCommand& c, DriverCommandAnswer* a) {
    a->returned_bytes = 4;
    a->result = c.code == CmdGetVersion ? kDriverVersion : kStatusSuccess;
    return 0;
  };
  // Counts AddRule commands within a case; the lambdas capture it by reference and the loop resets
  // it before each case.
  int added = 0;
  const Case cases[] = {
      {"other version",
       [&](const DriverCommand& c, DriverCommandAnswer* a) {
         take(c, a);
         // Any version other than kDriverVersion ends the start before anything is staged.
         if (c.code == CmdGetVersion) a->result = 0x120;
         return 0;
       },
       1, kTextDriverVersionMismatch, false},
      {"version without its 4 bytes",
       [&](const DriverCommand& c, DriverCommandAnswer* a) {
         take(c, a);
         // The result is right but no bytes come back, which still counts as a version mismatch.
         if (c.code == CmdGetVersion) a->returned_bytes = 0;
         return 0;
       },
       1, kTextDriverVersionMismatch, false},
      {"version not answered",
       [&](const DriverCommand& c, DriverCommandAnswer* a) {
         // Only the version command fails at the port itself (-1); every other command is taken.
         return c.code == CmdGetVersion ? -1 : take(c, a);
       },
       1, kTextDriverVersionMismatch, false},
      {"unload protection refused",
       [&](const DriverCommand& c, DriverCommandAnswer* a) {
         take(c, a);
         // These updates leave global_unload_protect false, so the first command is
         // UnloadProtectOff, and it is refused here.
         if (c.code == CmdUnloadProtectOff) a->result = kStatusAccessDenied;
         return 0;
       },
       1, "UnloadProtectOff (4001)", false},
      {"second record rejected",
       [&](const DriverCommand& c, DriverCommandAnswer* a) {
         take(c, a);
         // The first AddRule passes and the second is refused, so the upload fails partway through
         // the staged records.
         if (c.code == CmdAddRule && ++added == 2) a->result = kStatusInvalidParameter;
         return 0;
       },
       1, "AddRule (1200)", true},
      {"table too large", take, kMaxRuleRecords, "AddRule (1200): the rule table", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty command log and its own answer function.
    port_.sent.clear();
    port_.answer = c.answer;
    added = 0;
    DriverRuleUpdate update;
    for (size_t i = 0; i < c.rules; ++i) update.rules.push_back(Protect("/x/*"));
    const std::string message = Run(update);
    EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
    const std::vector<uint32_t> codes = port_.Codes();
    ASSERT_FALSE(codes.empty());
    // No failure may turn scanning on, whichever command failed.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), CmdEnableScan), 0);
    if (c.clears_after_failure) {
      EXPECT_EQ(codes.back(), CmdStageRules);  // the staged part goes, the old table stays
    }
  }
}

}  // namespace
}  // namespace tolvan
