// The template catalogue over a small fixture tree: what is merged and what is skipped,
// the keys added, the orders (equal elements reversed), the lookups, and a tree of bad
// input (huge, deep, looping, unreadable, not a file) that the scan gets through.
#include "editor/templates/template_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/setting_layout.h"
#include "driver/filter/testing/daemon_process.h"
#include "editor/templates/template_fixture_testing.h"
#include "editor/templates/template_folders.h"

namespace tolvan {
namespace {

using testing::KeyList;
using testing::WriteTemplateDocument;
using testing::WriteTextFile;

// A template whose keys are `extra` plus a name and a protected path.
KeyList Template(const std::string& name, KeyList extra = {}) {
  // Every template also gets a protected path built from its name, e.g. "Word" gives "/srv/Word";
  // the `extra` keys are appended after these two.
  KeyList keys{{"Name", name},
               {"ProtectInfo::ProtectPathList::ProtectPathList_0000", "/srv/" + name}};
  keys.insert(keys.end(), extra.begin(), extra.end());
  return keys;
}

class TemplateTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // program_ ends in '/' as the manager's constructor expects, and root_ is the Template/ folder
    // the manager looks for beneath it.
    program_ = scratch_.path() + "program/";
    root_ = program_ + "Template/";
  }
  void Category(const std::string& folder, const KeyList& keys) {
    ASSERT_TRUE(WriteTemplateDocument(root_ + folder + "/Category.xml", "Category", keys));
  }
  void AddTemplate(const std::string& folder, const KeyList& keys) {
    ASSERT_TRUE(WriteTemplateDocument(root_ + folder + "/Template.xml", "Template", keys));
  }
  // The fixture: two rule types, equal ranks, missing and broken files.
  void BuildFixture() {
    // Office ranks 3, after Network's 1 and before the categories left at the default rank.
    Category("LeakGuard/office", {{"Name", "Office"}, {"Title", "オフィス"}, {"ViewRank", "3"}});
    // Word's forged Category and RuleType must be overwritten by the merge, and its icon file
    // becomes a path relative to Template/.
    AddTemplate("LeakGuard/office/word",
                Template("Word", {{"EditInfo::EditOption::ViewRank", "2"},
                                  {"EditInfo::Description::IconFile", "word.svg"},
                                  {"EditInfo::Category", "forged"},
                                  {"EditInfo::RuleType", "SystemGuard"}}));
    // Excel ties Word at rank 2, so the name key decides between them; Calc's rank 1 puts it
    // first.
    AddTemplate("LeakGuard/office/excel",
                Template("Excel", {{"EditInfo::EditOption::ViewRank", "2"}}));
    AddTemplate("LeakGuard/office/calc",
                Template("Calc", {{"EditInfo::EditOption::ViewRank", "1"}}));
    // Three template folders the merge must skip: one whose template has an empty Name, one with
    // no Template.xml, and one whose file stops mid-tag.
    AddTemplate("LeakGuard/office/noname", Template(""));
    std::filesystem::create_directories(root_ + "LeakGuard/office/nofile");
    WriteTextFile(root_ + "LeakGuard/office/broken/Template.xml", "<CWorkspaceClass type=");
    // Media has no ViewRank and so ties Alpha at the default 5; the name key puts Alpha first.
    Category("LeakGuard/media", {{"Name", "Media"}, {"Title", "メディア"}});
    AddTemplate("LeakGuard/media/photo", Template("Photo"));
    Category("LeakGuard/alpha", {{"Name", "Alpha"}, {"ViewRank", "5"}});
    // nocategory has no Category.xml, so its Orphan template never reaches the catalogue.
    AddTemplate("LeakGuard/nocategory/orphan", Template("Orphan"));
    Category("SystemGuard/net", {{"Name", "Network"}, {"ViewRank", "1"}});
    AddTemplate("SystemGuard/net/hosts",
                Template("Hosts", {{"EditInfo::Plugin::PluginFile", "Fake.so"}}));
  }

