// The shipped template tree beside the build's programs with the real plug-in host behind
// template application: every template that names a plug-in finds it in its own folder and
// its build-made signature verifies; TolvanGuard and Brinmoor build their rules through the
// host; a copy of the tree whose PluginFileSign was altered or emptied fails the check.
#include "editor/templates/protect_rule_plugin_adapter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/setting_layout.h"
#include "editor/plugins/file_sign.h"
#include "editor/plugins/plugin_texts.h"
#include "editor/plugins/signed_plugin_testing.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/settings/setting_manager.h"
#include "editor/templates/template_application.h"
#include "editor/templates/template_manager.h"
#include "platform/scratch_folder_testing.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

struct Applied {
  std::string error;  // "" when the template applied
  int build_result = 0;
  std::vector<std::string> protect_paths;
  std::vector<std::string> accept_programs;
};

class PluginAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    fs::create_directories(scratch_.Path() + "/settings");
  }

  editor::PluginFolders Folders(const std::string& program) {
    return editor::PluginFolders{program, scratch_.Path() + "/settings/"};
  }

  // Applies `name` through the host as the rule builder does, then BuildRule.
  Applied Apply(const CProtectRuleTemplateManager& templates, editor::CProtectRulePlugin& host,
                const std::string& name) {
    Applied applied;
    ProtectRulePluginAdapter adapter(host);
    CProtectRuleEditor editor(settings_);
    editor.BeginEdit();
    CProtectRule rule = editor.AddRule();
    try {
      ApplyTemplate(TemplateApplication{templates, editor.GetRuleList(), &adapter}, name, rule, 1);
    } catch (const CProtectRuleBuilderException& e) {
      applied.error = e.GetText();
      return applied;
    }
    EXPECT_EQ(adapter.IsLoaded(), 1);
    applied.build_result = host.BuildRule(rule, 1);
    if (applied.build_result != 0) {
      applied.error = adapter.GetLastErrorText();
    } else {
      EXPECT_NO_THROW(CheckBuiltRule(rule)) << name;
      EXPECT_EQ(GetRuleText(rule, layout::kName), name);
    }
    applied.protect_paths = GetRuleListItems(rule, layout::kProtectPathList);
    applied.accept_programs = GetRuleListItems(rule, layout::kAcceptProgramList);
    return applied;
  }

  // Applies `name` from the tree built beside the programs, with a host over that folder.
  Applied ApplyShipped(const std::string& name) {
    CProtectRuleTemplateManager templates(TOLVAN_PROGRAM_DIR);
    templates.Load();
    editor::CProtectRulePlugin host(Folders(TOLVAN_PROGRAM_DIR), &prompt_, nullptr);
    return Apply(templates, host, name);
  }

  test_support::ScratchFolder scratch_{"plugin_adapter"};
  CSettingManager settings_{nullptr, scratch_.Path() + "/data/"};
  test_support::RefusingPrompt prompt_;
};

