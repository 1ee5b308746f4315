/*
 * Builds a fake /usr tree holding two links to one script, a dangling link, a folder and a missing
 * name. Only the script's real path is expected, once; an empty list gives an empty result.
 */
#include "platform/installed_programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/scratch_folder_testing.h"

namespace tolvan::platform {
namespace {

namespace fs = std::filesystem;

TEST(InstalledProgramsTest, RealFilesOnceEachOnlyWhenPresent) {
  test_support::ScratchFolder scratch("programs");
  ASSERT_FALSE(scratch.Path().empty());
  // The path is made canonical because realpath also resolves any link inside the scratch path,
  // and the expected text must match.
  std::string root = fs::canonical(scratch.Path()).string();
  fs::create_directories(root + "/usr/lib/firefox-esr");
  fs::create_directories(root + "/usr/bin");
  std::ofstream(root + "/usr/lib/firefox-esr/firefox-esr") << "#!/bin/sh\n";
  fs::create_symlink(root + "/usr/lib/firefox-esr/firefox-esr", root + "/usr/bin/firefox-esr");
  // This is a relative link to the other link, so two hops still end at the same script.
  fs::create_symlink("firefox-esr", root + "/usr/bin/firefox");
  fs::create_symlink(root + "/nowhere", root + "/usr/bin/chromium");
  EXPECT_EQ(InstalledPrograms({root + "/usr/bin/firefox", root + "/usr/bin/firefox-esr",
                               root + "/usr/bin/chromium", root + "/usr/bin",
                               root + "/usr/bin/missing"}),
            std::vector<std::string>{root + "/usr/lib/firefox-esr/firefox-esr"});
  EXPECT_TRUE(InstalledPrograms({}).empty());
}

}  // namespace
}  // namespace tolvan::platform
