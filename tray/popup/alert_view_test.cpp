/*
 * Checks FillAlertView's fill rules by building alert packets that carry only the keys a case
 * names and reading back the AlertView. Answers about the machine come from a FakePopupFacts that
 * each test primes, so sizes, times and developers are fixed. Each case builds a fresh packet, and
 * a failing case prints its input. Later tests cover DisplayName and the sample alert of the test
 * popup.
 */
#include "tray/popup/alert_view.h"

#include <gtest/gtest.h>

#include "common/command_packet.h"
#include "tray/popup/fake_popup_facts.h"
#include "tray/popup/popup_texts.h"

namespace tolvan::popup {
namespace {

// Each key left null is never written to the packet, so that case sees the fill's default for it.
// An empty string is a present key and can give a different result, as the rule-type cases show.
struct AlertKeys {
  const char* target = nullptr;
  const char* program = nullptr;
  const char* rule_type = nullptr;
  const char* event_type = nullptr;
  const char* title = nullptr;
  const char* info = nullptr;
  const char* icon = nullptr;
};

// Writes keys only at the packet paths the fill reads: target and process under the attached data,
// and rule type, event type and the description texts under ProtectRule.
void Fill(CCommandPacket& alert, const AlertKeys& keys) {
  alert.SetCommand("AlertBroadcast");
  const CWorkspaceAccess& attached = alert.GetAttached();
  if (keys.target) attached.GetChild("TargetInfo").SetString("TargetPath", keys.target);
  if (keys.program) attached.GetChild("ProcessInfo").SetString("ProcessPath", keys.program);
  CWorkspaceAccess rule = attached.GetChild("ProtectRule");
  if (keys.rule_type) rule.GetChild("EditInfo").SetString("RuleType", keys.rule_type);
  if (keys.event_type) rule.GetChild("ProtectInfo").SetString("EventType", keys.event_type);
  CWorkspaceAccess description = rule.GetChild("EditInfo").GetChild("Description");
  if (keys.title) description.SetString("Title", keys.title);
  if (keys.info) description.SetString("Info", keys.info);
  if (keys.icon) description.SetString("IconPath", keys.icon);
}

// A new packet per call keeps one case's keys out of the next, while the facts object can be
// shared across cases.
AlertView View(const AlertKeys& keys, FakePopupFacts& facts) {
  CCommandPacket alert;
  Fill(alert, keys);
  return FillAlertView(alert, facts);
}

TEST(AlertView, AnEmptyAlertShowsTheDefaultsOfADataProtectionFileRule) {
  FakePopupFacts facts;
  AlertView view = View({}, facts);
  EXPECT_TRUE(view.file_rule);
  EXPECT_EQ(view.window_title, "Tolvan - データ漏洩警告");
  EXPECT_EQ(view.heading, "%BTolvan データ漏洩警告");
  EXPECT_EQ(view.rule_title, "不明");
  EXPECT_EQ(view.rule_description, "不明");
  EXPECT_EQ(view.rule_icon_file, "");
  EXPECT_EQ(view.target_label, "%B保護されたファイル");
  // An empty target is shorter than four characters: a folder without size or date.
  EXPECT_EQ(view.target_line, " <フォルダ>");
  EXPECT_EQ(view.target_details, "サイズ: --, 更新日: --\r\n");
  EXPECT_EQ(view.program_line, "不明");
  EXPECT_EQ(view.program_details, "不明な開発元\r\n不明");
  EXPECT_FALSE(view.test);
}

// The window title and heading follow the rule type, and an empty rule type with a registry event
// reads as a system alert. The label follows the event type: only "FileAccess" gives the file
// label, and an empty event type gives the registry label.
TEST(AlertView, RuleTypeAndEventTypeChooseTitlesAndLabels) {
  struct Case {
    const char* rule_type;
    const char* event_type;
    const char* title;
    const char* heading;
    const char* label;
  } cases[] = {
      {"LeakGuard", "FileAccess", "Tolvan - データ漏洩警告", "%BTolvan データ漏洩警告", "%B保護されたファイル"},
      {"SystemGuard", "FileAccess", "Tolvan - システム侵入警告", "%BTolvan システム侵入警告", "%B保護されたファイル"},
      {"", "RegistryAccess", "Tolvan - システム侵入警告", "%BTolvan システム侵入警告", "%B保護されたレジストリ"},
      {"LeakGuard", "", "Tolvan - データ漏洩警告", "%BTolvan データ漏洩警告", "%B保護されたレジストリ"},
  };
  FakePopupFacts facts;
  for (const Case& c : cases) {
    AlertKeys keys;
    keys.rule_type = c.rule_type;
    keys.event_type = c.event_type;
    AlertView view = View(keys, facts);
    EXPECT_EQ(view.window_title, c.title) << c.rule_type << "/" << c.event_type;
    EXPECT_EQ(view.heading, c.heading);
    EXPECT_EQ(view.target_label, c.label);
  }
}

// Only paths found in the facts map get a size and time. "gone.txt" is unknown and shows "--" for
// both, and the fake prints a time of 5 as "T5". Unknown paths shorter than four characters, such
// as "C:\" and "/ab", are shown as folders.
TEST(AlertView, FileTargets) {
  FakePopupFacts facts;
  facts.targets["/home/a/plan.txt"] = {true, false, 1234, 5};
  facts.targets["/home/a/docs"] = {true, true, 0, 7};
  facts.targets["/home/a/docs/"] = {true, true, 0, 7};
  struct Case {
    const char* path;
    const char* line;
    const char* details;
  } cases[] = {
      {"/home/a/plan.txt", "plan.txt", "サイズ: 1234 バイト, 更新日: T5\r\n/home/a/plan.txt"},
      {"/home/a/docs", "docs <フォルダ>", "サイズ: --, 更新日: T7\r\n/home/a/docs"},
      {"/home/a/docs/", "docs <フォルダ>", "サイズ: --, 更新日: T7\r\n/home/a/docs/"},
      {"/home/a/gone.txt", "gone.txt", "サイズ: --, 更新日: --\r\n/home/a/gone.txt"},
      {"C:\\", "C:\\ <フォルダ>", "サイズ: --, 更新日: --\r\nC:\\"},
      {"/ab", "ab <フォルダ>", "サイズ: --, 更新日: --\r\n/ab"},
      {"C:\\test.txt", "test.txt", "サイズ: --, 更新日: --\r\nC:\\test.txt"},
  };
  for (const Case& c : cases) {
    AlertKeys keys;
    keys.target = c.path;
    AlertView view = View(keys, facts);
    EXPECT_EQ(view.target_line, c.line) << c.path;
    EXPECT_EQ(view.target_details, c.details) << c.path;
  }
}

// Only the exact "HKU\" prefix is shortened. "HKUX" and "HKLM" paths stay whole, and the details
// always carry the full path.
TEST(AlertView, RegistryTargetsShortenTheUsersHive) {
  FakePopupFacts facts;
  struct Case {
    const char* path;
    const char* line;
  } cases[] = {
      {"HKU\\S-1-5-21-1\\Software\\X", "HKU\\...\\Software\\X"},
      {"HKU\\1000\\Software\\Y", "HKU\\...\\Software\\Y"},
      {"HKU\\1000", "HKU\\..."},
      {"HKLM\\SOFTWARE\\X", "HKLM\\SOFTWARE\\X"},
      {"HKUX\\a\\b", "HKUX\\a\\b"},
  };
  for (const Case& c : cases) {
    AlertKeys keys;
    keys.target = c.path;
    keys.event_type = "RegistryAccess";
    AlertView view = View(keys, facts);
    EXPECT_EQ(view.target_line, c.line) << c.path;
    EXPECT_EQ(view.target_details, std::string("システム レジストリ\r\n") + c.path);
  }
}

// The description adds " (...)" only when it is non-empty, and an empty or unknown developer
// becomes the unknown-developer text.
TEST(AlertView, ProgramLineAndDeveloper) {
  FakePopupFacts facts;
  facts.programs["/usr/bin/gedit"] = {"テキストエディター", "GNOME"};
  facts.programs["/usr/bin/only-name"] = {"Only", ""};
  struct Case {
    const char* program;
    const char* line;
    const char* details;
  } cases[] = {
      {"/usr/bin/gedit", "gedit (テキストエディター)", "GNOME\r\n/usr/bin/gedit"},
      {"/usr/bin/only-name", "only-name (Only)", "不明な開発元\r\n/usr/bin/only-name"},
      {"/tmp/missing", "missing", "不明な開発元\r\n/tmp/missing"},
  };
  for (const Case& c : cases) {
    AlertKeys keys;
    keys.program = c.program;
    AlertView view = View(keys, facts);
    EXPECT_EQ(view.program_line, c.line);
    EXPECT_EQ(view.program_details, c.details);
  }
}

// The icon path's backslashes become '/' and the result is joined to the fake's folder plus
// "Template/".
TEST(AlertView, RuleTextsAndIconFile) {
  FakePopupFacts facts;
  AlertKeys keys;
  keys.title = "書類";
  keys.info = "説明";
  keys.icon = "LeakGuard\\FileType\\doc.svg";
  AlertView view = View(keys, facts);
  EXPECT_EQ(view.rule_title, "書類");
  EXPECT_EQ(view.rule_description, "説明");
  EXPECT_EQ(view.rule_icon_file, "/opt/Orvantis/Tolvan/Template/LeakGuard/FileType/doc.svg");
}

// The program path is compared without regard to case with the program folder plus "GuardTest".
// The same name in another folder is not a test.
TEST(AlertView, TheGuardTestProgramMakesATestPopup) {
  FakePopupFacts facts;
  for (const char* program : {"/opt/Orvantis/Tolvan/GuardTest", "/OPT/orvantis/Tolvan/guardtest"}) {
    AlertKeys keys;
    keys.program = program;
    EXPECT_TRUE(View(keys, facts).test) << program;
  }
  AlertKeys other;
  other.program = "/usr/bin/GuardTest";
  EXPECT_FALSE(View(other, facts).test);
}

// A 100000-character path, invalid UTF-8 bytes and separator-only paths must all still appear
// unchanged in the target details.
TEST(AlertView, OddInputNeverBreaksTheFill) {
  FakePopupFacts facts;
  std::string long_path = "/" + std::string(100000, 'a');
  std::string bad_bytes = "/tmp/\xff\xfe\x80name";
  for (const std::string& path : {long_path, bad_bytes, std::string("\\"), std::string("////")}) {
    AlertKeys keys;
    keys.target = path.c_str();
    keys.program = path.c_str();
    AlertView view = View(keys, facts);
    EXPECT_NE(view.target_details.find(path), std::string::npos);
  }
}

TEST(AlertView, SampleAlertOfTheTestPopup) {
  FakePopupFacts facts;
  CCommandPacket alert;
  BuildSampleAlert(alert);
  AlertView view = FillAlertView(alert, facts);
  EXPECT_EQ(view.window_title, "Tolvan - データ漏洩警告");
  EXPECT_EQ(view.rule_title, "[ファイル形式] Microsoft Office 関連ドキュメントファイル");
  EXPECT_EQ(view.target_line, "test.txt");
  EXPECT_EQ(view.program_line, "EXCEL.EXE");
}

// A trailing separator gives the folder's name, a root stays whole, and an empty path gives an
// empty name.
TEST(DisplayName, Forms) {
  EXPECT_EQ(DisplayName("/a/b.txt"), "b.txt");
  EXPECT_EQ(DisplayName("/a/b/"), "b");
  EXPECT_EQ(DisplayName("/"), "/");
  EXPECT_EQ(DisplayName("C:\\"), "C:\\");
  EXPECT_EQ(DisplayName("C:\\x\\y"), "y");
  EXPECT_EQ(DisplayName("name"), "name");
  EXPECT_EQ(DisplayName(""), "");
}

}  // namespace
}  // namespace tolvan::popup
