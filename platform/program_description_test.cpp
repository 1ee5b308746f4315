/*
 * Tests the description lookup against throwaway .desktop entries in a fresh temporary folder, the
 * stat helper against /proc/self/exe and /tmp, and the package path against dpkg itself. The
 * package test is skipped where dpkg-query is absent.
 */
#include "platform/program_description.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tolvan::platform {
namespace {

class DesktopEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place. The fixture program is a small executable shell
    // script under bin/ that no package owns.
    char pattern[] = "/tmp/tolvan-desktop-XXXXXX";
    folder_ = mkdtemp(pattern);
    program_ = folder_ + "/bin/editor";
    std::filesystem::create_directories(folder_ + "/bin");
    std::filesystem::create_directories(folder_ + "/apps");
    std::ofstream(program_) << "#!/bin/sh\n";
    chmod(program_.c_str(), 0755);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void Entry(const std::string& name, const std::string& text) {
    std::ofstream(folder_ + "/apps/" + name) << text;
  }
  std::string folder_, program_;
};

TEST_F(DesktopEntries, TheEntryThatRunsTheProgramGivesNameAndComment) {
  // Named so it sorts first: the scan must pass over it because its Exec runs another program.
  Entry("a-other.desktop", "[Desktop Entry]\nName=Other\nExec=/usr/bin/true %U\n");
  // The quoted path and the %F field code must be undone for a match, and the Desktop Action
  // section's Name must not replace the main entry's.
  Entry("b-editor.desktop", "[Desktop Entry]\nName=Editor\nName[ja]=エディター\nComment=Writes text\n"
                            "Exec=\"" + program_ + "\" --new %F\n[Desktop Action x]\nName=Not this\n");
  ProgramDescription about;
  ASSERT_TRUE(DescribeFromDesktopEntries(program_, {folder_ + "/apps"}, &about));
  EXPECT_EQ(about.description, "エディター");
  EXPECT_EQ(about.developer, "Writes text");
}

TEST_F(DesktopEntries, TheEntryThatRunsTheProgramGivesItsIcon) {
  Entry("a-other.desktop", "[Desktop Entry]\nIcon=other\nExec=/usr/bin/true\n");
  Entry("b-editor.desktop", "[Desktop Entry]\nName=Editor\nIcon=accessories-text-editor\n"
                            "Exec=" + program_ + "\n[Desktop Action x]\nIcon=not-this\n");
  EXPECT_EQ(ProgramIconName(program_, {folder_ + "/apps"}), "accessories-text-editor");
  // Both sides go through realpath, so this holds even where /usr/bin/true is itself a link.
  EXPECT_EQ(ProgramIconName("/usr/bin/true", {folder_ + "/apps"}), "other");
  EXPECT_EQ(ProgramIconName(folder_ + "/bin/none", {folder_ + "/apps"}), "");
  EXPECT_EQ(ProgramIconName("relative", {folder_ + "/apps"}), "");
}

TEST_F(DesktopEntries, NoEntryNoPackageNoDescription) {
  Entry("x.desktop", "[Desktop Entry]\nName=X\nExec=/usr/bin/true\n");
  // The fixture script matches no entry and belongs to no package, so both steps give nothing.
  ProgramDescription about = DescribeProgram(program_, {folder_ + "/apps"});
  EXPECT_EQ(about.description, "");
  EXPECT_EQ(about.developer, "");
  // Names that are not absolute files are never looked up.
  for (const char* odd : {"", "不明", "relative/x", "/nonexistent/x", "/tmp/*"}) {
    EXPECT_EQ(DescribeProgram(odd, {folder_ + "/apps"}).description, "") << odd;
  }
}

TEST(TargetStat, FilesAndFolders) {
  // /proc/self/exe resolves to the running test binary, a regular file that is not empty.
  TargetStat file = StatTarget("/proc/self/exe");
  EXPECT_TRUE(file.found);
  EXPECT_FALSE(file.is_folder);
  EXPECT_GT(file.size, 0);
  TargetStat folder = StatTarget("/tmp");
  EXPECT_TRUE(folder.found);
  EXPECT_TRUE(folder.is_folder);
  EXPECT_FALSE(StatTarget("/nonexistent/file").found);
}

}  // namespace
}  // namespace tolvan::platform

namespace tolvan::platform {
namespace {

TEST(PackageDescription, TheOwningPackageGivesSummaryAndMaintainer) {
  if (access("/usr/bin/dpkg-query", X_OK) != 0) GTEST_SKIP() << "not a Debian system";
  // A folder that does not exist makes the entry scan find nothing, which forces the dpkg-query
  // path. The maintainer field carries an e-mail address, hence the '@'.
  ProgramDescription about = DescribeProgram("/usr/bin/dpkg", {"/nonexistent"});
  EXPECT_NE(about.description, "");
  EXPECT_NE(about.developer.find('@'), std::string::npos) << about.developer;
}

}  // namespace
}  // namespace tolvan::platform
