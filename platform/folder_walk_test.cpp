// The folder walk of the extension scan: every regular file once, links never walked into
// (a link loop, a link to another folder), a link to a file counted, each folder once even
// when reached twice, a missing folder skipped, very deep nesting without a crash, and a
// stop asked inside a huge folder honoured within kCheckEvery names.
#include "platform/folder_walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/scratch_folder_testing.h"

namespace tolvan::platform {
namespace {

namespace fs = std::filesystem;

class Recorder : public FolderWalkVisitor {
 public:
  bool KeepGoing() override {
    ++asked;
    return stop_after_files == 0 || files.size() < stop_after_files;
  }
  void EnterFolder(const std::string& path) override { folders.push_back(path); }
  void File(std::string_view name) override { files.emplace_back(name); }

  size_t stop_after_files = 0;
  size_t asked = 0;
  std::vector<std::string> folders;
  std::vector<std::string> files;
};

void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

TEST(FolderWalkTest, FilesOnceLinksNotWalkedFoldersOnce) {
  test_support::ScratchFolder scratch("tolvan_walk");
  fs::path root = scratch.Path() + "/root";
  fs::path outside = scratch.Path() + "/outside";
  Touch(root / "a.txt");
  Touch(root / "sub" / "b.DOC");
  Touch(root / "sub" / "deeper" / "c");
  Touch(outside / "secret.key");
  fs::create_directory_symlink(root, root / "sub" / "loop");
  fs::create_directory_symlink(outside, root / "to_outside");
  fs::create_symlink(outside / "secret.key", root / "linked.key");
  fs::create_symlink(scratch.Path() + "/missing", root / "dangling.x");

  FolderWalk walk;
  Recorder recorder;
  ASSERT_TRUE(walk.Walk(root.string(), recorder));
  std::sort(recorder.files.begin(), recorder.files.end());
  EXPECT_EQ(recorder.files, (std::vector<std::string>{"a.txt", "b.DOC", "c", "linked.key"}));
  EXPECT_EQ(recorder.folders.size(), 3u);
  EXPECT_EQ(recorder.folders.front(), root.string() + "/");
  EXPECT_EQ(walk.FoldersRead(), 3u);

  // The same tree again (an overlapping protect path) adds nothing; a missing one is skipped.
  Recorder again;
  EXPECT_TRUE(walk.Walk((root / "sub").string(), again));
  EXPECT_TRUE(walk.Walk(scratch.Path() + "/nowhere", again));
  EXPECT_TRUE(again.files.empty());
  EXPECT_EQ(walk.FoldersSkipped(), 1u);
}

TEST(FolderWalkTest, DeepNestingEndsWithoutACrash) {
  test_support::ScratchFolder scratch("tolvan_walk_deep");
  // Deeper than a path can name: the walk reads what it can reach and skips the rest.
  std::string path = scratch.Path();
  ASSERT_EQ(chdir(path.c_str()), 0);
  for (int i = 0; i < 2100; ++i) {
    ASSERT_EQ(mkdir("d", 0755), 0);
    ASSERT_EQ(chdir("d"), 0);
  }
  std::ofstream("leaf.deep") << "x";
  ASSERT_EQ(chdir("/"), 0);
  FolderWalk walk;
  Recorder recorder;
  EXPECT_TRUE(walk.Walk(path, recorder));
  EXPECT_GT(walk.FoldersRead(), 1000u);
  EXPECT_GE(walk.FoldersSkipped(), 1u);
  // ScratchFolder's remove_all cannot name the deepest folders either: take them apart here.
  ASSERT_EQ(chdir(path.c_str()), 0);
  int depth = 0;
  while (chdir("d") == 0) ++depth;
  unlink("leaf.deep");
  for (; depth > 0; --depth) {
    ASSERT_EQ(chdir(".."), 0);
    rmdir("d");
  }
  ASSERT_EQ(chdir("/"), 0);
}

TEST(FolderWalkTest, AStopInsideAHugeFolderIsHonouredWithinACheck) {
  test_support::ScratchFolder scratch("tolvan_walk_huge");
  for (int i = 0; i < 5000; ++i) std::ofstream(scratch.Path() + "/f" + std::to_string(i) + ".x");
  FolderWalk walk;
  Recorder recorder;
  recorder.stop_after_files = 10;
  EXPECT_FALSE(walk.Walk(scratch.Path(), recorder));
  EXPECT_LE(recorder.files.size(), FolderWalk::kCheckEvery);
}

}  // namespace
}  // namespace tolvan::platform
