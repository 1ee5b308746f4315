#include "service/scanner/runtime_rule_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "common/workspace.h"
#include "service/rules/rule_file_manager.h"

namespace tolvan {
namespace {

// The permanent-answer path of the access check manager, reduced to its two steps: the
// rule file first, then (only when that worked) the same core operation on the copy.
class TwoStepUpdater : public CRuleUpdater {
 public:
  TwoStepUpdater(CRuleFileManager& file, CScannerRuntimeRuleManager& copy)
      : file_(file), copy_(copy) {}
  int AddAcceptProgram(std::string_view rule, std::string_view program) override {
    return file_.AddAcceptProgram(rule, program) == 0 ? AddAcceptProgramCore(copy_, rule, program)
                                                      : -1;
  }
  int AddBlockProgram(std::string_view program) override {
    return file_.AddBlockProgram(program) == 0 ? AddBlockProgramCore(copy_, program) : -1;
  }
  int AddExclusionProgram(std::string_view program) override {
    return file_.AddExclusionProgram(program) == 0 ? AddExclusionProgramCore(copy_, program) : -1;
  }

 private:
  CRuleFileManager& file_;
  CScannerRuntimeRuleManager& copy_;
};

class RuntimeRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tolvan_runtime_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/Setting.xml";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  void WriteRules(CRuleFileManager& manager, std::initializer_list<const char*> names) {
    CWorkspace source;
    CWorkspaceListAccess rules(source.GetAccess("Setting"), "ProtectRule");
    for (const char* name : names) rules.AddItem().SetString("Name", name);
    ASSERT_EQ(manager.WriteSetting(source.GetAccess("Setting")), 0);
  }

  std::string dir_, file_;
};

TEST_F(RuntimeRulesTest, LoadTakesACopyFromTheFileAtEveryStart) {
  CRuleFileManager file(nullptr, file_);
  WriteRules(file, {"Docs", "Mail"});
  CScannerRuntimeRuleManager copy;
  std::string message;
  ASSERT_EQ(copy.Load(file, &message), 0);
  EXPECT_EQ(copy.GetRuleCount(), 2);
  EXPECT_EQ(copy.FindRule("Mail"), 1);

  // A hand edit of the file is taken in at the next start; the copy is its own document.
  CRuleFileManager editor(nullptr, file_);
  WriteRules(editor, {"Only"});
  EXPECT_EQ(copy.GetRuleCount(), 2);
  ASSERT_EQ(copy.Load(file, &message), 0);
  EXPECT_EQ(copy.GetRuleCount(), 1);
  EXPECT_EQ(copy.FindRule("Only"), 0);
}

TEST_F(RuntimeRulesTest, FailedLoadsNameTheirReason) {
  CRuleFileManager file(nullptr, file_);
  CScannerRuntimeRuleManager copy;
  std::string message;
  EXPECT_EQ(copy.Load(file, &message), -1);
  EXPECT_EQ(message, "設定のロードに失敗しました");

  WriteRules(file, {});
  EXPECT_EQ(copy.Load(file, &message), -1);
  EXPECT_EQ(message, "保護ルールが設定されていません");
}

TEST_F(RuntimeRulesTest, PermanentAnswersReachFileAndCopyOrNeither) {
  CRuleFileManager file(nullptr, file_);
  WriteRules(file, {"Docs"});
  CScannerRuntimeRuleManager copy;
  std::string message;
  ASSERT_EQ(copy.Load(file, &message), 0);
  TwoStepUpdater updater(file, copy);

  EXPECT_EQ(updater.AddAcceptProgram("Docs", "/usr/bin/edit"), 0);
  EXPECT_EQ(updater.AddAcceptProgram("Docs", "/USR/BIN/EDIT"), 0);
  EXPECT_EQ(updater.AddBlockProgram("/tmp/evil"), 0);
  EXPECT_EQ(updater.AddExclusionProgram("/usr/bin/backup"), 0);
  EXPECT_EQ(updater.AddAcceptProgram("Gone", "/usr/bin/edit"), -1);

  CProtectRule rule;
  copy.GetRule(0, rule);
  EXPECT_EQ(GetRuleListItems(rule, layout::kAcceptProgramList),
            std::vector<std::string>{"/usr/bin/edit"});
  EXPECT_EQ(copy.GetBlockProgramList().GetCount(), 1);
  EXPECT_EQ(copy.GetExclusionProgramList().GetCount(), 1);

  // The copy and a fresh read of the file agree (the file also carries the stamp).
  CScannerRuntimeRuleManager again;
  ASSERT_EQ(again.Load(file, &message), 0);
  again.GetSetting().DeleteKey("LastUpdate");
  CWorkspace a, b;
  a.GetAccess("Setting").CopyFrom(copy.GetSetting());
  b.GetAccess("Setting").CopyFrom(again.GetSetting());
  EXPECT_EQ(a.SaveText(), b.SaveText());

  // A save that fails leaves the copy alone too.
  ASSERT_EQ(unlink(file_.c_str()), 0);
  ASSERT_EQ(mkdir(file_.c_str(), 0755), 0);  // a folder where the file goes: rename fails
  EXPECT_EQ(updater.AddBlockProgram("/tmp/second"), -1);
  EXPECT_EQ(copy.GetBlockProgramList().GetCount(), 1);
  rmdir(file_.c_str());
}

}  // namespace
}  // namespace tolvan
