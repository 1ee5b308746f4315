/*
 * Tests CRuleFileManager against real files in a temporary folder: a full setting survives a save
 * and a load, WriteSetting keeps the source's stamp, the default path is built and created below
 * TOLVAN_DATA_DIR, permanent answers land in their lists and in the file, and neither failed saves
 * nor damaged files disturb the file or the rules in memory. Settings are compared as serialised
 * text; a second manager that loads the file checks what was saved; FakeLog counts the errors each
 * operation logs.
 */
#include "service/rules/rule_file_manager.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "common/workspace.h"
#include "common/workspace_list_access.h"
#include "common/workspace_string_list.h"

namespace tolvan {
namespace {

// Records the errors the manager reports.
class FakeLog : public CLogWriter {
 public:
  // Only ErrorLog is kept; the tests count failures through it.
  void Log(std::string_view, std::string_view, const CWorkspaceAccess&) override {}
  void ReportEvent(uint32_t, std::string_view, int) override {}
  void ErrorLog(std::string_view text, std::string_view, int) override {
    errors.emplace_back(text);
  }
  std::vector<std::string> errors;
};

// A setting with every list: two rules with their own lists, the black list, the
// exclusion list, the global option and the stamp.
void FillSetting(CWorkspaceAccess setting, std::string_view flavour) {
  // The stamp is fixed so a test can tell whether an answer stamped it. Titles with markup
  // characters and quotes, and values with doubled and trailing spaces, check that the file keeps
  // them exactly; flavour changes one value per list, so two fills differ.
  setting.SetString("LastUpdate", "2026/01/02 03:04:05");
  setting.GetChild("GlobalOption").SetInt("UnloadProtect", 1);
  CWorkspaceListAccess rules(setting, "ProtectRule");
  const char* names[] = {"Docs", "Mail"};
  for (const char* name : names) {
    CWorkspaceAccess rule = rules.AddItem();
    rule.SetString("Name", name);
    rule.GetChild("EditInfo").GetChild("Description").SetString("Title", std::string(name) + " title <&> \"q\"");
    CWorkspaceAccess info = rule.GetChild("ProtectInfo");
    info.SetString("EventType", "FileAccess");
    info.GetChild("ProtectOption").SetString("ExistenceCheck", "AcceptIfExist");
    for (const char* list : {"ProtectPathList", "ProtectFileList", "ExclusionPathList",
                             "ExclusionFileList", "AcceptProgramList"}) {
      CWorkspaceStringList values(info, list);
      values.Add(std::string("/") + name + "/" + list + "/" + std::string(flavour));
      values.Add(std::string("/") + name + "/second  with spaces ");
    }
  }
  CWorkspaceStringList(setting, "BlockProgramList").Add("/usr/bin/bad");
  CWorkspaceStringList(setting, "ExclusionProgramList").Add("/usr/bin/backup");
  CWorkspaceStringList(setting, "ExclusionProgramList").Add(std::string("/opt/") + std::string(flavour));
}

// Serialises a Setting node through a workspace of its own, so settings held by different
// documents compare as plain strings.
std::string Text(const CWorkspaceAccess& node) {
  CWorkspace copy;
  copy.GetAccess("Setting").CopyFrom(node);
  return copy.SaveText();
}

class RuleFileTest : public ::testing::Test {
 protected:
  // The file sits in its own subfolder, so failure cases can change that folder's permissions or
  // mount over it without touching the temporary root.
  void SetUp() override {
    char pattern[] = "/tmp/tolvan_rules_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    folder_ = dir_ + "/setting";
    ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
    file_ = folder_ + "/Setting.xml";
  }
  void TearDown() override {
    // Unmounting and restoring write permission come first; without them the removal below could
    // not delete the folder's contents.
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    chmod(folder_.c_str(), 0755);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string ReadFile() {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void WriteFile(const std::string& bytes) {
    // Writes the bytes directly, bypassing the manager, to plant a damaged file.
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string SettingText(CRuleFileManager& manager) {
    CWorkspace out;
    EXPECT_EQ(manager.ReadSetting(out.GetAccess("Setting")), 0);
    return Text(out.GetAccess("Setting"));
  }
  // A manager holding the "v1" setting, saved to the file.
  std::unique_ptr<CRuleFileManager> Saved() {
    // EXPECT rather than ASSERT, since this function returns a value.
    auto manager = std::make_unique<CRuleFileManager>(&log_, file_);
    CWorkspace source;
    FillSetting(source.GetAccess("Setting"), "v1");
    EXPECT_EQ(manager->WriteSetting(source.GetAccess("Setting")), 0) << manager->GetLastError();
    return manager;
  }

  std::string dir_, folder_, file_;
  bool mounted_ = false;
  FakeLog log_;
};

TEST_F(RuleFileTest, RoundTripKeepsEveryList) {
  auto manager = Saved();
  CWorkspace source;
  FillSetting(source.GetAccess("Setting"), "v1");

  // A second manager reads the file back, so the comparison checks the saved bytes, not the first
  // manager's memory.
  CRuleFileManager reader(&log_, file_);
  ASSERT_EQ(reader.Load(), 0) << reader.GetLastError();
  EXPECT_EQ(SettingText(reader), Text(source.GetAccess("Setting")));
  EXPECT_EQ(reader.GetRuleCount(), 2);
  EXPECT_EQ(reader.FindRule("Mail"), 1);
  EXPECT_EQ(reader.GetExclusionProgramList().GetCount(), 2);
  EXPECT_TRUE(log_.errors.empty());
}

TEST_F(RuleFileTest, WriteSettingKeepsTheSourcesStampOrItsAbsence) {
  CRuleFileManager manager(&log_, file_);
  CWorkspace source;
  source.GetAccess("Setting").SetString("Other", "x");
  // The source has no LastUpdate and the file gets none: WriteSetting adds no stamp.
  ASSERT_EQ(manager.WriteSetting(source.GetAccess("Setting")), 0);
  EXPECT_EQ(ReadFile().find("LastUpdate"), std::string::npos);
}

TEST_F(RuleFileTest, SettingFolderIsCreatedBelowTheDataRoot) {
  std::string root = dir_ + "/data";
  // With no file name the manager builds its path under this data root. Load fails for want of a
  // file yet creates the folder, and its error names the full path; Save then writes the file
  // there.
  setenv("TOLVAN_DATA_DIR", root.c_str(), 1);
  CRuleFileManager manager(&log_);
  EXPECT_EQ(manager.Load(), -1) << "no file yet";
  struct stat st{};
  EXPECT_EQ(stat((root + "/Orvantis/Tolvan").c_str(), &st), 0) << "load creates the folder";
  EXPECT_NE(manager.GetLastError().find(root + "/Orvantis/Tolvan/Setting.xml"), std::string::npos)
      << manager.GetLastError();
  EXPECT_EQ(manager.Save(), 0);
  EXPECT_EQ(stat((root + "/Orvantis/Tolvan/Setting.xml").c_str(), &st), 0);
  unsetenv("TOLVAN_DATA_DIR");
}

struct AnswerCase {
  const char* what;
  std::function<int(CRuleFileManager&)> answer;
  int result;
  // The last "::"-separated part names the list; the rest names its parent node.
  const char* list_path;  // below Setting
  std::vector<std::string> expected;
};

TEST_F(RuleFileTest, PermanentAnswersLandInTheirListsAndAreSaved) {
  const AnswerCase cases[] = {
      {"accept for a rule", [](CRuleFileManager& m) { return m.AddAcceptProgram("Mail", "/usr/bin/Edit"); },
       0, "ProtectRule::ProtectRule_0001::ProtectInfo::AcceptProgramList",
       {"/Mail/AcceptProgramList/v1", "/Mail/second  with spaces ", "/usr/bin/Edit"}},
      {"accept again in other letter case",
       [](CRuleFileManager& m) {
         // The second call differs only in letter case and adds nothing, so only the first
         // spelling is expected.
         m.AddAcceptProgram("Docs", "/usr/bin/edit");
         return m.AddAcceptProgram("Docs", "/USR/BIN/EDIT");
       },
       0, "ProtectRule::ProtectRule_0000::ProtectInfo::AcceptProgramList",
       {"/Docs/AcceptProgramList/v1", "/Docs/second  with spaces ", "/usr/bin/edit"}},
      {"rule name differing in case", [](CRuleFileManager& m) { return m.AddAcceptProgram("docs", "/x"); },
       -1, "ProtectRule::ProtectRule_0000::ProtectInfo::AcceptProgramList",
       {"/Docs/AcceptProgramList/v1", "/Docs/second  with spaces "}},
      {"black list, already there in other case",
       [](CRuleFileManager& m) { return m.AddBlockProgram("/USR/bin/BAD"); }, 0, "BlockProgramList",
       {"/usr/bin/bad"}},
      {"black list", [](CRuleFileManager& m) { return m.AddBlockProgram("/tmp/evil"); }, 0,
       "BlockProgramList", {"/usr/bin/bad", "/tmp/evil"}},
      {"exclusion list", [](CRuleFileManager& m) { return m.AddExclusionProgram("/usr/bin/rsync"); },
       0, "ExclusionProgramList", {"/usr/bin/backup", "/opt/v1", "/usr/bin/rsync"}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    log_.errors.clear();
    // Each case starts from a freshly saved v1 setting, so no case affects another.
    auto manager = Saved();
    std::string before = ReadFile();
    ASSERT_EQ(c.answer(*manager), c.result);

    CRuleFileManager reader(&log_, file_);
    ASSERT_EQ(reader.Load(), 0);
    std::vector<std::string> values;
    CWorkspace out;
    reader.ReadSetting(out.GetAccess("Setting"));
    std::string path = c.list_path;
    // Splits at the last "::": "ProtectRule::ProtectRule_0001::ProtectInfo::AcceptProgramList"
    // gives parent "Setting::ProtectRule::ProtectRule_0001::ProtectInfo" and list
    // "AcceptProgramList"; "BlockProgramList", which has no "::", becomes the list name under
    // "Setting::".
    size_t cut = path.rfind("::");
    CWorkspaceAccess parent = out.GetAccess("Setting::" + (cut == std::string::npos ? "" : path.substr(0, cut)));
    CWorkspaceStringList(parent, cut == std::string::npos ? path : path.substr(cut + 2)).GetAll(values);
    EXPECT_EQ(values, c.expected);
    // The running copy holds what the file holds.
    EXPECT_EQ(SettingText(*manager), SettingText(reader));
    std::string stamp = out.GetAccess("Setting").GetString("LastUpdate");
    // A saved answer has replaced the fixed stamp and logged nothing; the refused case kept the
    // file's bytes and logged one error naming the rule "docs".
    if (c.result == 0) {
      EXPECT_NE(stamp, "2026/01/02 03:04:05") << "a saved answer stamps LastUpdate";
      EXPECT_TRUE(log_.errors.empty());
    } else {
      EXPECT_EQ(ReadFile(), before) << "a refused answer saves nothing";
      ASSERT_EQ(log_.errors.size(), 1u);
      EXPECT_NE(log_.errors[0].find("docs"), std::string::npos);
    }
  }
}

// Ways a save can fail. Each leaves the file and the rules in memory as they were.
struct SaveFailure {
  const char* what;
  // Set for the cases that mount a scratch tmpfs.
  bool needs_root;
  bool refused_by_root;  // root writes through permission bits
  // Arranges the failure; returns false (with a reason) when it cannot here.
  std::function<bool(std::string*)> arrange;
  std::function<void()> undo;
};

TEST_F(RuleFileTest, FailedSaveLeavesFileAndMemoryUnchanged) {
  // Kept so the first case's undo can put the file size limit back.
  struct rlimit saved_limit{};
  getrlimit(RLIMIT_FSIZE, &saved_limit);
  const bool root = geteuid() == 0;
  const SaveFailure failures[] = {
      {"write error (file size limit)", false, false,
       [&](std::string*) {
         // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
         // process; v1 is already saved, so only the saves attempted afterwards meet the 512-byte
         // limit.
         signal(SIGXFSZ, SIG_IGN);
         struct rlimit small = saved_limit;
         small.rlim_cur = 512;
         return setrlimit(RLIMIT_FSIZE, &small) == 0;
       },
       [&]() { setrlimit(RLIMIT_FSIZE, &saved_limit); }},
      {"read-only folder (permissions)", false, true,
       [&](std::string*) { return chmod(folder_.c_str(), 0555) == 0; },
       [&]() { chmod(folder_.c_str(), 0755); }},
      {"read-only filesystem", true, false,
       [&](std::string* why) {
         // Remounts the scratch tmpfs read-only; undo remounts it writable with the same size.
         if (mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
           *why = std::string("remount read-only: ") + strerror(errno);
           return false;
         }
         return true;
       },
       [&]() { mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT, "size=64k"); }},
      {"full disk (small tmpfs)", true, false,
       [&](std::string* why) {
         // Writes up to 64 blocks of 4 KiB into the 64 KiB tmpfs until the stream fails, then
         // requires at least 16 KiB to have landed, so little space remains for a save.
         std::ofstream filler(folder_ + "/filler", std::ios::binary);
         std::string block(4096, 'x');
         for (int i = 0; i < 64 && filler.good(); ++i) filler << block;
         filler.close();
         struct stat st{};
         stat((folder_ + "/filler").c_str(), &st);
         if (st.st_size < 16 * 1024) {
           *why = "could not fill the scratch filesystem";
           return false;
         }
         return true;
       },
       [&]() { unlink((folder_ + "/filler").c_str()); }},
  };
  for (const SaveFailure& f : failures) {
    SCOPED_TRACE(f.what);
    // A case this user cannot run is reported as skipped and the loop moves on.
    if (f.needs_root && !root) {
      std::cout << "[ SKIPPED  ] " << f.what << ": needs root to mount a scratch tmpfs\n";
      continue;
    }
    if (f.refused_by_root && root) {
      std::cout << "[ SKIPPED  ] " << f.what << ": root writes through permission bits\n";
      continue;
    }
    // The namespace and tmpfs are set up once, by the first case that needs them; mounted_ stops
    // later cases from mounting again and tells TearDown to unmount. The new tmpfs hides whatever
    // the folder held before.
    if (f.needs_root && !mounted_) {
      // A private mount namespace keeps the scratch tmpfs invisible to the machine.
      if (unshare(CLONE_NEWNS) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tolvan-test", folder_.c_str(), "tmpfs", 0, "size=64k") != 0) {
        std::cout << "[ SKIPPED  ] " << f.what << ": cannot mount a scratch tmpfs: "
                  << strerror(errno) << "\n";
        continue;
      }
      mounted_ = true;
    }
    log_.errors.clear();
    // Removed so each case saves v1 afresh into the folder as it now is.
    unlink(file_.c_str());
    auto manager = Saved();
    const std::string file_before = ReadFile();
    const std::string memory_before = SettingText(*manager);
    ASSERT_FALSE(file_before.empty());

    std::string why;
    // undo runs even when arrange failed, taking back whatever it did first, such as a partial
    // filler file.
    if (!f.arrange(&why)) {
      f.undo();
      std::cout << "[ SKIPPED  ] " << f.what << ": " << why << "\n";
      continue;
    }
    CWorkspace other;
    // A 4096-character flavour makes this setting far larger than v1, beyond the 512-byte limit
    // and the tmpfs space left.
    FillSetting(other.GetAccess("Setting"), std::string(4096, 'n'));
    // Three separate commits, each expected to fail and log one error; GetLastError is read before
    // undo, while the last failure is still current.
    int write = manager->WriteSetting(other.GetAccess("Setting"));
    int block = manager->AddBlockProgram("/tmp/evil");
    int accept = manager->AddAcceptProgram("Docs", "/tmp/evil");
    std::string error = manager->GetLastError();
    f.undo();

    EXPECT_EQ(write, -1);
    EXPECT_EQ(block, -1);
    EXPECT_EQ(accept, -1);
    EXPECT_NE(error.find(file_), std::string::npos) << error;
    EXPECT_EQ(ReadFile(), file_before);
    EXPECT_EQ(SettingText(*manager), memory_before);
    EXPECT_EQ(log_.errors.size(), 3u) << "each failed update is logged";
    // Once the cause is undone, the same manager saves again, so a failed save does not stop later
    // ones.
    EXPECT_EQ(manager->Save(), 0) << "the folder works again: " << manager->GetLastError();
  }
}

// The saved file's first `lines` lines.
std::string FirstLines(const std::string& text, int lines) {
  // Returns the text up to and including the lines-th CRLF: "a\r\nb\r\nc" with 2 gives
  // "a\r\nb\r\n". With fewer line ends, at becomes npos and substr returns the whole text.
  size_t at = 0;
  for (int i = 0; i < lines && at != std::string::npos; ++i) {
    at = text.find("\r\n", at);
    if (at != std::string::npos) at += 2;
  }
  return text.substr(0, at);
}

struct DamagedCase {
  const char* what;
  std::function<std::string(const std::string& good)> damage;  // "" : no file at all
  std::vector<std::string> mentions;
};

TEST_F(RuleFileTest, DamagedFileLeavesTheRulesAndTheFileAlone) {
  const DamagedCase cases[] = {
      {"missing file", [](const std::string&) { return std::string(); },
       {std::string(kTextSettingLoadFailed) + " : ", "Setting.xml", "No such file"}},
      {"unknown tag on line 7",
       [](const std::string& good) {
         return FirstLines(good, 6) + "\t\t\t<Bogus>\r\n" + good.substr(FirstLines(good, 6).size());
       },
       {std::string(kTextSettingLoadFailed) + " : ", "Setting.xml", "line 7", "無効なタグです"}},
      {"cut off inside line 9",
       [](const std::string& good) { return FirstLines(good, 8) + "\t\t\t<Key na"; },
       {std::string(kTextSettingLoadFailed) + " : ", "Setting.xml", "line 9"}},
      {"closing lines lost",
       [](const std::string& good) { return FirstLines(good, 12); },
       {std::string(kTextSettingLoadFailed) + " : ", "Setting.xml", "Subnodeが閉じていません"}},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.what);
    log_.errors.clear();
    auto manager = Saved();
    const std::string memory_before = SettingText(*manager);
    const std::string bytes = c.damage(ReadFile());
    if (bytes.empty()) {
      unlink(file_.c_str());
    } else {
      WriteFile(bytes);
    }
    // Reload on a manager holding v1: it fails, the rules and the damaged bytes stay, and exactly
    // one error is logged, the same text GetLastError returns.
    EXPECT_EQ(manager->Reload(), -1);
    std::string error = manager->GetLastError();
    for (const std::string& m : c.mentions) EXPECT_NE(error.find(m), std::string::npos) << error;
    // rfind at position 0 checks that the error begins with the text.
    EXPECT_EQ(error.rfind(kTextSettingLoadFailed, 0), 0u) << "in the event log's language";
    EXPECT_EQ(SettingText(*manager), memory_before) << "the running rules stay";
    EXPECT_EQ(ReadFile(), bytes) << "the damaged file is never overwritten by a load";
    ASSERT_EQ(log_.errors.size(), 1u);
    EXPECT_EQ(log_.errors[0], error);

    CRuleFileManager fresh(&log_, file_);
    // A manager with no earlier document keeps nothing from the part of the file parsed before the
    // damage.
    EXPECT_EQ(fresh.Load(), -1);
    EXPECT_EQ(fresh.GetRuleCount(), 0) << "a first load that fails leaves no partial rules";
  }
}

}  // namespace
}  // namespace tolvan
