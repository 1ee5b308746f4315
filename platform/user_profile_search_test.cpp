/*
 * Exercises SearchUserProfiles and HomeReader on a fixture account tree. Each test adds passwd
 * accounts and home contents through AccountFixture, then runs the search with RecordedFolder as
 * the per-user read. RecordedFolder follows a home's ".record" file to a folder, so writing that
 * file steers what each home yields. The checks cover which accounts are visited, how equal
 * folders merge, and which record contents, links and sizes HomeReader refuses. The last tests
 * call HomeReader's Confine and SubFolderNames directly on one home.
 */
#include "platform/user_profile_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/account_fixture_testing.h"

namespace tolvan::platform {
namespace {

namespace fs = std::filesystem;

// The per-user read of these tests: the folder that the home's "record" file names.
std::vector<std::string> RecordedFolder(const HomeReader& home) {
  // A missing or refused record returns an empty list, so that home adds nothing to the search.
  std::optional<std::string> record = home.ReadProfileFile(".record");
  if (!record) return {};
  // The record's text goes to Folder unchanged, which lets the record cases below decide exactly
  // what path Folder must confine to the home.
  std::optional<std::string> folder = home.Folder(*record);
  if (!folder) return {};
  return {*folder};
}

class UserProfileSearchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(fixture_.Root().empty()); }
  std::string Real(const std::string& path) { return fs::canonical(path).string(); }
  std::vector<std::string> Search(bool root = true) {
    // The output is seeded with "stale", and the expectations never contain it, so the search
    // replaces the list rather than appending to it.
    std::vector<std::string> found{"stale"};
    result_ = SearchUserProfiles(fixture_.Source(root), RecordedFolder, &found);
    return found;
  }
  test_support::AccountFixture fixture_;
  int result_ = 0;
};

TEST_F(UserProfileSearchTest, EveryEnabledAccountWithAHomeIsVisitedOnce) {
  fixture_.AddAccount("anna", 1000, "home/anna");
  fixture_.AddAccount("bo", 1001, "home/bo");
  fixture_.AddAccount("locked", 1002, "home/locked", "/bin/bash", "!$y$hash");
  fixture_.AddAccount("daemon", 2, "home/daemon", "/usr/sbin/nologin");
  fixture_.AddAccount("gone", 1003, "home/gone", "/bin/bash", "$y$hash", false);
  // locked and daemon get a record and a data folder just as anna and bo do, yet the expected list
  // omits them; the '!' password and the nologin shell are what set them apart. gone has no record
  // at all.
  for (const char* name : {"anna", "bo", "locked", "daemon"}) {
    fixture_.Folder(std::string("home/") + name + "/data");
    fixture_.Write(std::string("home/") + name + "/.record", "data");
  }
  EXPECT_EQ(Search(), (std::vector<std::string>{Real(fixture_.Root() + "/home/anna/data"),
                                                Real(fixture_.Root() + "/home/bo/data")}));
  EXPECT_EQ(result_, 0);
}

TEST_F(UserProfileSearchTest, NotRootOrNothingFoundIsMinusOne) {
  fixture_.AddAccount("anna", 1000, "home/anna");
  // No record exists yet, so nothing is found and the result is -1 even though the source may
  // search all accounts.
  EXPECT_TRUE(Search().empty());
  EXPECT_EQ(result_, -1);
  fixture_.Folder("home/anna/data");
  fixture_.Write("home/anna/.record", "data");
  // With a valid record in place, a source that may not search all accounts still finds nothing
  // and gives -1; the next search, allowed again, finds the one folder.
  EXPECT_TRUE(Search(false).empty());
  EXPECT_EQ(result_, -1);
  EXPECT_EQ(Search().size(), 1u);
  EXPECT_EQ(result_, 0);
}

TEST_F(UserProfileSearchTest, TheSameFolderInDifferentCaseIsOneEntry) {
  // Two homes whose paths differ only in case, and a third account sharing the first
  // home: their folders give one element, as the rule lists compare without regard to
  // case (and the filter matches so).
  fixture_.AddAccount("anna", 1000, "home/Shared");
  fixture_.AddAccount("bo", 1001, "home/shared");
  fixture_.AddAccount("cy", 1002, "home/Shared");
  for (const char* home : {"home/Shared", "home/shared"}) {
    fixture_.Folder(std::string(home) + "/Mail");
    fixture_.Write(std::string(home) + "/.record", "Mail");
  }
  // All three accounts lead to the same folder up to case, and the kept spelling is the one
  // reached through "home/Shared".
  std::vector<std::string> found = Search();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], Real(fixture_.Root() + "/home/Shared/Mail"));
}

