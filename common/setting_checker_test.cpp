/*
 * Tests the setting checker by feeding CheckSettingText documents built line by line, so that each
 * expected finding's line can be counted by hand. The table test runs every case against one
 * FakeFacts, compares the exit code, the number of findings, and each finding's line and a piece
 * of its text. FormatSettingFinding output serves only as the failure message there, while
 * separate tests pin down its exact text and LineAndColumnOf's character counting. The last test
 * checks that without a file source a folder path is not flagged.
 */
#include "common/setting_checker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_facts.h"

namespace tolvan {
namespace {

// A document whose Setting node holds `setting` (lines of XML, one per element, so that the
// expected line numbers can be counted: the header is 4 lines, `setting` starts on line 5).
std::string Document(const std::string& setting) {
  // The four header literals join into one literal, so `+ setting` yields a std::string. The three
  // closing lines come after `setting`, so they never shift a line inside it.
  return "<?xml version=\"1.0\"?>\n"
         "<CWorkspaceClass type=\"CWorkspace\">\n"
         "<Subnode name=\"CWorkspace\">\n"
         "<Subnode name=\"Setting\">\n" +
         setting +
         "</Subnode>\n"
         "</Subnode>\n"
         "</CWorkspaceClass>\n";
}

// One rule, ProtectRule_0000, named "r", with `protect_info` inside ProtectInfo. Line 5 is
// the list, 6 the rule, 7 the Name, 8 ProtectInfo, `protect_info` begins on line 9.
std::string OneRule(const std::string& protect_info, const std::string& rule_extra = "") {
  return Document("<Subnode name=\"ProtectRule\">\n"
                  "<Subnode name=\"ProtectRule_0000\">\n"
                  "<Key name=\"Name\">r</Key>\n"
                  "<Subnode name=\"ProtectInfo\">\n" +
                  protect_info + "</Subnode>\n" + rule_extra +
                  "</Subnode>\n"
                  "</Subnode>\n");
}

std::string Paths(const std::string& list, std::vector<std::string> entries);

// A rule list (lines 5 to 9) holding one clean rule.
std::string OneRuleList() {
  return "<Subnode name=\"ProtectRule\">\n<Subnode name=\"ProtectRule_0000\">\n"
         "<Key name=\"Name\">r</Key>\n<Subnode name=\"ProtectInfo\">\n"
         "<Subnode name=\"ProtectPathList\"><Key name=\"ProtectPathList_0000\">/x/*</Key>"
         "</Subnode></Subnode></Subnode></Subnode>\n";
}

// Writes one line to open the list, one per entry and one to close it, so entry i is on the list's
// line plus 1 + i.
std::string Paths(const std::string& list, std::vector<std::string> entries) {
  std::string out = "<Subnode name=\"" + list + "\">\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    char name[16];
    // Entry index 1 gives "_0001", which becomes the key name ProtectPathList_0001 for the list
    // ProtectPathList.
    std::snprintf(name, sizeof(name), "_%04d", static_cast<int>(i));
    out += "<Key name=\"" + list + name + "\">" + entries[i] + "</Key>\n";
  }
  return out + "</Subnode>\n";
}

// Lets a case build rule items by hand, for instance ones without a Name, while keeping
// ProtectInfo's own two lines.
std::string Info(const std::string& inside) {
  return "<Subnode name=\"ProtectInfo\">\n" + inside + "</Subnode>\n";
}

std::string Protect(std::vector<std::string> entries) {
  return Paths("ProtectPathList", std::move(entries));
}

// Says /srv/data is a folder, everything else a file.
class FakeFacts : public platform::FileFactSource {
 public:
  // Every path counts as present, and only the exact text "/srv/data" is a folder. "/srv/data/"
  // and "/srv/other/" are not, so the trailing-slash case must be caught from the text alone.
  platform::FileFacts Examine(const std::string& path) override {
    platform::FileFacts facts;
    facts.existence = platform::FileExistence::kPresent;
    facts.is_directory = path == "/srv/data";
    return facts;
  }
  // Canonicalisation always fails here.
  bool CanonicalPath(const std::string&, std::string*) override { return false; }
};

struct Expected {
  // Even when the line is skipped, the text part is still matched.
  int line;  // 0: not checked
  std::string text_part;
};

struct CheckCase {
  const char* name;
  std::string document;
  int exit_code;
  // The count is asserted first, then each finding is compared at the same index, so an extra,
  // missing or reordered finding fails.
  std::vector<Expected> findings;  // exactly these, in order
};

std::vector<CheckCase> Cases() {
  // Worked line in the duplicate-names case: item 0000 opens on 6 and ends on 12, item 0001 spans
  // 13 to 20, and item 0002 opens on 21 with its Name on 22. That is why the duplicate is reported
  // on 22 and the nameless rule on 6. In the long-registry case EventType is on 9, so the two
  // entries are on 11 and 12, and only the first is flagged.
  return {
      {"clean rule", OneRule(Protect({"/srv/data/*"})), kCheckClean, {}},
      {"empty file is a document without Setting", "", kCheckErrors,
       {{1, "holds no Setting node"}}},
      {"xml error has line and column",
       "<?xml version=\"1.0\"?>\n<CWorkspaceClass type=\"CWorkspace\">\n"
       "<Subnode name=\"CWorkspace\">\n  <Subnode name=\"Setting\">\n  <Foo/>\n",
       kCheckErrors,
       {{5, "only CWorkspaceClass, Subnode and Key elements are allowed (\"無効なタグです\")"}}},
      {"unclosed subnode", "<Subnode name=\"CWorkspace\">\n<Subnode name=\"Setting\">\n",
       kCheckErrors, {{2, "is never closed"}}},
      {"AcceptIfNoUI under ProtectOption",
       OneRule(Protect({"/srv/data/*"}) +
               "<Subnode name=\"ProtectOption\">\n<Key name=\"AcceptIfNoUI\">0</Key>\n</Subnode>\n"),
       kCheckWarnings,
       {{13, "key AcceptIfNoUI in Setting::ProtectRule::ProtectRule_0000::ProtectInfo::"
             "ProtectOption is not read by the service; it belongs at "
             "ProtectInfo::ProgramOption::AcceptIfNoUI"}}},
      {"ReadAccess directly under ProtectInfo",
       OneRule("<Key name=\"ReadAccess\">0</Key>\n" + Protect({"/srv/data/*"})), kCheckWarnings,
       {{9, "it belongs at ProtectInfo::AccessType::ReadAccess"}}},
      {"misspelt key", OneRule(Protect({"/srv/data/*"}) + "<Key name=\"eventType\">x</Key>\n"),
       kCheckWarnings, {{12, "key eventType in"}}},
      {"global option inside a rule names both places",
       OneRule(Protect({"/srv/data/*"}) + "<Key name=\"UnloadProtect\">1</Key>\n"),
       kCheckWarnings,
       {{12, "it belongs at ProtectInfo::ProtectOption::UnloadProtect or "
             "Setting::GlobalOption::UnloadProtect"}}},
      {"no rule", Document(""), kCheckWarnings, {{4, "holds no protection rule"}}},
      {"rule key at document level",
       Document("<Key name=\"AcceptService\">0</Key>\n"), kCheckWarnings,
       {{4, "holds no protection rule"},
        {5, "key AcceptService in Setting is not read by the service; it belongs at "
            "Setting::ProtectRule::ProtectRule_NNNN::ProtectInfo::ProgramOption::AcceptService"}}},
      {"folder path without wildcard (trailing slash)", OneRule(Protect({"/srv/other/"})),
       kCheckWarnings, {{10, "write \"/srv/other/*\""}}},
      {"folder path without wildcard (existing folder)", OneRule(Protect({"/srv/data"})),
       kCheckWarnings, {{10, "names a folder without a wildcard"}}},
      {"a file path without wildcard is fine", OneRule(Protect({"/srv/data.txt"})), kCheckClean, {}},
      {"relative path", OneRule(Protect({"data/*"})), kCheckWarnings,
       {{9, "no entry of ProtectPathList is usable"}, {10, "\"data/*\" is relative"}}},
      {"relative exclusion path",
       OneRule(Protect({"/srv/data/*"}) + Paths("ExclusionPathList", {"~/x"})), kCheckWarnings,
       {{12, "no entry of ExclusionPathList"}, {13, "is relative"}}},
      {"long registry root",
       OneRule("<Key name=\"EventType\">RegistryAccess</Key>\n" +
               Protect({"HKEY_LOCAL_MACHINE\\SOFTWARE\\X\\V", "HKLM\\SOFTWARE\\Y"})),
       kCheckWarnings, {{11, "begins with HKEY_LOCAL_MACHINE\\, which a rule does not understand, "
                             "and is dropped; write HKLM\\ instead"}}},
      {"lower-case registry root and HKCU",
       OneRule("<Key name=\"EventType\">RegistryAccess</Key>\n" +
               Protect({"hklm\\SOFTWARE\\X", "HKCU\\Software\\X"})),
       kCheckWarnings,
       {{10, "no entry of ProtectPathList is usable"},
        {11, "begins with hklm\\"},
        {12, "write HKU\\<uid>\\ (or HKU\\*\\ for every user)"}}},
      {"empty rule", OneRule(""), kCheckWarnings,
       {{6, "has no ProtectPathList and no ProtectFileList entry"}}},
      {"no access kind",
       OneRule(Protect({"/srv/data/*"}) +
               "<Subnode name=\"AccessType\">\n<Key name=\"ReadAccess\">0</Key>\n</Subnode>\n"),
       kCheckWarnings, {{12, "watches no access"}}},
      {"overlong pattern", OneRule(Protect({"/" + std::string(1100, 'a') + "/*"})),
       kCheckWarnings, {{10, "longer than 1024 bytes"}}},
      {"file pattern without path", OneRule(Protect({"/srv/data/*"}) +
                                            Paths("ProtectFileList", {"report.odt", "*.doc"})),
       kCheckWarnings, {{13, "write \"*/report.odt\""}}},
      {"unknown EventType and not-a-number switch",
       OneRule("<Key name=\"EventType\">Registry</Key>\n" + Protect({"/srv/data/*"}) +
               "<Subnode name=\"ProgramOption\">\n<Key name=\"AcceptService\">no</Key>\n"
               "</Subnode>\n"),
       kCheckWarnings,
       {{9, "EventType \"Registry\" is none of FileAccess, RegistryAccess"},
        {14, "AcceptService \"no\" is not a number"}}},
      {"program paths", Document(OneRuleList() + "<Subnode name=\"BlockProgramList\">\n"
                                 "<Key name=\"BlockProgramList_0000\">curl</Key>\n"
                                 "<Key name=\"BlockProgramList_0001\">/usr/bin/*</Key>\n"
                                 "</Subnode>\n"),
       kCheckWarnings, {{11, "not a full path"}, {12, "wildcards are not understood"}}},
      {"rule without name and duplicate names",
       Document("<Subnode name=\"ProtectRule\">\n"
                "<Subnode name=\"ProtectRule_0000\">\n" + Info(Protect({"/a/*"})) + "</Subnode>\n"
                "<Subnode name=\"ProtectRule_0001\">\n<Key name=\"Name\">x</Key>\n" +
                Info(Protect({"/b/*"})) + "</Subnode>\n"
                "<Subnode name=\"ProtectRule_0002\">\n<Key name=\"Name\">x</Key>\n" +
                Info(Protect({"/c/*"})) + "</Subnode>\n</Subnode>\n"),
       kCheckWarnings,
       {{6, "has no Name"}, {22, "the Name is used by ProtectRule_0001 too"}}},
  };
}

TEST(SettingCheckerTest, TableOfDocuments) {
  FakeFacts facts;
  for (const CheckCase& c : Cases()) {
    // Puts the case name in every failure message below.
    SCOPED_TRACE(c.name);
    SettingCheckResult result = CheckSettingText(c.document, &facts);
    std::vector<std::string> printed;
    // The formatted findings are built only to show what the checker actually found when an
    // expectation fails.
    for (const SettingFinding& f : result.findings) printed.push_back(FormatSettingFinding("S.xml", f));
    EXPECT_EQ(result.ExitCode(), c.exit_code) << ::testing::PrintToString(printed);
    // ASSERT returns from the whole test on a count mismatch, so later cases go unchecked, but the
    // loop never indexes past the shorter vector.
    ASSERT_EQ(result.findings.size(), c.findings.size()) << ::testing::PrintToString(printed);
    for (size_t i = 0; i < c.findings.size(); ++i) {
      // A line of 0 in the table skips the line check.
      if (c.findings[i].line != 0) {
        EXPECT_EQ(result.findings[i].line, c.findings[i].line) << printed[i];
      }
      EXPECT_THAT(result.findings[i].text, ::testing::HasSubstr(c.findings[i].text_part));
    }
  }
}

// The level word follows the place, and with line and column both 0 the place parts vanish,
// leaving only the file name before the colon.
TEST(SettingCheckerTest, FormatNamesFileLineAndColumn) {
  SettingFinding error{SettingFindingLevel::kError, 3, 7, "bad"};
  EXPECT_EQ(FormatSettingFinding("a.xml", error), "a.xml:3:7: error: bad");
  SettingFinding warning{SettingFindingLevel::kWarning, 0, 0, "odd"};
  EXPECT_EQ(FormatSettingFinding("a.xml", warning), "a.xml: warning: odd");
}

TEST(SettingCheckerTest, LineAndColumnCountCharacters) {
  int line = 0, column = 0;
  LineAndColumnOf("ab\nあいx", 9, &line, &column);  // "x" after two 3-byte characters
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 3);
  LineAndColumnOf("ab", 100, &line, &column);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 3);
}

TEST(SettingCheckerTest, CountsRulesWithoutFileFacts) {
  // This is the same document that warns in the existing-folder case, but with no FileFactSource
  // "/srv/data" may be a file, so nothing is found.
  SettingCheckResult result = CheckSettingText(OneRule(Protect({"/srv/data"})));
  EXPECT_EQ(result.rule_count, 1);
  EXPECT_EQ(result.ExitCode(), kCheckClean);  // without facts a path may be a file
}

}  // namespace
}  // namespace tolvan