bool AnyStartsWith(const std::vector<std::string>& items, const std::string& prefix) {
  for (const std::string& item : items) {
    if (item.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Each plug-in's file verifies against its template's signature with the compiled key, and
// is loaded through the host without the warning. Haldor is verified but not loaded here:
// the Qt libraries it pulls in are unloaded with it and leave a start-up allocation behind
// that the leak checker reports; its own test loads it in a process that keeps Qt.
TEST_F(PluginAdapterTest, EveryShippedPluginLiesInItsTemplateFolderAndItsSignatureVerifies) {
  CProtectRuleTemplateManager templates(TOLVAN_PROGRAM_DIR);
  templates.Load();
  struct Row {
    const char* name;
    const char* plugin_path;
    bool load;
  };
  const Row rows[] = {
      {"FolderGuard", "LeakGuard/documents/folder/Haldor.so", false},
      {"Internet Explorer Favorites", "LeakGuard/browser/favorites/Brinmoor.so", true},
      {"Outlook Express 5 Mailbox", "LeakGuard/mail/mailbox/Mossel.so", true},
      {"TolvanGuard", "SystemGuard/self/tolvanguard/TolvanGuard.so", true}};
  for (const Row& row : rows) {
    CProtectRule tmpl;
    ASSERT_EQ(templates.GetTemplate(row.name, tmpl), 0) << row.name;
    EXPECT_EQ(GetRuleText(tmpl, layout::kPluginPath), row.plugin_path) << row.name;
    std::string signature = GetRuleText(tmpl, layout::kPluginFileSign);
    EXPECT_EQ(editor::CFileSign::Verify(std::string(TOLVAN_PROGRAM_DIR) + "Template/" +
                                            row.plugin_path,
                                        editor::CFileSign::LoadKey(), signature),
              1)
        << row.name;
    if (!row.load) continue;
    editor::CProtectRulePlugin host(Folders(TOLVAN_PROGRAM_DIR), &prompt_, nullptr);
    ProtectRulePluginAdapter adapter(host);
    EXPECT_EQ(adapter.Load(tmpl), 0) << row.name << ": " << host.LoadError();
    EXPECT_EQ(adapter.IsLoaded(), 1) << row.name;
  }
  EXPECT_EQ(prompt_.shown, 0);
}

TEST_F(PluginAdapterTest, TolvanGuardProtectsTheProgramAndSettingFoldersThroughTheHost) {
  Applied applied = ApplyShipped("TolvanGuard");
  ASSERT_EQ(applied.error, "");
  EXPECT_EQ(applied.build_result, 0);
  EXPECT_TRUE(AnyStartsWith(applied.protect_paths, TOLVAN_PROGRAM_DIR));
  EXPECT_TRUE(AnyStartsWith(applied.protect_paths, scratch_.Path() + "/settings/"));
  EXPECT_TRUE(
      AnyStartsWith(applied.accept_programs, std::string(TOLVAN_PROGRAM_DIR) + "TolvanService"));
  EXPECT_EQ(prompt_.shown, 0);
}

TEST_F(PluginAdapterTest, BrinmoorBuildsItsRuleOrFailsWithTheStandardText) {
  Applied applied = ApplyShipped("Internet Explorer Favorites");
  EXPECT_EQ(prompt_.shown, 0);
  if (applied.build_result == 0) {
    EXPECT_EQ(applied.error, "");
    EXPECT_FALSE(applied.protect_paths.empty());
  } else {
    // No browser profile on this machine: the creation fails with the standard text.
    EXPECT_EQ(applied.build_result, -1);
    EXPECT_EQ(applied.error, editor::kPluginStandardError);
  }
}

// The TolvanGuard signature in a copy of the built tree: as built, altered, emptied.
TEST_F(PluginAdapterTest, AnAlteredSignatureInTheCopiedTemplateFailsTheCheck) {
  struct Row {
    const char* name;
    bool alter;
    bool empty;
    std::string error;
    int shown;
  };
  const Row rows[] = {{"as built", false, false, "", 0},
                      {"one character changed", true, false, std::string(kTextPluginLoadError), 1},
                      {"emptied", false, true, std::string(kTextPluginLoadError), 1}};
  int run = 0;
  for (const Row& row : rows) {
    std::string program = scratch_.Path() + "/program" + std::to_string(run++) + "/";
    fs::create_directories(program);
    fs::copy(std::string(TOLVAN_PROGRAM_DIR) + "Template", program + "Template",
             fs::copy_options::recursive);
    std::string xml = program + "Template/SystemGuard/self/tolvanguard/Template.xml";
    std::stringstream buffer;
    buffer << std::ifstream(xml, std::ios::binary).rdbuf();
    std::string text = buffer.str();
    const std::string key = "<Key name=\"PluginFileSign\">";
    size_t begin = text.find(key);
    ASSERT_NE(begin, std::string::npos);
    begin += key.size();
    size_t end = text.find('<', begin);
    ASSERT_GT(end, begin + 10) << "the built template carries a signature";
    if (row.alter) text[begin + 10] = text[begin + 10] == 'A' ? 'B' : 'A';
    if (row.empty) text.erase(begin, end - begin);
    std::ofstream(xml, std::ios::binary | std::ios::trunc) << text;

    CProtectRuleTemplateManager templates(program);
    templates.Load();
    test_support::RefusingPrompt prompt;
    editor::CProtectRulePlugin host(Folders(program), &prompt, nullptr);
    Applied applied = Apply(templates, host, "TolvanGuard");
    EXPECT_EQ(applied.error, row.error) << row.name;
    EXPECT_EQ(prompt.shown, row.shown) << row.name;
    if (row.shown != 0) {
      EXPECT_NE(host.LoadError().find("signature"), std::string::npos) << host.LoadError();
    }
  }
}

}  // namespace
}  // namespace tolvan
