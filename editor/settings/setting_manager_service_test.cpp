// The setting manager against the real programs: a TolvanService in scratch folders, and
// TolvanCtl saving as a second program would. Load and save go through the service while
// it runs and through Setting.xml when it does not; a save by another program is seen by
// the newer-save check and by the reaction to its broadcast, the editor's own is not.
#include <gtest/gtest.h>

#include <atomic>

#include "common/setting_layout.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/settings/service_fixture_testing.h"
#include "editor/settings/setting_manager.h"
#include "editor/settings/setting_update_listener.h"

namespace tolvan {
namespace {

using testing::ServiceFixture;

// Adds (in one committed transaction) a rule the scanner accepts.
void AddRule(CSettingManager& manager, const std::string& name) {
  CProtectRuleEditor editor(manager);
  editor.BeginEdit();
  CProtectRule rule = editor.AddRule();
  SetRuleText(rule, layout::kName, name);
  GetRuleList(rule, layout::kProtectPathList).Add("/srv/" + name + "/*");
  editor.EndEdit();
}

std::vector<std::string> RuleNames(CSettingManager& manager) {
  CProtectRuleEditor editor(manager);
  std::vector<CProtectRule> rules;
  editor.GetFilteredRuleList(rules, "", "");
  std::vector<std::string> names;
  for (const CProtectRule& r : rules) names.push_back(GetRuleText(r, layout::kName));
  return names;
}

TEST(SettingManagerWithService, LoadAndSaveGoThroughTheRunningService) {
  ServiceFixture fixture;
  CServiceManager client(fixture.runtime());
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_TRUE(fixture.StartService(client)) << fixture.ServiceLog();

  CSettingManager editor(nullptr, "");
  editor.SetServiceControl(&client, 0);
  AddRule(editor, "デモ");
  ASSERT_EQ(editor.Save(), 0) << fixture.ServiceLog();
  EXPECT_FALSE(editor.IsModified());
  std::string stamp = editor.GetSetting().GetString("LastUpdate");
  EXPECT_NE(ServiceFixture::ReadFile(fixture.SettingFile()).find("デモ"), std::string::npos);

  CSettingManager second(nullptr, "");
  second.SetServiceControl(&client, 0);
  EXPECT_EQ(RuleNames(second), std::vector<std::string>{"デモ"});
  EXPECT_EQ(second.GetSetting().GetString("LastUpdate"), stamp);
  EXPECT_EQ(editor.CheckNewerSave(), 0);
  client.Disconnect();
}

TEST(SettingManagerWithService, WithoutTheServiceTheFileIsWhatTheServiceLaterServes) {
  ServiceFixture fixture;
  CServiceManager client(fixture.runtime());
  ASSERT_EQ(client.Connect(), 0);
  CSettingManager editor(nullptr, "");
  editor.SetServiceControl(&client, 0);  // nobody there: the (missing) file
  EXPECT_EQ(editor.GetSettingFilePath(), fixture.SettingFile());
  EXPECT_EQ(editor.CheckNewerSave(), 0);
  AddRule(editor, "offline");
  ASSERT_EQ(editor.Save(), 0);
  EXPECT_NE(ServiceFixture::ReadFile(fixture.SettingFile()).find("offline"), std::string::npos);

  ASSERT_TRUE(fixture.StartService(client)) << fixture.ServiceLog();
  CSettingManager second(nullptr, "");
  second.SetServiceControl(&client, 0);
  EXPECT_EQ(RuleNames(second), std::vector<std::string>{"offline"});
  EXPECT_EQ(second.GetSetting().GetString("LastUpdate"),
            editor.GetSetting().GetString("LastUpdate"));
  client.Disconnect();
}

TEST(SettingManagerWithService, ASaveByAnotherProgramIsNoticedAndTheEditorsOwnIsNot) {
  ServiceFixture fixture;
  CServiceManager client(fixture.runtime());
  std::atomic<int> posted{0};
  client.SetMessageHandler(new SettingUpdateListener([&] { ++posted; }), 1);
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_TRUE(fixture.StartService(client)) << fixture.ServiceLog();

  CSettingManager editor(nullptr, "");
  int newer_seen = 0;
  editor.SetNewerSaveHandler([&] { ++newer_seen; });
  editor.SetServiceControl(&client, 0);
  AddRule(editor, "mine");
  ASSERT_EQ(editor.Save(), 0);
  ASSERT_TRUE(ServiceFixture::WaitFor([&] { return posted.load() >= 1; }));
  EXPECT_EQ(editor.OnUpdateSettingBroadcast(), 0);
  EXPECT_EQ(newer_seen, 0);

  // TolvanCtl stores a setting of its own, stamped a moment that is not the editor's.
  std::string text = ServiceFixture::ReadFile(fixture.SettingFile());
  std::string stamp = editor.GetSetting().GetString("LastUpdate");
  size_t at = text.find(stamp);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, stamp.size(), "2001/02/03 04:05:06");
  std::string other = fixture.scratch() + "other.xml";
  std::ofstream(other) << text;
  int before = posted.load();
  ASSERT_EQ(fixture.Ctl({"set-setting", other}), 0) << fixture.CtlLog();
  ASSERT_TRUE(ServiceFixture::WaitFor([&] { return posted.load() > before; }));
  EXPECT_EQ(editor.CheckNewerSave(), 1);
  EXPECT_EQ(editor.OnUpdateSettingBroadcast(), 1);
  EXPECT_EQ(newer_seen, 1);

  // Once the service is gone the check answers 0 and the editor keeps running.
  fixture.StopService();
  ASSERT_TRUE(ServiceFixture::WaitFor([&] { return client.IsServiceReachable() == 0; }));
  EXPECT_EQ(editor.CheckNewerSave(), 0);
  client.Disconnect();
  client.ResetMessageHandler();
}

}  // namespace
}  // namespace tolvan
