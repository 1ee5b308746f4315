/*
 * Tests the folder path checks. FakePrompter records each message box as "title|warn|text" or
 * "title|ask|text" and answers from a queue. FolderReviewTest builds a scratch tree and replaces
 * the machine's mount table with a made-up one: ext4 at the scratch root, with network and local
 * mounts below it. It keeps the real folder test, so existence checks hit the actual file system.
 * The table test runs each path through ReviewPath and compares both the kept path and the exact
 * sequence of boxes.
 */
#include "plugins/folder/folder_review.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugins/folder/haldor_texts.h"
#include "platform/scratch_folder_testing.h"

namespace tolvan::haldor {
namespace {

namespace fs = std::filesystem;

// Records every message box and answers the questions from a list (OK when it runs out).
class FakePrompter : public PathPrompter {
 public:
  void Warn(std::string_view title, std::string_view text) override {
    shown.push_back(std::string(title) + "|warn|" + std::string(text));
  }
  bool Confirm(std::string_view title, std::string_view text) override {
    shown.push_back(std::string(title) + "|ask|" + std::string(text));
    // When the queue is empty the answer is OK, so rows that list no answers accept every
    // question.
    if (answers.empty()) return true;
    bool answer = answers.front();
    // Answers are used up front first, one per question, in the order the questions come.
    answers.erase(answers.begin());
    return answer;
  }
  std::vector<std::string> shown;
  std::vector<bool> answers;
};

platform::MountEntry Mount(std::string point, std::string type, std::string source = "dev") {
  platform::MountEntry entry;
  entry.mount_point = std::move(point);
  entry.fs_type = std::move(type);
  // The default source "dev" has no ':', so a FUSE entry counts as remote only by its subtype or
  // by a source given with a colon.
  entry.source = std::move(source);
  return entry;
}

class FolderReviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    root_ = scratch_.Path();
    fs::create_directories(root_ + "/Data/Sub");
    facts_ = FolderFacts::OfThisMachine();
    // A test mount table: the scratch tree on ext4, network mounts below it.
    facts_.mounts = {Mount("/", "ext4"),
                     Mount(root_, "ext4"),
                     Mount(root_ + "/nfs", "nfs4", "server:/export"),
                     Mount(root_ + "/smb", "cifs", "//server/share"),
                     Mount(root_ + "/ssh", "fuse.sshfs", "user@host:/home"),
                     Mount(root_ + "/rclone", "fuse.rclone", "remote:"),
                     Mount(root_ + "/other", "fuse.unknownfs", "host:/x"),
                     Mount(root_ + "/ntfs", "fuseblk", "/dev/sdb1"),
                     Mount(root_ + "/bind", "ext4", "/dev/sda1")};
    // Each mount point gets a real "f" subfolder, so rows ending in "/f" exist and only the mount
    // type decides their outcome.
    for (const char* dir : {"nfs", "smb", "ssh", "rclone", "other", "ntfs", "bind"}) {
      fs::create_directories(root_ + "/" + dir + "/f");
    }
  }
  test_support::ScratchFolder scratch_{"haldor"};
  std::string root_;
  FolderFacts facts_;
};

TEST_F(FolderReviewTest, TableOfPaths) {
  const std::string bad(kBadPathTitle);
  const std::string empty = bad + "|warn|" + std::string(kEmptyPath);
  const std::string network = bad + "|warn|" + std::string(kNetworkPath);
  const std::string missing = bad + "|ask|" + std::string(kMissingFolder);
  const std::string system = bad + "|ask|" + std::string(kSystemFolder);
  struct Row {
    std::string text;
    std::vector<bool> answers;
    std::optional<std::string> kept;
    std::vector<std::string> shown;
  };
  // "/nfsnot" does not fall under the "/nfs" mount because of the separator, lands on the scratch
  // ext4 mount and only asks about a missing folder. "/ETC" asks about a missing folder, then
  // about a system folder, because the system check ignores case. "/usr/share/doc" is expected to
  // exist on the test machine, so it asks only the system question.
  const Row rows[] = {
      {"", {}, std::nullopt, {empty}},
      {"\\\\server\\share", {}, std::nullopt, {network}},
      {root_ + "/Data", {}, root_ + "/Data/", {}},
      {root_ + "/Data/", {}, root_ + "/Data/", {}},
      {root_ + "/Data/Sub", {}, root_ + "/Data/Sub/", {}},
      {root_ + "/nfs/f", {}, std::nullopt, {network}},
      {root_ + "/nfs", {}, std::nullopt, {network}},
      {root_ + "/smb/f", {}, std::nullopt, {network}},
      {root_ + "/ssh/f", {}, std::nullopt, {network}},
      {root_ + "/rclone/f", {}, std::nullopt, {network}},
      {root_ + "/other/f", {}, std::nullopt, {network}},
      {root_ + "/nfsnot", {true}, root_ + "/nfsnot/", {missing}},
      {root_ + "/ntfs/f", {}, root_ + "/ntfs/f/", {}},
      {root_ + "/bind/f", {}, root_ + "/bind/f/", {}},
      {root_ + "/Missing", {true}, root_ + "/Missing/", {missing}},
      {root_ + "/Missing", {false}, std::nullopt, {missing}},
      {"/usr/share/doc", {}, "/usr/share/doc/", {system}},
      {"/ETC", {}, "/ETC/", {missing, system}},
      {"/etc", {false}, std::nullopt, {system}},
      {"/", {}, "/", {system}},
      {"/opt", {}, "/opt/", {system}},
      {"/boot/", {}, "/boot/", {system}},
  };
  // Each row gets a fresh prompter, so no box or leftover answer carries over between rows.
  for (const Row& row : rows) {
    FakePrompter prompter;
    prompter.answers = row.answers;
    EXPECT_EQ(ReviewPath(row.text, facts_, prompter), row.kept) << row.text;
    // The whole sequence is compared, so the order of the checks is tested along with which boxes
    // appear.
    EXPECT_EQ(prompter.shown, row.shown) << row.text;
  }
}

