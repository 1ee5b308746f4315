// The program search for one extension over a fixture registry: a class with CurVer and
// its shell commands (a quoted program with a quoted argument, an expandable command), an
// open-with list (sub-keys and string values, MRUList ignored), a registration of one user
// only under HKEY_USERS, a program named without ".exe", an unquoted path with a space and
// two arguments, programs that are missing or that others could replace.
#include "editor/builder/extension_program_find.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "editor/builder/builder_fixture_testing.h"

namespace tolvan::builder {
namespace {

using Programs = std::vector<std::string>;

TEST(ExtensionProgramFindTest, ExtensionsAreNormalised) {
  EXPECT_EQ(CExtensionProgramFind::NormalizeExtension("doc"), ".doc");
  EXPECT_EQ(CExtensionProgramFind::NormalizeExtension("*.doc"), ".doc");
  EXPECT_EQ(CExtensionProgramFind::NormalizeExtension(".doc"), ".doc");
  EXPECT_EQ(CExtensionProgramFind::NormalizeExtension("**"), ".");
}

TEST(ExtensionProgramFindTest, EachRegistrationGivesItsProgram) {
  testing::ProgramFixture fixture;
  const std::string& bin = fixture.Bin();
  struct Case {
    const char* extension;
    Programs programs;
  };
  const Case cases[] = {
      {"doc", {bin + "/My Word", bin + "/printer"}},
      {"*.DOC", {bin + "/My Word", bin + "/printer"}},  // keys compare ignoring case
      {".tpic", {bin + "/Image Tool/view", bin + "/notepadish"}},
      {"uonly", {bin + "/userprog"}},
      {"tool", {bin + "/tool.exe"}},
      {"gone", {}},
      {"none", {}},
  };
  for (const Case& c : cases) {
    CExtensionProgramFind find(fixture.Sources());
    find.Find(c.extension);
    EXPECT_EQ(find.Programs(), c.programs) << c.extension;
  }
}

TEST(ExtensionProgramFindTest, ProgramsOfCommandLines) {
  testing::ProgramFixture fixture;
  const std::string& bin = fixture.Bin();
  struct Case {
    std::string command;
    Programs programs;
  };
  const Case cases[] = {
      {"\"" + bin + "/My Word\" \"/some file.doc\"", {bin + "/My Word"}},
      {bin + "/Image Tool/view -a -b", {bin + "/Image Tool/view"}},
      {"notepadish", {bin + "/notepadish"}},
      {"%BIN%/printer", {bin + "/printer"}},
      {"\"" + bin + "/My Word", {bin + "/My Word"}},  // an unclosed quote: the rest is the path
      {"\"\"", {}},
      {"relative/prog x", {}},
      {std::string(100000, ' '), {}},
      {bin, {}},  // a folder is no program
  };
  for (const Case& c : cases) {
    CExtensionProgramFind find(fixture.Sources());
    find.AddProgramOfCommand(c.command);
    EXPECT_EQ(find.Programs(), c.programs) << c.command.substr(0, 80);
  }
}

TEST(ExtensionProgramFindTest, AProgramOthersCouldReplaceIsNeverFound) {
  testing::ProgramFixture fixture;
  std::string open = fixture.Root() + "/open";
  testing::WriteProgram(open + "/evil");
  chmod(open.c_str(), 0777);
  testing::WriteProgram(fixture.Bin() + "/writable");
  chmod((fixture.Bin() + "/writable").c_str(), 0666 | 0111);
  CExtensionProgramFind find(fixture.Sources());
  find.AddProgramOfCommand(open + "/evil %1");
  find.AddProgramOfCommand(fixture.Bin() + "/writable");
  EXPECT_EQ(find.Programs(), Programs{});
}

TEST(ExtensionProgramFindTest, EachProgramOnceAcrossExtensionsWithoutRegardToCase) {
  testing::ProgramFixture fixture;
  CExtensionProgramFind find(fixture.Sources());
  find.Find("doc");
  find.Find("DOC");
  find.AddProgramOfCommand(fixture.Bin() + "/printer");
  EXPECT_EQ(find.Programs(), (Programs{fixture.Bin() + "/My Word", fixture.Bin() + "/printer"}));
}

}  // namespace
}  // namespace tolvan::builder
