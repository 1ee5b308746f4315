// Test support for the rule pages: a template tree with LeakGuard and SystemGuard
// categories in a scratch folder, rules written straight into a setting manager, and a
// PageMessages stand-in that answers questions as told and records what was shown. Used by
// the widget tests, the screenshot test and the rule page benchmark.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/protect_rule.h"
#include "common/setting_layout.h"
#include "editor/pages/page_messages.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/settings/setting_manager.h"
#include "editor/templates/template_fixture_testing.h"

namespace tolvan::pages::testing {

// Records each message as "kind|title|text" in shown, in call order. Ask returns answer without
// showing anything, and the parent widget is ignored.
class FakeMessages : public PageMessages {
 public:
  bool Ask(QWidget*, std::string_view title, std::string_view text) override {
    shown.push_back("ask|" + std::string(title) + "|" + std::string(text));
    // Tests set answer before the code under test asks. Left alone, every question is answered
    // yes.
    return answer;
  }
  void Inform(QWidget*, std::string_view title, std::string_view text) override {
    shown.push_back("info|" + std::string(title) + "|" + std::string(text));
  }
  void Warn(QWidget*, std::string_view title, std::string_view text) override {
    shown.push_back("warn|" + std::string(title) + "|" + std::string(text));
  }
  // A beep is only counted and never recorded in shown.
  void Beep() override { ++beeps; }

  bool answer = true;
  int beeps = 0;
  std::vector<std::string> shown;
};

// A rule as the tests and the benchmark write it.
struct RuleFacts {
  std::string name{};
  // Rules are LeakGuard rules unless told otherwise.
  std::string rule_type = "LeakGuard";
  // An empty category is not written at all.
  std::string category{};
  std::string title{};
  std::string info{};
  std::vector<std::string> protect_paths{};
  std::vector<std::string> protect_files{};
  // Rules are file rules by default, so the basic page shows their file patterns.
  std::string event_type = "FileAccess";
  std::string template_name{};
  std::vector<std::string> accept_programs{};
  std::string icon_path{};
};

// Each call appends one rule through a new CProtectRuleEditor. Rules land in call order, which the
// tests rely on for their positions.
inline void AddRuleTo(CSettingManager& settings, const RuleFacts& facts) {
  CProtectRuleEditor editor(settings);
  CProtectRule rule = editor.AddRule();
  SetRuleText(rule, layout::kName, facts.name);
  SetRuleText(rule, layout::kRuleType, facts.rule_type);
  // Category, template name and icon path are written only when they are not empty. Name, rule
  // type, title, info and event type are always written, even when empty.
  if (!facts.category.empty()) SetRuleText(rule, layout::kCategory, facts.category);
  SetRuleText(rule, layout::kTitle, facts.title);
  SetRuleText(rule, layout::kInfo, facts.info);
  SetRuleText(rule, layout::kEventType, facts.event_type);
  if (!facts.template_name.empty()) SetRuleText(rule, layout::kTemplateName, facts.template_name);
  if (!facts.icon_path.empty()) SetRuleText(rule, layout::kIconPath, facts.icon_path);
  // List items are added in the given order, so the first protected path stays the one the summary
  // shows.
  for (const std::string& path : facts.protect_paths) {
    GetRuleList(rule, layout::kProtectPathList).Add(path);
  }
  for (const std::string& file : facts.protect_files) {
    GetRuleList(rule, layout::kProtectFileList).Add(file);
  }
  for (const std::string& program : facts.accept_programs) {
    GetRuleList(rule, layout::kAcceptProgramList).Add(program);
  }
}

// Writes a template tree below `program_folder` (with a trailing '/'): LeakGuard
// categories "Office" (文書) and "Mail" (メール) and "Unused" (未使用, no rules use it), and
// SystemGuard "Startup" (自動起動), each with templates whose icon is the shared icon.svg.
inline void WriteTemplateTree(const std::string& program_folder) {
  using ::tolvan::testing::WriteTemplateDocument;
  using ::tolvan::testing::WriteTextFile;
  // Paths are built by plain concatenation, so program_folder must end with '/'.
  std::string root = program_folder + "Template/";
  // One 32 by 32 SVG, written into every template folder.
  const char* icon =
      "<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'>"
      "<rect x='4' y='2' width='24' height='28' rx='3' fill='#3b7dd8'/>"
      "<rect x='9' y='9' width='14' height='3' fill='#fff'/>"
      "<rect x='9' y='15' width='14' height='3' fill='#fff'/></svg>";
  struct Category {
    const char* folder;
    const char* name;
    const char* title;
    // The rank text is written as the category's ViewRank.
    const char* rank;
  };
  // Four categories: three under the LeakGuard folder and one under the SystemGuard folder. The
  // leading folder name sets each category's rule type.
  for (const Category& c : {Category{"LeakGuard/office", "Office", "文書", "1"},
                            Category{"LeakGuard/mail", "Mail", "メール", "2"},
                            Category{"LeakGuard/unused", "Unused", "未使用", "3"},
                            Category{"SystemGuard/startup", "Startup", "自動起動", "1"}}) {
    WriteTemplateDocument(root + c.folder + "/Category.xml", "Category",
                          {{"Name", c.name}, {"Title", c.title}, {"ViewRank", c.rank}});
  }
  struct Template {
    const char* folder;
    const char* name;
    const char* title;
    const char* info;
    const char* path;
    const char* file;
    const char* rank;
  };
  // Five templates: two in Office and one in each other category. Each protects one path and
  // accepts /usr/bin/libreoffice.
  for (const Template& t :
       {Template{"LeakGuard/office/word", "Word", "[文書] ワープロ文書",
                 "ワープロ文書を、許可されていないプログラムから保護します。", "*", "*.odt", "1"},
        Template{"LeakGuard/office/sheet", "Sheet", "[文書] 表計算",
                 "表計算のファイルを保護します。", "*", "*.ods", "2"},
        Template{"LeakGuard/mail/thunderbird", "Thunderbird", "[メール] Thunderbird",
                 "メールのデータフォルダを保護します。", "%HOME%/.thunderbird", "", "1"},
        Template{"LeakGuard/unused/none", "None", "[未使用] なし", "使われないテンプレートです。",
                 "/srv/none", "", "1"},
        Template{"SystemGuard/startup/autostart", "Autostart", "[システム] 自動起動",
                 "自動起動の登録を保護します。", "/etc/xdg/autostart", "*.desktop", "1"}}) {
    // Each template gets its own folder holding Template.xml and a copy of icon.svg, which its
    // IconFile key names.
    std::string folder = root + t.folder + "/";
    ::tolvan::testing::KeyList keys = {
        {"Name", t.name},
        {"EditInfo::EditOption::ViewRank", t.rank},
        {"EditInfo::Description::Title", t.title},
        {"EditInfo::Description::Info", t.info},
        {"EditInfo::Description::IconFile", "icon.svg"},
        {"ProtectInfo::ProtectPathList::ProtectPathList_0000", t.path},
        {"ProtectInfo::AcceptProgramList::AcceptProgramList_0000", "/usr/bin/libreoffice"}};
    // An empty pattern leaves the ProtectFileList key out entirely instead of writing an empty
    // item.
    if (*t.file != '\0') keys.push_back({"ProtectInfo::ProtectFileList::ProtectFileList_0000", t.file});
    WriteTemplateDocument(folder + "Template.xml", "Template", keys);
    WriteTextFile(folder + "icon.svg", icon);
  }
}

}  // namespace tolvan::pages::testing