  testing::TempRuntimeDir scratch_;
  std::string program_;
  std::string root_;
};

std::vector<std::string> CategoryNames(const CProtectRuleTemplateManager& manager) {
  std::vector<std::string> names;
  CWorkspaceListAccess list = manager.GetCategoryList();
  for (int i = 0; i < list.GetChildCount(); ++i)
    names.push_back(CCategoryInfo(list.GetItem(i)).GetName());
  return names;
}

std::vector<std::string> TemplateNames(const CProtectRuleTemplateManager& manager, int category) {
  std::vector<std::string> names;
  CWorkspaceListAccess list = manager.GetTemplateList(category);
  for (int i = 0; i < list.GetChildCount(); ++i) {
    names.push_back(GetRuleText(CProtectRule(list.GetItem(i)), layout::kName));
  }
  return names;
}

TEST_F(TemplateTree, MergesSortsAndSkipsWhatCannotBeRead) {
  BuildFixture();
  CProtectRuleTemplateManager manager(program_);
  EXPECT_FALSE(manager.IsLoaded());
  ASSERT_EQ(manager.Load(), 0);
  EXPECT_TRUE(manager.IsLoaded());
  // Ranks first (Network 1, Office 3), equal ranks by name (Alpha, Media: 5 by default).
  EXPECT_EQ(CategoryNames(manager),
            (std::vector<std::string>{"Network", "Office", "Alpha", "Media"}));
  // Index 1 is Office once the categories are sorted; its three named templates remain and the
  // three broken ones are gone.
  EXPECT_EQ(TemplateNames(manager, 1), (std::vector<std::string>{"Calc", "Excel", "Word"}));
  EXPECT_EQ(TemplateNames(manager, 2), std::vector<std::string>{})
      << "a category without templates stays";
  EXPECT_EQ(manager.FindCategory("Media"), 3);
  EXPECT_EQ(manager.FindCategory("media"), -1);
  CCategoryInfo category;
  ASSERT_EQ(manager.GetCategory("Office", category), 0);
  EXPECT_EQ(category.GetTitle(), "オフィス");
  EXPECT_EQ(category.GetRuleType(), "LeakGuard");
  EXPECT_EQ(manager.GetCategory("Nope", category), -1);
  EXPECT_EQ(category.GetName(), "Office") << "output untouched";
  CProtectRule rule;
  // Orphan's folder lacked a category file, so no category holds it.
  EXPECT_EQ(manager.GetTemplate("Orphan", rule), -1);
  // The nameless template was never merged, so an empty name matches nothing.
  EXPECT_EQ(manager.GetTemplate("", rule), -1);

  // A second load does nothing, even when the tree changed.
  AddTemplate("LeakGuard/media/late", Template("Late"));
  manager.Load();
  // Late was written after the first Load; the second Load returns before scanning, so it stays
  // unknown.
  EXPECT_EQ(manager.GetTemplate("Late", rule), -1);
}

TEST_F(TemplateTree, AddsTheCatalogueKeysOverWhatTheFileHeld) {
  BuildFixture();
  CProtectRuleTemplateManager manager(program_);
  manager.Load();
  // Word keeps its own rank 2 under Office's 3; Photo and Hosts have no ViewRank and get 5, Photo
  // under Media's default 5, Hosts under Network's 1.
  struct Case {
    const char* name;
    const char* category;
    int category_rank;
    const char* rule_type;
    int rank;
    const char* icon_path;
    const char* plugin_path;
  } cases[] = {
      {"Word", "Office", 3, "LeakGuard", 2, "LeakGuard/office/word/word.svg", ""},
      {"Photo", "Media", 5, "LeakGuard", 5, "", ""},
      {"Hosts", "Network", 1, "SystemGuard", 5, "", "SystemGuard/net/hosts/Fake.so"},
  };
  for (const Case& c : cases) {
    CProtectRule rule;
    ASSERT_EQ(manager.GetTemplate(c.name, rule), 0) << c.name;
    EXPECT_EQ(GetRuleText(rule, layout::kCategory), c.category) << c.name;
    EXPECT_EQ(rule.GetString("EditInfo::EditOption::CategoryViewRank"),
              std::to_string(c.category_rank));
    EXPECT_EQ(rule.GetString("EditInfo::RuleType"), c.rule_type) << c.name;
    EXPECT_EQ(rule.GetString("EditInfo::EditOption::ViewRank"), std::to_string(c.rank)) << c.name;
    EXPECT_EQ(rule.GetString("EditInfo::Description::TemplateName"), c.name);
    // The "absent" default tells a missing key from an empty one: a template without an icon or
    // plug-in file still gets the key, set to the empty string.
    EXPECT_EQ(rule.GetString("EditInfo::Description::IconPath", "absent"), c.icon_path) << c.name;
    EXPECT_EQ(rule.GetString("EditInfo::Plugin::PluginPath", "absent"), c.plugin_path) << c.name;
  }
}