TEST_F(UserProfileSearchTest, RecordsLeadingOutOfTheHomeAreRefused) {
  std::string home = fixture_.AddAccount("anna", 1000, "home/anna");
  fixture_.AddAccount("bo", 1001, "home/bo");
  fixture_.Folder("home/bo/secret");
  fixture_.Folder("home/anna/inside");
  fs::create_symlink(fixture_.Root() + "/home/bo/secret", home + "/out");
  fs::create_symlink("inside", home + "/in");
  struct Case {
    std::string record;
    bool found;
  } cases[] = {
      {"inside", true},
      {home + "/inside", true},
      {"./inside/", true},
      {"in", true},
      {fixture_.Root() + "/home/bo/secret", false},
      {"../bo/secret", false},
      {"inside/../inside", false},
      {"out", false},
      {"/etc", false},
      {"/", false},
      {"", false},
      {"missing", false},
      {std::string("inside\0x", 8), false},
  };
  // Each case overwrites anna's record. "inside/../inside" is refused even though it resolves
  // inside the home, while the link "in", which points to a folder in the home, is accepted.
  // Absolute paths are accepted only when they lie within the home.
  for (const Case& c : cases) {
    fixture_.Write("home/anna/.record", c.record);
    EXPECT_EQ(Search().size(), c.found ? 1u : 0u) << c.record;
  }
}

TEST_F(UserProfileSearchTest, ARecordFileThatIsALinkOutOrTooLargeIsNotRead) {
  std::string home = fixture_.AddAccount("anna", 1000, "home/anna");
  fixture_.Folder("home/anna/inside");
  std::string elsewhere = fixture_.Write("elsewhere", "inside");
  fs::create_symlink(elsewhere, home + "/.record");
  // .record is itself a link to a file outside the home, so it is not read, even though that file
  // names a real folder inside.
  EXPECT_TRUE(Search().empty());
  fs::remove(home + "/.record");
  // The six bytes of "inside" plus kMaxProfileBytes newlines exceed the size limit, so nothing is
  // found.
  fixture_.Write("home/anna/.record",
                 "inside" + std::string(HomeReader::kMaxProfileBytes, '\n'));
  EXPECT_TRUE(Search().empty());
  // At 1006 bytes the same kind of content is under the limit, and the direct call below confirms
  // that it is read.
  fixture_.Write("home/anna/.record", "inside" + std::string(1000, '\n'));
  // The reader gets the canonical home path and uid 1000, anna's uid, as the owner that links must
  // match.
  HomeReader reader(Real(home), 1000);
  EXPECT_TRUE(reader.ReadProfileFile(".record").has_value());
  EXPECT_FALSE(reader.ReadProfileFile("inside").has_value());  // a folder
}

TEST_F(UserProfileSearchTest, ALinkOwnedByAnotherUserIsNotFollowed) {
  // Only root can give a link an owner other than itself, so other runs skip this test.
  if (geteuid() != 0) GTEST_SKIP() << "giving a link another owner needs root";
  std::string home = fixture_.AddAccount("anna", 1000, "home/anna");
  fixture_.Folder("home/anna/inside");
  fs::create_symlink("inside", home + "/theirs");
  fs::create_symlink("inside", home + "/mine");
  // Both links point at "inside", but "theirs" belongs to uid 4242 rather than the reader's 1000
  // and is refused, while "mine" resolves to the real inside folder.
  ASSERT_EQ(lchown((home + "/theirs").c_str(), 4242, 4242), 0);
  ASSERT_EQ(lchown((home + "/mine").c_str(), 1000, 1000), 0);
  HomeReader reader(Real(home), 1000);
  EXPECT_FALSE(reader.Confine("theirs").has_value());
  EXPECT_EQ(reader.Confine("mine"), Real(home + "/inside"));
}

TEST_F(UserProfileSearchTest, SubFolderNamesListOnlyConfinedFolders) {
  std::string home = fixture_.AddAccount("anna", 1000, "home/anna");
  fixture_.Folder("home/anna/p/b");
  fixture_.Folder("home/anna/p/a");
  fixture_.Write("home/anna/p/file", "");
  fixture_.Folder("outside");
  // "file" is not a folder and "c" leads outside the home, so neither is listed. Although b was
  // created before a, the result is a then b, so the names come back ordered.
  fs::create_symlink(fixture_.Root() + "/outside", home + "/p/c");
  HomeReader reader(Real(home), 1000);
  EXPECT_EQ(reader.SubFolderNames("p", 10), (std::vector<std::string>{"a", "b"}));
  // A limit of 1 caps the list at one name.
  EXPECT_EQ(reader.SubFolderNames("p", 1).size(), 1u);
  EXPECT_TRUE(reader.SubFolderNames("nothing", 10).empty());
}

TEST_F(UserProfileSearchTest, TenThousandAccountsEnd) {
  std::string lines;
  // Each line has uid 2000+i, group 1, an empty comment field and a home that never exists, so
  // every one of the 10000 accounts is looked at and none yields a folder.
  for (int i = 0; i < 10000; ++i)
    lines += "u" + std::to_string(i) + ":x:" + std::to_string(2000 + i) + ":1::" +
             fixture_.Root() + "/home/none" + std::to_string(i) + ":/bin/sh\n";
  fixture_.Write("etc/passwd", lines);
  EXPECT_TRUE(Search().empty());
  // The search still ends, and an empty result gives -1.
  EXPECT_EQ(result_, -1);
}

}  // namespace
}  // namespace tolvan::platform
