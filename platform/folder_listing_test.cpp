/*
 * Checks ListFolder on a scratch folder holding one subfolder, one empty file and one symbolic
 * link. Each name comes back once with its kind, and the link is reported as kOther because it is
 * not followed. A callback that returns false ends the listing after one call, and a -1 descriptor
 * fails.
 */
#include "platform/folder_listing.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/scratch_folder_testing.h"

namespace tolvan::platform {
namespace {

TEST(FolderListingTest, ListsNamesWithTheirKindsAndStopsWhenAsked) {
  test_support::ScratchFolder scratch("folder_listing");
  std::filesystem::create_directory(scratch.Path() + "/sub");
  { std::FILE* f = std::fopen((scratch.Path() + "/file").c_str(), "w"); std::fclose(f); }
  std::filesystem::create_symlink("file", scratch.Path() + "/link");
  int dir = open(scratch.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  std::map<std::string, EntryKind> seen;
  ASSERT_EQ(ListFolder(dir, [&](const char* name, EntryKind kind) {
              seen[name] = kind;
              return true;
            }),
            0);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen["sub"], EntryKind::kFolder);
  EXPECT_EQ(seen["file"], EntryKind::kFile);
  EXPECT_EQ(seen["link"], EntryKind::kOther);
  int calls = 0;
  // The callback returns 1 < 1, which is false, on its first call, so exactly one call is
  // expected.
  ASSERT_EQ(ListFolder(dir, [&](const char*, EntryKind) { return ++calls < 1; }), 0);
  EXPECT_EQ(calls, 1);
  close(dir);
  EXPECT_EQ(ListFolder(-1, [](const char*, EntryKind) { return true; }), -1);
}

}  // namespace
}  // namespace tolvan::platform
