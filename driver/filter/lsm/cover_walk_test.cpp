/*
 * Runs WalkCover over a scratch tree of mixed-case names that holds a symbolic link /Open/link to
 * /Secret, and checks which inodes get which cover bits. Each pattern is built by upper-casing the
 * full scratch path. The Walk helper merges the sink's covers by device and inode and checks that
 * each reported path still names that inode. It then maps the covers back to the fixture paths it
 * knows.
 */
#include "driver/filter/lsm/cover_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "common/utf16.h"
#include "driver/core/record_fixtures.h"
#include "driver/filter/lsm/lsm_guard.h"
#include "platform/scratch_folder_testing.h"

namespace tolvan {
namespace {

class CoverWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    root_ = scratch_.Path();
    for (const char* dir : {"/Secret", "/Secret/Sub", "/Open", "/Open/Deep"}) Dir(dir);
    for (const char* file : {"/Secret/a.txt", "/Secret/Sub/b.txt", "/Open/plain.txt",
                             "/Open/Note.TXT", "/Open/Deep/Note.txt"})
      File(file);
    symlink((root_ + "/Secret").c_str(), (root_ + "/Open/link").c_str());
  }
  void Dir(const std::string& d) { mkdir((root_ + d).c_str(), 0755); }
  void File(const std::string& f) { std::ofstream(root_ + f) << "x"; }
  std::u16string Upper(const std::string& s) { return Utf16Upcase(ToUtf16(root_ + s)); }

  // The walk's covers by path below the scratch folder.
  std::map<std::string, uint32_t> Walk(std::vector<std::u16string> patterns, size_t limit = 1000) {
    RuleTable table;
    uint32_t group = 1;
    for (const auto& p : patterns) table.Add(fixtures::PathRecord(group++, p, OpBlock));
    table.Publish();
    std::map<std::pair<dev_t, ino_t>, uint32_t> by_inode;
    CoverSink sink = [&](dev_t dev, ino_t ino, uint32_t cover, const std::string& path) {
      // Covers are OR-ed per inode, so any repeated report of one inode merges into one entry.
      by_inode[{dev, ino}] |= cover;
      struct stat st;
      EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
      EXPECT_EQ(st.st_ino, ino) << path;
    };
    std::atomic<bool> stop{false};
    result_ = WalkCover(*table.Current(), sink, stop, limit, [](const std::string&) {});
    std::map<std::string, uint32_t> out;
    for (const char* p : {"/Secret", "/Secret/Sub", "/Open", "/Open/Deep", "/Secret/a.txt",
                          "/Secret/Sub/b.txt", "/Open/plain.txt", "/Open/Note.TXT",
                          "/Open/Deep/Note.txt"}) {
      struct stat st;
      if (lstat((root_ + p).c_str(), &st) == 0 && by_inode.count({st.st_dev, st.st_ino}))
        out[p] = by_inode[{st.st_dev, st.st_ino}];
    }
    return out;
  }

  test_support::ScratchFolder scratch_{"cover_walk"};
  std::string root_;
  CoverWalkResult result_;
};

constexpr uint32_t F = LsmGuard::kFile, D = LsmGuard::kFolder;

TEST_F(CoverWalkTest, AFolderPatternCoversItsTreeWhateverTheCaseOfItsNames) {
  auto got = Walk({Upper("/Secret/*")});
  std::map<std::string, uint32_t> want = {
      {"/Secret", D}, {"/Secret/Sub", F | D}, {"/Secret/a.txt", F}, {"/Secret/Sub/b.txt", F}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(result_.files, 3u);
  EXPECT_EQ(result_.folders, 1u);
}

TEST_F(CoverWalkTest, AFilePatternCoversThatFileOnlyAndDoesNotDescend) {
  auto got = Walk({Upper("/Open/note.txt")});
  std::map<std::string, uint32_t> want = {{"/Open/Note.TXT", F}};
  EXPECT_EQ(got, want);
  // The four entries are Deep, plain.txt, Note.TXT and link. The pattern is not deep, so
  // /Open/Deep is never read.
  EXPECT_EQ(result_.entries, 4u);  // the entries of /Open, not those of /Open/Deep
}

TEST_F(CoverWalkTest, SymbolicLinksAreNotFollowedAndTheLimitHolds) {
  // A limit of 2 stops covering after two inodes and marks the result truncated.
  auto got = Walk({Upper("/Open/*")}, 2);
  EXPECT_TRUE(result_.truncated);
  EXPECT_EQ(result_.files + result_.folders, 2u);
  got = Walk({Upper("/Open/*")});
  EXPECT_FALSE(got.count("/Secret/a.txt"));  // reachable only through /Open/link
  EXPECT_EQ(got.at("/Open/Deep/Note.txt"), F);
}

TEST_F(CoverWalkTest, PatternsWithoutAFolderAndMissingFoldersCoverNothing) {
  // A pattern starting with '*' is unbounded, and a folder that does not exist resolves to no
  // directory.
  EXPECT_TRUE(Walk({u"*\\SECRET\\*", Upper("/Missing/*")}).empty());
  EXPECT_EQ(result_.files + result_.folders, 0u);
}

}  // namespace
}  // namespace tolvan
