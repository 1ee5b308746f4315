/*
 * Checks SystemFileFacts against a temporary folder holding a file, a self-referring link and a
 * dangling link. Each case covers one outcome of Examine. CanonicalPath is then tried on a
 * resolvable path and a missing one, and the folder is removed with rm -rf at the end.
 */
#include "platform/file_facts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace tolvan::platform {
namespace {

TEST(FileFacts, OnlyMissingPathsAreAbsent) {
  char folder[] = "/tmp/tolvan_file_facts_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string dir = folder;
  std::ofstream(dir + "/file") << "x";
  // The link names itself, so following it fails with ELOOP and the result stays unknown.
  ASSERT_EQ(symlink("loop", (dir + "/loop").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir + "/dangling").c_str()), 0);

  struct Case {
    std::string path;
    FileExistence existence;
    bool directory;
  } cases[] = {
      {dir, FileExistence::kPresent, true},
      {dir + "/file", FileExistence::kPresent, false},
      {dir + "/missing", FileExistence::kAbsent, false},
      {dir + "/missing/below", FileExistence::kAbsent, false},  // ENOENT
      {dir + "/file/below", FileExistence::kAbsent, false},     // ENOTDIR
      {dir + "/dangling", FileExistence::kAbsent, false},       // the open would create it
      {dir + "/loop", FileExistence::kUnknown, false},          // ELOOP
      {dir + "/" + std::string(5000, 'a'), FileExistence::kUnknown, false},  // ENAMETOOLONG
  };
  for (const Case& c : cases) {
    FileFacts facts = SystemFileFacts().Examine(c.path);
    EXPECT_EQ(facts.existence, c.existence) << c.path.substr(0, 80);
    // is_directory is false in every failing case, because Examine sets it only for present paths.
    EXPECT_EQ(facts.is_directory, c.directory) << c.path.substr(0, 80);
  }

  std::string canonical;
  // Resolution removes the "/./" step, leaving the plain path to the file.
  EXPECT_TRUE(SystemFileFacts().CanonicalPath(dir + "/./file", &canonical));
  EXPECT_EQ(canonical, dir + "/file");
  EXPECT_FALSE(SystemFileFacts().CanonicalPath(dir + "/missing", &canonical));
  EXPECT_EQ(canonical, dir + "/file") << "a failed resolution leaves the output alone";

  std::string command = "rm -rf '" + dir + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace tolvan::platform
