// The template tree shipped beside the programs: it loads whole, carries the fourteen
// names of the default rule set with their titles and icons, and every template that needs
// no plug-in becomes a rule that a real TolvanService takes (SetSetting, then GetSetting
// gives the same rules back).
#include <gtest/gtest.h>

#include <filesystem>

#include "common/setting_layout.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/settings/service_fixture_testing.h"
#include "editor/settings/setting_manager.h"
#include "editor/templates/template_application.h"
#include "editor/templates/template_manager.h"

namespace tolvan {
namespace {

constexpr const char* kDefaultRuleSet[] = {
    "MyDocumentsGuard",
    "Microsoft Office",
    "Photo Files",
    "Internet Explorer Favorites",
    "Outlook Express 5 Mailbox",
    "StartupService",
    "StartupServiceWP",
    "StartupActiveSetup",
    "StartupInits",
    "StartupRegistry",
    "StartupRegistryWP",
    "InjectionAppInitDll",
    "NetworkConfigHosts",
    "TolvanGuard",
};

bool IsAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

TEST(ShippedTemplates, TheTreeCarriesTheDefaultRuleSetWithTitlesAndIcons) {
  CProtectRuleTemplateManager templates(TOLVAN_PROGRAM_DIR);
  templates.Load();
  for (const char* name : kDefaultRuleSet) {
    CProtectRule rule;
    EXPECT_EQ(templates.GetTemplate(name, rule), 0) << name;
  }
  CWorkspaceListAccess categories = templates.GetCategoryList();
  ASSERT_GE(categories.GetChildCount(), 2);
  int count = 0;
  for (int c = 0; c < categories.GetChildCount(); ++c) {
    CCategoryInfo category(categories.GetItem(c));
    EXPECT_FALSE(IsAscii(category.GetTitle())) << category.GetName() << ": a Japanese title";
    CWorkspaceListAccess list = templates.GetTemplateList(c);
    EXPECT_GT(list.GetChildCount(), 0) << category.GetName();
    for (int t = 0; t < list.GetChildCount(); ++t, ++count) {
      CProtectRule rule(list.GetItem(t));
      std::string name = GetRuleText(rule, layout::kName);
      EXPECT_FALSE(IsAscii(GetRuleText(rule, layout::kTitle))) << name;
      EXPECT_FALSE(IsAscii(GetRuleText(rule, layout::kInfo))) << name;
      std::string icon = GetRuleText(rule, layout::kIconPath);
      EXPECT_TRUE(
          std::filesystem::is_regular_file(std::string(TOLVAN_PROGRAM_DIR) + "Template/" + icon))
          << name << ": " << icon;
    }
  }
  EXPECT_GE(count, 14);
}

TEST(ShippedTemplates, EveryTemplateWithoutAPluginBecomesARuleTheServiceTakes) {
  testing::ServiceFixture fixture;
  CServiceManager client(fixture.runtime());
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_TRUE(fixture.StartService(client)) << fixture.ServiceLog();

  CProtectRuleTemplateManager templates(TOLVAN_PROGRAM_DIR);
  templates.Load();
  CSettingManager editor(nullptr, "");
  editor.SetServiceControl(&client, 0);
  std::vector<std::string> created;
  CWorkspaceListAccess categories = templates.GetCategoryList();
  for (int c = 0; c < categories.GetChildCount(); ++c) {
    CWorkspaceListAccess list = templates.GetTemplateList(c);
    for (int t = 0; t < list.GetChildCount(); ++t) {
      CProtectRule rule(list.GetItem(t));
      if (!GetRuleText(rule, layout::kPluginFile).empty()) continue;
      std::string name = GetRuleText(rule, layout::kName);
      try {
        created.push_back(CreateRuleFromTemplate(editor, templates, name, nullptr, true));
      } catch (const CProtectRuleBuilderException& e) {
        ADD_FAILURE() << name << ": " << e.GetText();
      }
    }
  }
  EXPECT_GE(created.size(), 11u);
  ASSERT_EQ(editor.Save(), 0) << fixture.ServiceLog();

  CSettingManager reloaded(nullptr, "");
  reloaded.SetServiceControl(&client, 0);
  // Every key of every rule reads the same from the service's copy. (A key stored with an
  // empty text is not kept by a round trip through the document text, so the comparison
  // is of what the readers see, defaults applied, not of the texts.)
  CProtectRuleEditor sent(editor);
  CProtectRuleEditor rules(reloaded);
  ASSERT_EQ(rules.GetRuleList().GetChildCount(), sent.GetRuleList().GetChildCount());
  for (const std::string& name : created) {
    int index = rules.FindRuleByName(name);
    ASSERT_GE(index, 0) << name;
    EXPECT_EQ(index, sent.FindRuleByName(name)) << name;
    CProtectRule back(rules.GetRuleList().GetItem(index));
    CProtectRule original(sent.GetRuleList().GetItem(index));
    EXPECT_EQ(GetRuleText(back, layout::kTemplateName), name);
    for (const layout::RuleTextKey& key : layout::kRuleTextKeys) {
      EXPECT_EQ(GetRuleText(back, key), GetRuleText(original, key)) << name << " " << key.path;
    }
    for (const layout::RuleIntKey& key : layout::kRuleIntKeys) {
      EXPECT_EQ(GetRuleInt(back, key), GetRuleInt(original, key)) << name << " " << key.path;
    }
    for (const layout::RuleListKey& key : layout::kRuleLists) {
      EXPECT_EQ(GetRuleListItems(back, key), GetRuleListItems(original, key))
          << name << " " << key.name;
    }
  }
  EXPECT_EQ(reloaded.GetSetting().GetString("LastUpdate"),
            editor.GetSetting().GetString("LastUpdate"));
  EXPECT_EQ(client.GetStatus(), kStatusProtecting) << fixture.ServiceLog();
  client.Disconnect();
}

}  // namespace
}  // namespace tolvan
