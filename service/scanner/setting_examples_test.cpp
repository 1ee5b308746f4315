// The example settings of docs/examples/ are what administrators copy: each must pass the
// setting checker without a finding, and its rule, built into filter records and walked as
// the filter walks them, must concern exactly the accesses its comment promises.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/rule_manager_base.h"
#include "common/setting_checker.h"
#include "common/utf16.h"
#include "driver/core/record_fixtures.h"
#include "driver/core/rule_table.h"
#include "platform/atomic_file.h"
#include "service/scanner/driver_rule_builder.h"
#include "service/scanner/driver_rule_test_fakes.h"
#include "service/scanner/scanner_start_setting.h"

namespace tolvan {
namespace {

// The folder is built from the TOLVAN_SOURCE_DIR macro, so the test reads the examples in the
// source tree as they are checked in.
std::filesystem::path ExamplesFolder() {
  return std::filesystem::path(TOLVAN_SOURCE_DIR) / "docs" / "examples";
}

// ReadWholeFile is given a limit of 1 << 20 bytes (1 MiB). EXPECT_EQ rather than ASSERT_EQ means a
// failed read records the failure and still returns `text` as it stands, so the checker and
// loading steps run on it.
std::string ReadExample(const std::string& name) {
  std::string text, error;
  EXPECT_EQ(platform::ReadWholeFile((ExamplesFolder() / name).string(), 1 << 20, &text, &error), 0)
      << error;
  return text;
}

// One access to try against the rule table built from an example. With `concerns_rule` set, the
// walk must end in OpAsk for group 1000. Otherwise it must find no operation.
struct Access {
  std::string path;     // as the filter reports it
  uint32_t access;      // AccessWrite, AccessExecute or 0 (read)
  bool concerns_rule;   // the walk ends asking the service about group 1000
};

struct ExampleCase {
  const char* file;
  uint32_t event;
  std::vector<Access> accesses;
};

// The paths test edges of each example. "/srv/payroll-old" shares the prefix "/srv/payroll" but
// must not match. A read of "/srv/shared/notes.txt" and a lock file written there are not
// concerned. Under the registry key, only the Server value is concerned, and only under
// \REGISTRY\MACHINE.
std::vector<ExampleCase> Cases() {
  return {
      {"only-one-program.xml", EventFile,
       {{"/srv/payroll/2026/march.ods", 0, true},
        {"/srv/payroll/march.ods", AccessWrite, true},
        {"/srv/payroll/tool", AccessExecute, true},
        {"/srv/payroll-old/march.ods", 0, false},
        {"/srv/other/march.ods", AccessWrite, false}}},
      {"ask-on-write.xml", EventFile,
       {{"/srv/shared/notes.txt", AccessWrite, true},
        {"/srv/shared/deep/notes.txt", AccessWrite, true},
        {"/srv/shared/notes.txt", 0, false},
        {"/srv/shared/.~lock.notes.odt#", AccessWrite, false},
        {"/srv/elsewhere/notes.txt", AccessWrite, false}}},
      {"registry-value.xml", EventRegistry,
       {{"\\REGISTRY\\MACHINE\\SOFTWARE\\Orvantis\\Demo\\Server", AccessWrite, true},
        {"\\REGISTRY\\MACHINE\\SOFTWARE\\Orvantis\\Demo\\Port", AccessWrite, false},
        {"\\REGISTRY\\USER\\1000\\SOFTWARE\\Orvantis\\Demo\\Server", AccessWrite, false}}},
  };
}

// Together the loop and the count tie the folder to the list. An .xml file without a case fails
// inside the loop, and a case whose file is gone leaves `files` short of Cases().size(). Only the
// file name is compared, not the folder.
TEST(SettingExamplesTest, EveryExampleIsCoveredHere) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ExamplesFolder())) {
    if (entry.path().extension() != ".xml") continue;
    ++files;
    bool covered = false;
    for (const ExampleCase& c : Cases()) covered |= entry.path().filename() == c.file;
    EXPECT_TRUE(covered) << entry.path() << " has no case in this test";
  }
  EXPECT_EQ(files, Cases().size());
}

// Each example is first checked as text: every finding is reported and the exit code must be
// kCheckClean. It is then loaded and read as a start setting, which must hold exactly one rule.
TEST(SettingExamplesTest, ExamplesPassTheCheckerAndProtectWhatTheySay) {
  for (const ExampleCase& c : Cases()) {
    SCOPED_TRACE(c.file);
    std::string text = ReadExample(c.file);
    SettingCheckResult check = CheckSettingText(text);
    for (const SettingFinding& finding : check.findings)
      ADD_FAILURE() << FormatSettingFinding(c.file, finding);
    EXPECT_EQ(check.ExitCode(), kCheckClean);

    CRuleManagerBase rules;
    ASSERT_EQ(rules.GetDocument().LoadUtf8Text(text), 0) << rules.GetDocument().GetLastError();
    ScannerStartSetting setting = ReadScannerStartSetting(rules);
    ASSERT_EQ(setting.rules.size(), 1u);

    testing::FakePathForm paths;
    CScannerDriverRuleBuilder builder(&paths);
    CScannerDriverRuleOneRuleArray records;
    // Group 1000 here is the group that the `concerns_rule` accesses expect in `found.group`.
    ASSERT_EQ(builder.Build(1000, setting.rules[0], &records, setting.global_unload_protect), 0);
    RuleTable table;
    // `k-- > 0` counts down without going below zero. For three records, k takes 2, 1 and 0, so
    // the records are added last first.
    for (size_t k = records.size(); k-- > 0;) {
      DriverRuleRecord record;
      ASSERT_EQ(ToDriverRecord(records[k], &record), 0);
      ASSERT_EQ(table.Add(record), kStatusSuccess);
    }
    table.Publish();
    for (const Access& access : c.accesses) {
      SCOPED_TRACE(access.path);
      ScanRequest request = fixtures::Request(ToUtf16(access.path), 1234, access.access, c.event);
      // The second argument 0 is passed as the test has it. The checks below read only the
      // operation and the group from the result.
      RuleSnapshot::Found found = table.Current()->FindRecord(request, 0);
      if (access.concerns_rule) {
        EXPECT_EQ(found.operation, uint32_t{OpAsk});
        EXPECT_EQ(found.group, 1000u);
      } else {
        // kNoOperation means the walk found no record concerning this access, so the service is
        // never asked.
        EXPECT_EQ(found.operation, RuleSnapshot::kNoOperation);
      }
    }
  }
}

}  // namespace
}  // namespace tolvan
