/*
 * Tests the shared rule edits on a rule built in a fresh CWorkspace document: separator choice,
 * folder patterns and adding values without duplicates.
 */
#include "plugins/skeleton/rule_paths.h"

#include <gtest/gtest.h>

#include "common/workspace.h"

namespace tolvan::plugin {
namespace {

TEST(RulePathsTest, WithSeparatorByTheFirstCharacter) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"/a", "/a/"}, {"/a/", "/a/"}, {"/a\\", "/a\\"}, {"C:\\x", "C:\\x\\"},
               {"x", "x\\"},  {"", ""},       {"/", "/"}};
  for (const Case& c : cases) EXPECT_EQ(WithSeparator(c.in), c.out) << c.in;
}

TEST(RulePathsTest, EveryProtectedPathBecomesAFolderPattern) {
  CWorkspace doc;
  CProtectRule rule(doc.GetAccess("ProtectRule"));
  GetRuleList(rule, layout::kProtectPathList).Add("/srv/a");
  GetRuleList(rule, layout::kProtectPathList).Add("/srv/b/");
  GetRuleList(rule, layout::kProtectPathList).Add("/srv/c/*");
  GetRuleList(rule, layout::kProtectPathList).Add("D:\\Mail");
  // The empty element becomes "\*", never a bare "*".
  GetRuleList(rule, layout::kProtectPathList).Add("");
  MakeProtectedPathsFolderPatterns(rule);
  EXPECT_EQ(GetRuleListItems(rule, layout::kProtectPathList),
            (std::vector<std::string>{"/srv/a/*", "/srv/b/*", "/srv/c/*/*", "D:\\Mail\\*", "\\*"}));
}

TEST(RulePathsTest, AddsEachValueOnceWithoutRegardToCase) {
  CWorkspace doc;
  CProtectRule rule(doc.GetAccess("ProtectRule"));
  GetRuleList(rule, layout::kAcceptProgramList).Add("/usr/bin/Firefox");
  // "/usr/bin/firefox" matches "Firefox" regardless of case and is skipped. "/USR/BIN/CHROMIUM"
  // matches the "/usr/bin/chromium" added just before it, so the first spelling is the one kept.
  AddToRuleList(rule, layout::kAcceptProgramList,
                {"/usr/bin/firefox", "/usr/bin/chromium", "/USR/BIN/CHROMIUM"});
  EXPECT_EQ(GetRuleListItems(rule, layout::kAcceptProgramList),
            (std::vector<std::string>{"/usr/bin/Firefox", "/usr/bin/chromium"}));
}

}  // namespace
}  // namespace tolvan::plugin
