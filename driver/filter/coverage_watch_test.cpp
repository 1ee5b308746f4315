// End-to-end: protected files under any name. A real TolvanFilter on a scratch tmpfs with
// a rule that refuses every open of the files in a protected folder; renames, links,
// deletions and truncations done by separate processes. Root only.
#include "driver/filter/coverage_watch.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "driver/filter/testing/filter_daemon_fixture.h"
#include "platform/mount_table.h"

namespace tolvan {
namespace {

using testing::OpenInChild;
using testing::RunOpener;

// Waits until an open of `path` for reading fails with EPERM (the watcher works
// asynchronously; a change is in force a moment after it happened).
bool RefusedSoon(const std::string& path) {
  for (int waited = 0; waited < 3000; waited += 50) {
    if (OpenInChild(path, "r") == EPERM) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A small tmpfs (a stick) mounted at `point` by the test; detached at the end if it still is.
struct StickMount {
  std::string point;
  bool mounted = false;
  bool Mount() {
    mounted = mount("tolvan-stick", point.c_str(), "tmpfs", 0, "size=1m") == 0;
    return mounted;
  }
  ~StickMount() {
    if (mounted) umount2(point.c_str(), MNT_DETACH);
  }
};

class CoverageWatchTest : public testing::FilterDaemonFixture {
 protected:
  void SetUp() override {
    FilterDaemonFixture::SetUp();
    if (IsSkipped()) return;
    vault_ = scratch_.dir() + "/Vault";
    open_ = scratch_.dir() + "/open";
    ASSERT_TRUE(std::filesystem::create_directory(vault_));
    ASSERT_TRUE(std::filesystem::create_directory(open_));
    doc_ = scratch_.WriteFile("Vault/doc.txt", "protected");
    second_ = scratch_.WriteFile("Vault/second.txt", "protected too");
    third_ = scratch_.WriteFile("Vault/third.txt", "and this");
    other_ = scratch_.WriteFile("open/other.txt", "free");
    // Written before the filter starts: a link that existed before.
    ASSERT_EQ(link(doc_.c_str(), (open_ + "/early-link").c_str()), 0);
    // Every open of a file in the vault is refused (upper-case pattern, any case on disk).
    Start(Rule(1000, vault_ + "/*", OpBlock));
    ASSERT_TRUE(LogHas("coverage: 3 protected files indexed")) << "the vault was not indexed";
  }

  std::string vault_, open_, doc_, second_, third_, other_;
};

TEST_F(CoverageWatchTest, AProtectedFileStaysRefusedUnderEveryNewName) {
  EXPECT_EQ(OpenInChild(doc_, "r"), EPERM);
  EXPECT_EQ(OpenInChild(other_, "r"), 0);
  // A link made before the filter started.
  EXPECT_EQ(OpenInChild(open_ + "/early-link", "r"), EPERM);
  // Hard-linked into the unprotected folder now.
  ASSERT_EQ(link(doc_.c_str(), (open_ + "/new-link").c_str()), 0);
  EXPECT_EQ(OpenInChild(open_ + "/new-link", "r"), EPERM);
  // Renamed out of the protected folder, after its links are gone.
  ASSERT_EQ(unlink((open_ + "/early-link").c_str()), 0);
  ASSERT_EQ(unlink((open_ + "/new-link").c_str()), 0);
  const std::string moved = open_ + "/moved.txt";
  ASSERT_EQ(rename(doc_.c_str(), moved.c_str()), 0);
  EXPECT_TRUE(RefusedSoon(moved));
  EXPECT_EQ(OpenInChild(moved, "w"), EPERM);
  // Renamed once more, and into a new folder.
  std::filesystem::create_directory(open_ + "/deeper");
  ASSERT_EQ(rename(moved.c_str(), (open_ + "/deeper/again").c_str()), 0);
  EXPECT_EQ(OpenInChild(open_ + "/deeper/again", "r"), EPERM);
  EXPECT_EQ(OpenInChild(other_, "r"), 0);
}

TEST_F(CoverageWatchTest, OnlyTheCoveredFoldersAreMarkedUnlessAPatternHasNoFolder) {
  ASSERT_TRUE(LogHas("coverage: 1 filesystems intercepted in their covered folders only"));
  // An unprotected open no longer reaches the filter: no ignore mark is ever set for it.
  ASSERT_EQ(OpenInChild(other_, "r"), 0);
  ASSERT_EQ(OpenInChild(other_, "r"), 0);
  daemon_.Signal(SIGUSR1);
  EXPECT_TRUE(LogHas("0 ignore marks set"));
  // Folders made below the covered one later are marked as they appear, at any depth.
  std::filesystem::create_directories(vault_ + "/a/b/c");
  const std::string deep = scratch_.WriteFile("Vault/a/b/c/deep.txt", "x");
  EXPECT_TRUE(RefusedSoon(deep));
  EXPECT_EQ(OpenInChild(doc_, "r"), EPERM);
  // A pattern that starts with a wildcard: every open on the filesystem is judged again.
  std::vector<DriverRuleRecord> records = Rule(1000, vault_ + "/*", OpBlock);
  for (const DriverRuleRecord& r : Rule(1001, "*.SECRET", OpBlock)) records.push_back(r);
  ASSERT_EQ(control_.Upload(records), 0);
  ASSERT_TRUE(LogHas("a pattern without a literal folder: every open"));
  const std::string loose = scratch_.WriteFile("open/loose.secret", "x");
  EXPECT_EQ(OpenInChild(loose, "r"), EPERM);
  EXPECT_EQ(OpenInChild(doc_, "r"), EPERM);
  EXPECT_EQ(OpenInChild(other_, "r"), 0);
  EXPECT_EQ(OpenInChild(other_, "r"), 0);
  daemon_.Signal(SIGUSR1);
  EXPECT_TRUE(LogHas("1 ignore marks set"));
}

// A restarting service uploads its table beside the one in force (no empty table in
// between). A table with other patterns under the same folders is walked again: a pattern
// with no folder keeps every filesystem wide, and files a broader pattern now covers are
// indexed and marked (here: read through a hard link on the narrowed filesystem).
TEST_F(CoverageWatchTest, AStagedTableWithOtherPatternsUnderTheSameFoldersIsWalkedAgain) {
  std::vector<DriverRuleRecord> records = Rule(1000, vault_ + "/*", OpBlock);
  for (const DriverRuleRecord& r : Rule(1001, "*.SECRET", OpBlock)) records.push_back(r);
  ASSERT_EQ(control_.Upload(records, true), 0);
  const std::string loose = scratch_.WriteFile("open/loose.secret", "x");
  EXPECT_TRUE(RefusedSoon(loose)) << "a pattern with no folder was narrowed away";
  EXPECT_EQ(OpenInChild(doc_, "r"), EPERM);

  // Narrower, then as broad as before: second.txt is covered again and must be indexed.
  ASSERT_EQ(control_.Upload(Rule(1000, vault_ + "/*.DOCX", OpBlock), true), 0);
  ASSERT_TRUE(LogHas("0 protected files indexed in 1 folders") ||
              LogHas("3 files are no longer protected", 0));
  ASSERT_EQ(control_.Upload(Rule(1000, vault_ + "/*", OpBlock), true), 0);
  ASSERT_EQ(link(second_.c_str(), (open_ + "/second-link").c_str()), 0);
  EXPECT_TRUE(RefusedSoon(open_ + "/second-link"));
  EXPECT_EQ(OpenInChild(other_, "r"), 0);
}

TEST_F(CoverageWatchTest, AFileRenamedIntoTheProtectedFolderIsProtectedFromThenOn) {
  // Opened once outside: an unprotected file carries an ignore mark after its first open.
  ASSERT_EQ(OpenInChild(other_, "r"), 0);
  ASSERT_EQ(OpenInChild(other_, "r"), 0);
  const std::string inside = vault_ + "/arrived.txt";
  ASSERT_EQ(rename(other_.c_str(), inside.c_str()), 0);
  EXPECT_TRUE(RefusedSoon(inside));
  // And it stays protected when it is moved back out.
  ASSERT_EQ(rename(inside.c_str(), other_.c_str()), 0);
  EXPECT_TRUE(RefusedSoon(other_));
  // A file linked into the protected folder loses its ignore mark too; a new folder
  // there is covered with what it holds.
  const std::string free = scratch_.WriteFile("open/free.txt", "x");
  ASSERT_EQ(OpenInChild(free, "r"), 0);
  ASSERT_EQ(OpenInChild(free, "r"), 0);
  ASSERT_EQ(link(free.c_str(), (vault_ + "/linked.txt").c_str()), 0);
  EXPECT_TRUE(RefusedSoon(free));
  std::filesystem::create_directory(open_ + "/folder");
  const std::string nested = scratch_.WriteFile("open/folder/nested.txt", "x");
  ASSERT_EQ(rename((open_ + "/folder").c_str(), (vault_ + "/folder").c_str()), 0);
  EXPECT_TRUE(RefusedSoon(vault_ + "/folder/nested.txt"));
}

TEST_F(CoverageWatchTest, DeletionsTruncationsAndAttributeChangesAreReportedWithTheProgram) {
  const std::string& second = second_;
  const std::string& third = third_;
  ASSERT_TRUE(RefusedSoon(third));
  // The same operations on an unprotected file pass unreported.
  ASSERT_EQ(RunOpener({"--hold-ms", "300", "truncate", other_}), 0);
  ASSERT_EQ(RunOpener({"--hold-ms", "300", "chmod", other_}), 0);
  ASSERT_EQ(RunOpener({"--hold-ms", "300", "unlink", other_}), 0);

  PortClient notices;
  ASSERT_EQ(notices.Connect(runtime_.path(), PortRole::kNotice), 0);
  ASSERT_EQ(RunOpener({"--hold-ms", "300", "truncate", second}), 0);
  EXPECT_TRUE(LogHas("protected file " + second + " was truncated by process"));
  EXPECT_TRUE(LogHas("tolvan_filter_opener)"));
  ScanRequest notice;
  ASSERT_EQ(notices.ReceiveNotice(&notice, 5000), 0);
  EXPECT_EQ(notice.event_type, EventNotice);
  EXPECT_EQ(notice.access_flags, NoticeTruncated);
  EXPECT_NE(notice.process_id, 0u);
  EXPECT_EQ(ToUtf8(PathOf(notice)), second);
  std::u16string program(reinterpret_cast<const char16_t*>(notice.data),
                         notice.data_length / sizeof(char16_t));
  EXPECT_NE(ToUtf8(program).find("tolvan_filter_opener"), std::string::npos);
  ASSERT_EQ(RunOpener({"--hold-ms", "300", "chmod", third}), 0);
  EXPECT_TRUE(LogHas("protected file " + third + " was changed in its attributes by process"));
  ASSERT_EQ(RunOpener({"--hold-ms", "300", "unlink", third}), 0);
  EXPECT_TRUE(LogHas("protected file " + third + " was deleted by process"));
  ASSERT_EQ(notices.ReceiveNotice(&notice, 5000), 0);
  EXPECT_EQ(notice.access_flags, NoticeAttributes);
  ASSERT_EQ(notices.ReceiveNotice(&notice, 5000), 0);
  EXPECT_EQ(notice.access_flags, NoticeDeleted);
  EXPECT_EQ(ToUtf8(PathOf(notice)), third);
  // A protected file moved out and deleted there is reported under its protected name.
  ASSERT_EQ(unlink((open_ + "/early-link").c_str()), 0);
  ASSERT_EQ(rename(doc_.c_str(), (open_ + "/away").c_str()), 0);
  ASSERT_TRUE(RefusedSoon(open_ + "/away"));
  ASSERT_EQ(RunOpener({"--hold-ms", "300", "unlink", open_ + "/away"}), 0);
  EXPECT_TRUE(LogHas("protected file " + doc_ + " was deleted by process"));

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::ifstream in(runtime_.path() + "filter.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(log.find(other_), std::string::npos) << log;
}

// The covered folder walked first is not what the watcher needs to reach its filesystem:
// with it renamed away, a protected file then moved out of it stays protected.
TEST_F(CoverageWatchTest, AProtectedFileMovedOutOfARenamedCoveredFolderStaysProtected) {
  const std::string old = scratch_.dir() + "/old-vault";
  ASSERT_EQ(rename(vault_.c_str(), old.c_str()), 0);
  const std::string away = open_ + "/away";
  ASSERT_EQ(rename((old + "/second.txt").c_str(), away.c_str()), 0);
  // Events come in order: once the deletion after it is reported, the move was handled.
  ASSERT_EQ(unlink((old + "/third.txt").c_str()), 0);
  ASSERT_TRUE(LogHas("protected file " + third_ + " was deleted by process"));
  EXPECT_EQ(OpenInChild(away, "r"), EPERM);
}

TEST_F(CoverageWatchTest, AReusedInodeNumberIsNotTheFileItWas) {
  // The protected file goes; new unprotected files (tmpfs hands inode numbers out again)
  // are free under any name.
  ASSERT_EQ(unlink((open_ + "/early-link").c_str()), 0);
  ASSERT_EQ(unlink(doc_.c_str()), 0);
  ASSERT_TRUE(LogHas("was deleted by process"));
  for (int i = 0; i < 20; ++i) {
    const std::string path = scratch_.WriteFile("open/new-" + std::to_string(i), "x");
    EXPECT_EQ(OpenInChild(path, "r"), 0) << path;
  }
}

TEST_F(CoverageWatchTest, AnExchangeProtectsBothNamesAndATmpfileLinkedInIsProtected) {
  // RENAME_EXCHANGE: the protected file now lives under the unprotected name, and the
  // unprotected one under the protected name; both are refused.
  ASSERT_EQ(OpenInChild(other_, "r"), 0);
  ASSERT_EQ(OpenInChild(other_, "r"), 0);  // with an ignore mark by now
  ASSERT_EQ(renameat2(AT_FDCWD, doc_.c_str(), AT_FDCWD, other_.c_str(), RENAME_EXCHANGE), 0);
  EXPECT_TRUE(RefusedSoon(other_));
  EXPECT_TRUE(RefusedSoon(doc_));
  // O_TMPFILE made outside, then given a name in the protected folder with linkat.
  int fd = open(open_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "x", 1), 1);
  char proc[64];
  std::snprintf(proc, sizeof(proc), "/proc/self/fd/%d", fd);
  const std::string linked = vault_ + "/from-tmpfile";
  ASSERT_EQ(linkat(AT_FDCWD, proc, AT_FDCWD, linked.c_str(), AT_SYMLINK_FOLLOW), 0);
  close(fd);
  EXPECT_TRUE(RefusedSoon(linked));
  ASSERT_EQ(link(linked.c_str(), (open_ + "/tmpfile-out").c_str()), 0);
  EXPECT_TRUE(RefusedSoon(open_ + "/tmpfile-out"));
}

class CoverageWatchLargeTreeTest : public testing::FilterDaemonFixture {
 protected:
  // Starts the filter on the scratch mount with a rule refusing every file in its "media"
  // folder, then mounts a stick at media/stick and waits until it is intercepted.
  void StartWithAStickInACoveredFolder() {
    media_ = scratch_.dir() + "/media";
    stick_.point = media_ + "/stick";
    ASSERT_TRUE(std::filesystem::create_directories(stick_.point));
    rule_ = Rule(1000, media_ + "/*", OpBlock);
    Start(rule_, {"--mounts-under", scratch_.dir()});
    ASSERT_TRUE(LogHas("coverage: 1 filesystems intercepted in their covered folders only"));
    ASSERT_TRUE(stick_.Mount()) << strerror(errno);
    ASSERT_TRUE(LogHas("intercepting opens on " + stick_.point));
  }

  std::string media_;
  std::vector<DriverRuleRecord> rule_;
  StickMount stick_;
};

TEST_F(CoverageWatchLargeTreeTest, ManyFilesDeepTreesAndLongNamesAreIndexedWithinBounds) {
  const std::string vault = scratch_.dir() + "/vault";
  ASSERT_TRUE(std::filesystem::create_directory(vault));
  constexpr int kFiles = 20000;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = vault + "/f" + std::to_string(i);
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  // Deeper than the walk goes: the depth is logged and the walk ends.
  std::string deep = vault;
  for (int i = 0; i < CoverageWatch::kMaxDepth + 10; ++i) {
    deep += "/d";
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  const std::string long_name = vault + "/" + std::string(255, 'n');
  ASSERT_FALSE(scratch_.WriteFile("vault/" + std::string(255, 'n'), "x").empty());
  Start(Rule(1000, vault + "/*", OpBlock));
  EXPECT_TRUE(LogHas("coverage: " + std::to_string(kFiles + 1) + " protected files indexed",
                     60000));
  EXPECT_TRUE(LogHas("folders: not indexed"));
  ASSERT_EQ(link(long_name.c_str(), (scratch_.dir() + "/" + std::string(255, 'm')).c_str()), 0);
  EXPECT_EQ(OpenInChild(scratch_.dir() + "/" + std::string(255, 'm'), "r"), EPERM);
  ASSERT_EQ(rename((vault + "/f7").c_str(), (scratch_.dir() + "/f7").c_str()), 0);
  EXPECT_TRUE(RefusedSoon(scratch_.dir() + "/f7"));

  // An unload in the middle of a walk ends it: a new table starts one, the forced unload
  // comes at once, and the filter exits in time.
  ASSERT_EQ(control_.Upload(Rule(1001, scratch_.dir() + "/*", OpBlock)), 0);
  EXPECT_EQ(control_.Unload(true), kStatusSuccess);
  EXPECT_EQ(daemon_.Wait(5000), 0);
}

// A table that comes while the first walk is still going (a service that restarts at
// once) has the same folders: the walk it cut short is done again, so that no folder the
// first one never reached is left unmarked once the filesystem mark is narrowed.
TEST_F(CoverageWatchLargeTreeTest, ATableThatCutsAWalkShortHasItsFoldersWalkedWhole) {
  const std::string vault = scratch_.dir() + "/vault";
  constexpr int kFolders = 3000;
  for (int i = 0; i < kFolders; ++i) {
    const std::string folder = vault + "/d" + std::to_string(i);
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    ASSERT_FALSE(scratch_.WriteFile("vault/d" + std::to_string(i) + "/f", "x").empty());
  }
  const std::vector<DriverRuleRecord> rule = Rule(1000, vault + "/*", OpBlock);
  Start(rule);
  ASSERT_EQ(control_.Upload(rule), 0);
  ASSERT_TRUE(LogHas("coverage: 1 filesystems intercepted in their covered folders only", 60000));
  for (int i = 0; i < kFolders; i += kFolders / 30) {
    EXPECT_EQ(OpenInChild(vault + "/d" + std::to_string(i) + "/f", "r"), EPERM) << i;
  }
  EXPECT_TRUE(LogHas("coverage: " + std::to_string(kFolders) + " protected files indexed", 0))
      << "narrowed before the cut walk was done again";
}

// A filesystem mounted inside a covered folder after the walk (a stick under a protected
// media folder) stays wide until its folders are marked: the same table uploaded again by a
// restarting service walks it rather than narrowing it unmarked.
TEST_F(CoverageWatchLargeTreeTest, AFilesystemMountedInACoveredFolderIsWalkedBeforeItIsNarrowed) {
  ASSERT_NO_FATAL_FAILURE(StartWithAStickInACoveredFolder());
  ASSERT_TRUE(std::filesystem::create_directory(stick_.point + "/sub"));
  const std::string file = scratch_.WriteFile("media/stick/sub/f.txt", "x");
  EXPECT_EQ(OpenInChild(file, "r"), EPERM) << "a new filesystem is judged whole";

  ASSERT_EQ(control_.Upload(rule_, true), 0);
  ASSERT_TRUE(LogHas("coverage: 2 filesystems intercepted in their covered folders only"));
  EXPECT_EQ(OpenInChild(file, "r"), EPERM);
  const std::string later = scratch_.WriteFile("media/stick/sub/later.txt", "x");
  EXPECT_EQ(OpenInChild(later, "r"), EPERM);
}

// A stick mounted in a covered folder can be taken out while the filter runs: once walked,
// its filesystem is held by no descriptor of the watcher, so a plain unmount succeeds. What
// happened on it just before is still reported, and the filter goes on refusing elsewhere.
TEST_F(CoverageWatchLargeTreeTest, AWalkedFilesystemCanBeUnmountedWhileTheFilterRuns) {
  ASSERT_NO_FATAL_FAILURE(StartWithAStickInACoveredFolder());
  const std::string& stick = stick_.point;
  const std::string kept = scratch_.WriteFile("media/kept.txt", "x");
  const std::string file = scratch_.WriteFile("media/stick/f.txt", "x");
  ASSERT_EQ(control_.Upload(rule_, true), 0);
  ASSERT_TRUE(LogHas("coverage: 2 filesystems intercepted in their covered folders only"));
  ASSERT_EQ(OpenInChild(file, "r"), EPERM);

  ASSERT_EQ(unlink(file.c_str()), 0) << strerror(errno);
  // The watcher opens a folder on it for the instant of a lookup (the deletion's, say):
  // an unmount that meets one is tried again a moment later.
  int unmounted = -1;
  for (int tries = 0; tries < 40; ++tries) {
    unmounted = umount2(stick.c_str(), 0);
    if (unmounted == 0 || errno != EBUSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(unmounted, 0) << "the filter keeps the stick busy: " << strerror(errno);
  stick_.mounted = false;
  EXPECT_TRUE(LogHas("protected file " + file + " was deleted by process"));

  EXPECT_EQ(OpenInChild(kept, "r"), EPERM);
  const std::string later = scratch_.WriteFile("media/later.txt", "x");
  EXPECT_TRUE(RefusedSoon(later));
}

// A stick taken out and plugged in again, or a tmpfs made anew, often gets the device
// number of the filesystem it replaces. It is a new filesystem without a mark: it is marked
// again, whether the mount watch saw it gone first or only the new mount in its place.
TEST_F(CoverageWatchLargeTreeTest, AFilesystemMountedAgainWithTheSameDeviceNumberIsMarked) {
  const std::string stick = scratch_.dir() + "/media/stick";
  ASSERT_TRUE(std::filesystem::create_directories(stick));
  // No literal folder: nothing is walked (no descriptor keeps the old filesystem alive)
  // and every intercepted filesystem stays wide.
  Start(Rule(1000, "*.SECRET", OpBlock), {"--mounts-under", scratch_.dir()});
  ASSERT_TRUE(LogHas("a pattern without a literal folder"));
  StickMount guard{stick};
  ASSERT_TRUE(guard.Mount()) << strerror(errno);
  ASSERT_TRUE(LogHas("intercepting opens on " + stick));
  const std::string first = scratch_.WriteFile("media/stick/first.secret", "x");
  ASSERT_EQ(OpenInChild(first, "r"), EPERM);
  dev_t dev = platform::FilesystemOf(stick);

  const struct {
    const char* name;
    int pause_ms;  // between the unmount and the new mount
  } cases[] = {{"mounted again at once", 0}, {"mounted again after a pass", 600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(umount2(stick.c_str(), MNT_DETACH), 0) << strerror(errno);
    guard.mounted = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(c.pause_ms));
    ASSERT_TRUE(guard.Mount()) << strerror(errno);
    const dev_t again = platform::FilesystemOf(stick);
    if (again != dev)
      std::cout << c.name << ": note: the device number was not reused (" << major(dev) << ":"
                << minor(dev) << " then " << major(again) << ":" << minor(again) << ")\n";
    dev = again;
    const std::string file = scratch_.WriteFile("media/stick/new.secret", "x");
    bool refused = false;
    for (int waited = 0; waited < 3000 && !refused; waited += 50) {
      refused = OpenInChild(file, "r") == EPERM;
      if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(refused) << "an open on the new filesystem passed unjudged";
  }
}

// Covered files that arrive after the marks were narrowed are marked one by one, within a
// budget. A user who makes more than that in a covered folder gets every filesystem judged
// whole again, not a file that passes unseen under a second name.
TEST_F(CoverageWatchLargeTreeTest, PastTheFileMarkBudgetEveryFilesystemIsWideAgain) {
  const std::string vault = scratch_.dir() + "/vault";
  const std::string free = scratch_.dir() + "/open";
  ASSERT_TRUE(std::filesystem::create_directory(vault));
  ASSERT_TRUE(std::filesystem::create_directory(free));
  Start(Rule(1000, vault + "/*", OpBlock));
  ASSERT_TRUE(LogHas("coverage: 1 filesystems intercepted in their covered folders only"));
  for (size_t i = 0; i <= CoverageWatch::kMaxFileMarks; ++i) {
    const std::string path = vault + "/t";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
  ASSERT_TRUE(LogHas("more covered files than can be marked one by one", 60000));
  const std::string late = scratch_.WriteFile("vault/late.txt", "x");
  ASSERT_TRUE(RefusedSoon(late));
  ASSERT_EQ(link(late.c_str(), (free + "/late-link").c_str()), 0);
  EXPECT_EQ(OpenInChild(free + "/late-link", "r"), EPERM);
}

// Folders that move. Into a covered place: what they hold is examined again (no ignore
// mark survives) and entered under its new names. Out of it: the protected files in them
// stay protected under their names, as a file moved out on its own does, across a later
// walk. A covered folder made again where one was moved away is marked as it appears.
TEST_F(CoverageWatchLargeTreeTest, FoldersMovedInOrOutOrMadeAgainKeepTheirFilesJudged) {
  const std::string vault = scratch_.dir() + "/data/Vault";
  const std::string free = scratch_.dir() + "/open";
  ASSERT_TRUE(std::filesystem::create_directories(vault + "/other"));
  ASSERT_TRUE(std::filesystem::create_directories(vault + "/secret0/sub"));
  ASSERT_TRUE(std::filesystem::create_directory(free));
  const std::string plain = scratch_.WriteFile("data/Vault/other/a.txt", "x");
  const std::string kept = scratch_.WriteFile("data/Vault/secret0/sub/kept.txt", "x");
  std::vector<DriverRuleRecord> rule = Rule(1000, vault + "/SECRET*/*", OpBlock);
  Start(rule);
  ASSERT_TRUE(LogHas("coverage: 1 filesystems intercepted in their covered folders only"));
  ASSERT_EQ(OpenInChild(plain, "r"), 0);
  ASSERT_EQ(OpenInChild(plain, "r"), 0);  // an ignore mark now

  // In: the folder is known (walked as part of the tree), its file carries an ignore mark.
  ASSERT_EQ(rename((vault + "/other").c_str(), (vault + "/secret1").c_str()), 0);
  EXPECT_TRUE(RefusedSoon(vault + "/secret1/a.txt"));
  ASSERT_EQ(link((vault + "/secret1/a.txt").c_str(), (free + "/a-link").c_str()), 0);
  EXPECT_EQ(OpenInChild(free + "/a-link", "r"), EPERM) << "entered under its new name";

  // Out: still protected after a walk for another table.
  ASSERT_EQ(rename((vault + "/secret0").c_str(), (free + "/gone").c_str()), 0);
  EXPECT_EQ(OpenInChild(free + "/gone/sub/kept.txt", "r"), EPERM);
  for (const DriverRuleRecord& r : Rule(1001, vault + "/NEVER/*", OpBlock)) rule.push_back(r);
  ASSERT_EQ(control_.Upload(rule, true), 0);
  ASSERT_TRUE(LogHas("coverage: 2 protected files indexed in 2 folders"));
  ASSERT_TRUE(RefusedSoon(free + "/gone/sub/kept.txt")) << "lost its protection after a walk";

  // Made again: the literal folder moved away and a new one (in other letters) made.
  ASSERT_EQ(rename(vault.c_str(), (scratch_.dir() + "/data/Vault.old").c_str()), 0);
  ASSERT_TRUE(std::filesystem::create_directories(scratch_.dir() + "/data/VAULT/secret2"));
  const std::string fresh = scratch_.WriteFile("data/VAULT/secret2/new.txt", "x");
  EXPECT_TRUE(RefusedSoon(fresh));
  EXPECT_EQ(OpenInChild(scratch_.dir() + "/data/Vault.old/secret1/a.txt", "r"), EPERM);
}

}  // namespace
}  // namespace tolvan