TEST_F(TemplateTree, ElementsEqualInEveryKeyEndReversed) {
  // Two categories equal in rank and name, and in one of them two templates equal in
  // category, rank, name and template name: each pair ends in the reverse of the order
  // the file system listed it.
  Category("LeakGuard/twin1", {{"Name", "Twin"}, {"Title", "one"}});
  Category("LeakGuard/twin2", {{"Name", "Twin"}, {"Title", "two"}});
  AddTemplate("LeakGuard/twin1/a", Template("Same", {{"EditInfo::Description::Info", "a"}}));
  AddTemplate("LeakGuard/twin1/b", Template("Same", {{"EditInfo::Description::Info", "b"}}));
  // The file system's listing order is read first, because which twin ends up first depends on it.
  std::vector<std::string> listed = ListSubfolders(root_ + "LeakGuard/");
  std::vector<std::string> templates_listed = ListSubfolders(root_ + "LeakGuard/twin1/");
  ASSERT_EQ(listed.size(), 2u);
  ASSERT_EQ(templates_listed.size(), 2u);

  CProtectRuleTemplateManager manager(program_);
  manager.Load();
  CWorkspaceListAccess categories = manager.GetCategoryList();
  ASSERT_EQ(categories.GetChildCount(), 2);
  // Equal in rank and name, the twin listed second ends at index 0, so the expected title follows
  // the listing.
  std::string first_title = listed[1] == "twin1" ? "one" : "two";
  EXPECT_EQ(CCategoryInfo(categories.GetItem(0)).GetTitle(), first_title);
  int twin1 = first_title == "one" ? 0 : 1;
  CWorkspaceListAccess templates = manager.GetTemplateList(twin1);
  ASSERT_EQ(templates.GetChildCount(), 2);
  // Of the two "Same" templates, the one whose folder was listed second comes first; its Info key
  // holds its folder name.
  EXPECT_EQ(CProtectRule(templates.GetItem(0)).GetString("EditInfo::Description::Info"),
            templates_listed[1]);
}

