/*
 * Checks the command-line switch end to end: each table line is parsed and compared with the
 * switch it should give, the joined arguments leave out the program's own name, and lines that ask
 * for no switch make RunInstallerSwitch return no exit code, so the editor would start.
 */
#include "editor/installer/installer_switch.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

TEST(InstallerSwitch, TheWholeRestOfTheLineComparedWithoutCase) {
  struct Case {
    const char* line;
    InstallerSwitch expected;
  };
  // A trailing space, a further word or a longer word after the switch makes the compared rest of
  // the line differ, so those lines give kNone.
  const Case cases[] = {
      {"/Install", InstallerSwitch::kInstall},
      {"/install", InstallerSwitch::kInstall},
      {"/INSTALL", InstallerSwitch::kInstall},
      {"/Uninstall", InstallerSwitch::kUninstall},
      {"/uNiNsTaLl", InstallerSwitch::kUninstall},
      {"word /Install", InstallerSwitch::kInstall},      // from the first '/'
      {"/Install now", InstallerSwitch::kNone},          // a further word: the editor
      {"/Install ", InstallerSwitch::kNone},
      {"-Install", InstallerSwitch::kNone},              // '-' starts it, but it is not "/Install"
      {"a-b /Install", InstallerSwitch::kInstall},       // a '/' wins over an earlier '-'
      {"/Install/Uninstall", InstallerSwitch::kNone},
      {"", InstallerSwitch::kNone},
      {"Install", InstallerSwitch::kNone},
      {"/", InstallerSwitch::kNone},
      {"/Installer", InstallerSwitch::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInstallerSwitch(c.line), c.expected) << "'" << c.line << "'";
  }
}

TEST(InstallerSwitch, ArgumentsJoinedWithoutTheProgramName) {
  const char* argv[] = {"/opt/Orvantis/Tolvan/TolvanSetup", "/Install", "now"};
  EXPECT_EQ(JoinArguments(3, argv), "/Install now");
  // With argc 1 only the program's name is present, so nothing is joined.
  EXPECT_EQ(JoinArguments(1, argv), "");
  EXPECT_EQ(ParseInstallerSwitch(JoinArguments(2, argv)), InstallerSwitch::kInstall);
}

TEST(InstallerSwitch, NoSwitchStartsTheEditor) {
  // Both lines parse to kNone, so RunInstallerSwitch returns before its root check and this test
  // runs without root.
  EXPECT_FALSE(RunInstallerSwitch("").has_value());
  EXPECT_FALSE(RunInstallerSwitch("/Install now").has_value());
}

}  // namespace
}  // namespace tolvan