TEST_F(FolderReviewTest, FoldersBelowProgramsAreNoSystemPaths) {
  // "/opt/app/" lies below the programs folder. "/optional/" and "/usrdata/" share letters with a
  // tree but not its closing separator.
  for (const char* path : {"/opt/app/", "/optional/", "/usrdata/", "/home/user/"}) {
    EXPECT_FALSE(IsSystemPath(path)) << path;
  }
  for (const char* path : {"/usr/", "/usr/local/share/", "/lib64/x/", "/sbin/", "/opt/",
                           "/Usr/Bin/", "/"}) {
    EXPECT_TRUE(IsSystemPath(path)) << path;
  }
}

TEST(FolderNames, DisplayNamesAndTexts) {
  struct Row {
    const char* path;
    const char* name;
  };
  // Covers repeated trailing separators, backslash paths, a drive root kept whole, and a bare
  // name.
  for (const Row& row : {Row{"/data/Data/", "Data"}, Row{"/data/Data", "Data"},
                         Row{"/", "/"}, Row{"C:\\", "C:\\"}, Row{"C:\\Data\\", "Data"},
                         Row{"Data", "Data"}, Row{"/a/b//", "b"}}) {
    EXPECT_EQ(DisplayName(row.path), row.name) << row.path;
  }
  // A nonzero AcceptService gives the protect texts, which name the folder; zero gives the isolate
  // texts, and the isolate description has no name in it.
  EXPECT_EQ(RuleTitle("/d/Data/", 1), "保護フォルダ \"Data\"");
  EXPECT_EQ(RuleInfo("/d/Data/", 1), "フォルダ \"Data\" 内のファイルを全て保護します。");
  EXPECT_EQ(RuleTitle("/d/Data/", 0), "隔離フォルダ \"Data\"");
  EXPECT_EQ(RuleInfo("/d/Data/", 0), "特別に重要なデータを保護します。");
  EXPECT_EQ(RuleTitle("/", 1), "保護フォルダ \"/\"");
  // WithSeparator adds the separator the path already uses, a backslash for "C:\a", and adds none
  // when one ends the path.
  EXPECT_EQ(WithSeparator("/a"), "/a/");
  EXPECT_EQ(WithSeparator("C:\\a"), "C:\\a\\");
  EXPECT_EQ(WithSeparator("/a/"), "/a/");
}

TEST(NetworkFilesystems, ByTypeAndSource) {
  EXPECT_TRUE(IsNetworkFilesystem(Mount("/m", "nfs")));
  EXPECT_TRUE(IsNetworkFilesystem(Mount("/m", "smb3")));
  // A colon in the source, as in "h:", is enough to mark an unlisted FUSE type as remote, and
  // sshfs is listed anyway.
  EXPECT_TRUE(IsNetworkFilesystem(Mount("/m", "fuse.sshfs", "h:")));
  // s3fs counts as network by its listed subtype, even though its source has no colon.
  EXPECT_TRUE(IsNetworkFilesystem(Mount("/m", "fuse.s3fs", "bucket")));
  EXPECT_FALSE(IsNetworkFilesystem(Mount("/m", "ext4")));
  EXPECT_FALSE(IsNetworkFilesystem(Mount("/m", "tmpfs")));
  // An unlisted subtype with no colon in its source is local.
  EXPECT_FALSE(IsNetworkFilesystem(Mount("/m", "fuse.portal", "portal")));
  // fuseblk is local even when it is a FUSE mount.
  EXPECT_FALSE(IsNetworkFilesystem(Mount("/m", "fuseblk", "/dev/sdb1")));
}

}  // namespace
}  // namespace tolvan::haldor