TEST_F(TemplateTree, BadInputNeverStopsTheScan) {
  Category("LeakGuard/good", {{"Name", "Good"}});
  AddTemplate("LeakGuard/good/fine", Template("Fine"));
  // Huge: beyond what the reader takes.
  WriteTextFile(root_ + "LeakGuard/good/huge/Template.xml",
                "<?xml version=\"1.0\"?>\n<!--" + std::string(9u << 20, 'x') + "-->");
  // Deep: more nested nodes than the reader allows.
  std::string deep =
      "<?xml version=\"1.0\"?>\n<CWorkspaceClass type=\"CWorkspace\">"
      "<Subnode name=\"CWorkspace\"><Subnode name=\"Template\"><Key name=\"Name\">Deep</Key>";
  // The Name key "Deep" sits before the nesting, so only rejecting the whole file keeps this
  // template out of the result.
  for (int i = 0; i < 200; ++i) deep += "<Subnode name=\"n\">";
  for (int i = 0; i < 200; ++i) deep += "</Subnode>";
  WriteTextFile(root_ + "LeakGuard/good/deep/Template.xml",
                deep + "</Subnode></Subnode></CWorkspaceClass>");
  // Empty files, a named pipe, a device, links that loop or lead back up.
  WriteTextFile(root_ + "LeakGuard/good/empty/Template.xml", "");
  std::filesystem::create_directories(root_ + "LeakGuard/good/fifo");
  // Opening a named pipe for reading would wait for a writer, so the regular-file check must turn
  // it away before any read.
  ASSERT_EQ(mkfifo((root_ + "LeakGuard/good/fifo/Template.xml").c_str(), 0600), 0);
  std::filesystem::create_directories(root_ + "LeakGuard/good/device");
  // The link leads to a character device, which the regular-file check rejects after following the
  // link.
  std::filesystem::create_symlink("/dev/zero", root_ + "LeakGuard/good/device/Template.xml");
  // The self-referring link is not a directory and is skipped; the links to the parent and back to
  // LeakGuard lead to folders holding no Template.xml or Category.xml, and the scan never descends
  // past a template folder.
  std::filesystem::create_symlink("loop", root_ + "LeakGuard/good/loop");
  std::filesystem::create_symlink("..", root_ + "LeakGuard/good/up");
  std::filesystem::create_symlink(root_ + "LeakGuard", root_ + "LeakGuard/back");
  // A dangling category link and an empty Category.xml add no category.
  std::filesystem::create_symlink("/nonexistent", root_ + "LeakGuard/dangling");
  WriteTextFile(root_ + "LeakGuard/empty/Category.xml", "");
  // A file named SystemGuard cannot be listed as a folder, so that rule type contributes nothing.
  WriteTextFile(root_ + "SystemGuard", "a file where a folder should be");

  CProtectRuleTemplateManager manager(program_);
  ASSERT_EQ(manager.Load(), 0);
  EXPECT_EQ(CategoryNames(manager), std::vector<std::string>{"Good"});
  EXPECT_EQ(TemplateNames(manager, 0), std::vector<std::string>{"Fine"});
}

TEST_F(TemplateTree, AFolderOthersCannotReadIsLeftOut) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: scans as another user";
  Category("LeakGuard/open", {{"Name", "Open"}});
  AddTemplate("LeakGuard/open/fine", Template("Fine"));
  Category("LeakGuard/closed", {{"Name", "Closed"}});
  AddTemplate("LeakGuard/closed/secret", Template("Secret"));
  AddTemplate("LeakGuard/open/sealed", Template("Sealed"));
  // The scratch tree is opened to everyone first, so only the two permissions set below decide
  // what the other user can read.
  chmod(scratch_.path().c_str(), 0755);
  for (auto& entry : std::filesystem::recursive_directory_iterator(program_)) {
    chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  // closed is still listed by its parent, but the other user cannot enter it, so its Category.xml
  // fails to load and the category, with Secret, is dropped.
  chmod((root_ + "LeakGuard/closed").c_str(), 0700);
  // Sealed's file cannot be read by the other user, so only that template is dropped from Open.
  chmod((root_ + "LeakGuard/open/sealed/Template.xml").c_str(), 0600);
  // The identity change happens in a forked child so the test process keeps its root rights; the
  // child reports through its exit status.
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    CProtectRuleTemplateManager manager(program_);
    manager.Load();
    bool ok = CategoryNames(manager) == std::vector<std::string>{"Open"} &&
              TemplateNames(manager, 0) == std::vector<std::string>{"Fine"};
    // _exit ends the child without running the test framework's or the fixture's cleanup, leaving
    // those to the parent.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// With no Template/ folder at all, both rule-type listings fail and Load still returns 0 with no
// categories.
TEST_F(TemplateTree, NoTreeIsAnEmptyCatalogue) {
  CProtectRuleTemplateManager manager(program_);
  EXPECT_EQ(manager.Load(), 0);
  EXPECT_EQ(manager.GetCategoryList().GetChildCount(), 0);
}

}  // namespace
}  // namespace tolvan
