// Makes the pictures of the rule page, the rule edit dialog and the template picker in
// docs/images/ from the real widgets, so they never go stale. Rendered offscreen by Qt's
// raster engine with the Noto CJK fonts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QPixmap>
#include <QTreeWidget>

#include "editor/pages/protect_rule_page.h"
#include "editor/pages/program_icon_loader.h"
#include "editor/pages/rule_edit_dialog.h"
#include "editor/pages/rule_edit_pages.h"
#include "editor/pages/rule_list_model.h"
#include "editor/pages/rule_page_fixture_testing.h"
#include "editor/pages/rule_template_runner.h"
#include "editor/pages/template_picker_dialog.h"
#include "platform/scratch_folder_testing.h"
#include "tray/testing/offscreen_app.h"
#include "tray/testing/screenshot_support.h"

namespace tolvan::pages {
namespace {

// Built from TOLVAN_SOURCE_DIR, so the pictures land in the source tree's docs/images/ wherever
// the test binary runs.
std::string ImagesFolder() { return std::string(TOLVAN_SOURCE_DIR) + "/docs/images/"; }

void Save(const QPixmap& picture, const std::string& name) {
  // SaveScreenshot is expected to return empty text. Any other text is reported as this test's
  // failure, but the remaining pictures are still taken.
  EXPECT_EQ(tolvan::testing::SaveScreenshot(picture, ImagesFolder(), name), "");
}

class RulePageScreenshots : public ::testing::Test {
 protected:
  // The steps run in order. First the offscreen application and CJK font are set up, before any
  // widget exists. Then the template tree is written before Load reads it, and the rules are added
  // last.
  void SetUp() override {
    tolvan::testing::OffscreenApp();
    tolvan::testing::UseCjkFont();
    // Writes into program_, the same folder templates_ was constructed with, so Load finds these
    // templates.
    testing::WriteTemplateTree(program_);
    templates_.Load();
    // Three of the five rules set no rule_type and two are SystemGuard, so each guard's page has
    // its own rows.
    testing::AddRuleTo(settings_, {.name = "Word", .category = "Office",
                                   .title = "[文書] ワープロ文書",
                                   .info = "ワープロ文書を、許可されていないプログラムから保護します。",
                                   .protect_paths = {"*"}, .protect_files = {"*.odt", "*.doc", "*.docx"},
                                   .template_name = "Word",
                                   .accept_programs = {"/usr/lib/libreoffice/program/soffice.bin",
                                                       "/usr/bin/abiword"},
                                   .icon_path = "LeakGuard/office/word/icon.svg"});
    testing::AddRuleTo(settings_, {.name = "Thunderbird", .category = "Mail",
                                   .title = "[メール] Thunderbird",
                                   .info = "メールのデータフォルダを保護します。\r\n送受信のプログラムだけが開けます。",
                                   .protect_paths = {"/home/sato/.thunderbird"},
                                   .template_name = "Thunderbird",
                                   .icon_path = "LeakGuard/mail/thunderbird/icon.svg"});
    // This is the only rule here with no template_name, icon_path or protect_files.
    testing::AddRuleTo(settings_, {.name = "Folder_00", .category = "Office",
                                   .title = "[フォルダ] 社内文書", .info = "社内文書フォルダを保護します。",
                                   .protect_paths = {"/srv/share/社内文書", "/srv/share/見積"}});
    testing::AddRuleTo(settings_, {.name = "Autostart", .rule_type = "SystemGuard", .category = "Startup",
                                   .title = "[システム] デスクトップの自動起動",
                                   .info = "自動起動の登録を、許可されていないプログラムから保護します。",
                                   .protect_paths = {"/etc/xdg/autostart/*", "/home/*/.config/autostart/*"},
                                   .protect_files = {"*.desktop"},
                                   .template_name = "Autostart",
                                   .icon_path = "SystemGuard/startup/autostart/icon.svg"});
    // Unlike the others, this rule names a registry path and the RegistryAccess event type.
    testing::AddRuleTo(settings_, {.name = "RunKey", .rule_type = "SystemGuard", .category = "Startup",
                                   .title = "[システム] レジストリの自動起動",
                                   .info = "Run キーへの登録を保護します。",
                                   .protect_paths = {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run*"},
                                   .event_type = "RegistryAccess"});
  }

  // The page of `guard`'s rules with its first rule selected, as `name`.
  void SavePage(RuleGuard guard, const std::string& name) {
    RulePageServices services{&templates_, &runner_, &messages_, {}};
    CProtectRulePage page(settings_, guard, services);
    // A fixed size keeps the saved picture the same dimensions on every run.
    page.resize(760, 360);
    page.show();
    page.list()->setCurrentIndex(page.model()->index(0, 0));
    // Lets layout, the selection and deferred painting settle before grab() renders the page.
    tolvan::testing::ProcessEventsFor(200);
    Save(page.grab(), name);
  }

  // Declaration order matters. scratch_ must exist before program_ reads its path. templates_ and
  // settings_ must exist before runner_, which keeps references to both.
  test_support::ScratchFolder scratch_{"rule_page_shots"};
  std::string program_ = scratch_.Path() + "/program/";
  CProtectRuleTemplateManager templates_{program_};
  CSettingManager settings_{nullptr, scratch_.Path() + "/"};
  // The plug-in host is null; by the header, templates naming a plug-in then fail to load it.
  DirectTemplateRunner runner_{settings_, templates_, nullptr};
  testing::FakeMessages messages_;
};

TEST_F(RulePageScreenshots, RulePage) { SavePage(RuleGuard::kLeakGuard, "rule_page.png"); }

// Same page setup as RulePage, but for the SystemGuard rules, saved under its own file name.
TEST_F(RulePageScreenshots, SystemGuardPage) {
  SavePage(RuleGuard::kSystemGuard, "rule_page_systemguard.png");
}

TEST_F(RulePageScreenshots, RuleEditDialog) {
  RuleEditContext context{settings_, templates_, runner_, messages_, {}};
  CWorkspaceListAccess rules = CProtectRuleEditor(settings_).GetRuleList();
  // The dialog edits the list's first element, with the whole list passed alongside.
  CRuleEditDialog basic(context, CProtectRule(rules.GetItem(0)), rules);
  basic.show();
  tolvan::testing::ProcessEventsFor(150);
  Save(basic.grab(), "rule_edit_basic.png");
  // Tree items 1 to 3 switch the dialog to its next pages. A picture is taken after each switch
  // once events have run.
  basic.page_tree()->setCurrentItem(basic.page_tree()->topLevelItem(1));
  // Waits for the icon loader to finish, so the program icons are in the accept page's picture.
  basic.accept_page()->icons()->WaitIdle();
  tolvan::testing::ProcessEventsFor(150);
  Save(basic.grab(), "rule_edit_accept.png");
  basic.page_tree()->setCurrentItem(basic.page_tree()->topLevelItem(2));
  tolvan::testing::ProcessEventsFor(100);
  Save(basic.grab(), "rule_edit_exclusion.png");
  basic.page_tree()->setCurrentItem(basic.page_tree()->topLevelItem(3));
  tolvan::testing::ProcessEventsFor(100);
  Save(basic.grab(), "rule_edit_security.png");
  // The dialog was opened only for pictures, so it is closed as a cancel.
  basic.reject();
}

TEST_F(RulePageScreenshots, TemplatePicker) {
  CNewFileTypeSelectDlg picker(templates_, "LeakGuard", runner_, messages_);
  // The first template is selected before show(), so the picture has a highlighted row.
  picker.templates()->setCurrentItem(picker.templates()->topLevelItem(0));
  picker.show();
  tolvan::testing::ProcessEventsFor(150);
  Save(picker.grab(), "template_picker.png");
}

}  // namespace
}  // namespace tolvan::pages
