// The decision order of the access check against a small rule set, request by request:
// each step of the sequence, each file option, existence and its errors, the registry
// judge's hooks, temporary answers, and what each outcome lets the filter cache.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <map>
#include <set>

#include "common/utf16.h"
#include "platform/registry_fake.h"
#include "service/scanner/access_check_manager.h"
#include "common/workspace_list_access.h"
#include "service/scanner/scan_event.h"
#include "service/scanner/scan_file.h"
#include "service/scanner/scan_reply.h"

namespace tolvan {
namespace {

using platform::FileExistence;
using platform::FileFacts;
using platform::ProcessIdentity;
using platform::RegistryRoot;

// Examine answers from `files` and reports absent for any other path, counting every call so a
// test can show the disk was never consulted. CanonicalPath resolves only the paths in `links` and
// returns false for all others.
class FakeFiles : public platform::FileFactSource {
 public:
  FileFacts Examine(const std::string& path) override {
    ++examined;
    auto it = files.find(path);
    return it != files.end() ? it->second : FileFacts{FileExistence::kAbsent, false};
  }
  bool CanonicalPath(const std::string& path, std::string* out) override {
    auto it = links.find(path);
    if (it == links.end()) return false;
    *out = it->second;
    return true;
  }
  std::map<std::string, FileFacts> files;
  std::map<std::string, std::string> links;
  int examined = 0;
};

// A process counts as running while its pid is in `running`, whatever its second identity field.
// Time moves only when a test changes `now`.
class FakeWatch : public TemporaryRuleProcessWatch {
 public:
  bool IsRunning(const ProcessIdentity& process) override { return running.count(process.pid) > 0; }
  uint64_t NowMilliseconds() override { return now; }
  std::set<uint32_t> running;
  uint64_t now = 1;
};

// The small setting document every case is judged against: rule i is group 1000 + i.
class SmallSetting : public CRuleManagerBase, public CRuleReaderWriter {
 public:
  // Rules are appended in order, so their groups are Docs 1000, NoAsk 1001, IfExist 1002,
  // IfNotExist 1003, NoExclusions 1004, Reg 1005, RegSwap 1006, RegIfNotExist 1007 and LowerCase
  // 1008. Group 1009 is past the end.
  SmallSetting() {
    CProtectRule docs = Add("Docs");
    SetRuleText(docs, layout::kTitle, "Documents");
    SetRuleText(docs, layout::kInfo, "Office documents");
    GetRuleList(docs, layout::kAcceptProgramList).Add("/usr/bin/Editor");
    CProtectRule no_ask = Add("NoAsk");
    // NoAsk turns off asking and the directory, desktop, manifest and shortcut options. The tests
    // show its undecided requests block instead of being asked.
    for (const layout::RuleIntKey* key :
         {&layout::kRuntimeRuleUpdate, &layout::kAcceptDirectory, &layout::kAcceptDesktopFile,
          &layout::kAcceptManifestFile, &layout::kAcceptShortcutFile})
      SetRuleInt(no_ask, *key, 0);
    SetRuleText(Add("IfExist"), layout::kExistenceCheck, "AcceptIfExist");
    SetRuleText(Add("IfNotExist"), layout::kExistenceCheck, "AcceptIfNotExist");
    CProtectRule no_exclusions = Add("NoExclusions");
    for (const layout::RuleIntKey* key :
         {&layout::kAcceptExclusionProgram, &layout::kAcceptService, &layout::kAcceptExplorer})
      SetRuleInt(no_exclusions, *key, 0);
    SetRuleText(Add("Reg"), layout::kEventType, "RegistryAccess");
    CProtectRule swap = Add("RegSwap");
    SetRuleText(swap, layout::kEventType, "RegistryAccess");
    SetRuleInt(swap, layout::kSwapWritingProgramPathToCallerProcessPath, 1);
    GetRuleList(swap, layout::kAcceptProgramList).Add("/opt/app/run");
    CProtectRule if_not_exist = Add("RegIfNotExist");
    SetRuleText(if_not_exist, layout::kEventType, "RegistryAccess");
    SetRuleText(if_not_exist, layout::kExistenceCheck, "AcceptIfNotExist");
    // Spelled in another case: no existence rule at all.
    SetRuleText(Add("LowerCase"), layout::kExistenceCheck, "acceptifexist");

    // "/usr/bin/both" sits on both lists so the tests can show which list is checked first.
    GetBlockProgramList().Add("/usr/bin/evil");
    GetBlockProgramList().Add("/usr/bin/both");
    GetExclusionProgramList().Add("/usr/bin/backup");
    GetExclusionProgramList().Add("/usr/bin/both");
  }

  // ReadSetting hands over the document built above. WriteSetting always fails. Reload returns
  // reload_result, so a test can make a reload fail.
  int ReadSetting(const CWorkspaceAccess& target) override {
    target.CopyFrom(GetSetting());
    return 0;
  }
  int WriteSetting(const CWorkspaceAccess&) override { return -1; }
  int Reload() override { return reload_result; }

  int reload_result = 0;

 private:
  // Each call appends an item to the protect-rule list, which fixes the group number of the rule
  // it creates.
  CProtectRule Add(const char* name) {
    CProtectRule rule(CWorkspaceListAccess(GetSetting(), layout::kProtectRuleList).AddItem());
    SetRuleText(rule, layout::kName, name);
    return rule;
  }
};

// The rule file's side of permanent answers: records them, and fails when told to.
class FakeRuleFile : public CRuleUpdater {
 public:
  // Each call is recorded as "rule:program", and the call returns `result`. Setting result to -1
  // therefore makes every save fail.
  int AddAcceptProgram(std::string_view rule, std::string_view program) override {
    calls.push_back(std::string(rule) + ":" + std::string(program));
    return result;
  }
  // The index is ignored; the call is recorded exactly like AddAcceptProgram.
  int AddAcceptProgramAt(int, std::string_view rule, std::string_view program) override {
    return AddAcceptProgram(rule, program);
  }
  int AddBlockProgram(std::string_view program) override {
    calls.push_back("block:" + std::string(program));
    return result;
  }
  int AddExclusionProgram(std::string_view program) override {
    calls.push_back("exclude:" + std::string(program));
    return result;
  }
  std::vector<std::string> calls;
  int result = 0;
};

// The tests show which of this folder's programs pass: the editor, the tray (in any case) and the
// service itself. Another program in the same folder is still asked about.
JudgeEnvironment TestEnvironment() {
  JudgeEnvironment environment;
  environment.service_directory = "/opt/Orvantis/Tolvan/";
  environment.service_program = "/opt/Orvantis/Tolvan/TolvanService";
  environment.file_managers.Add("/usr/bin/nautilus");
  return environment;
}

// Unlike the request test's builder, this one zero-fills, so data_length and data_type start at 0
// unless SetData sets them.
ScanRequest Message(uint32_t event_type, uint32_t group, std::string_view path,
                    uint32_t access = AccessWrite) {
  ScanRequest message;
  std::memset(&message, 0, sizeof(message));
  message.size = kScanRequestSize;
  message.flags = FlagRequest;
  message.event_type = event_type;
  message.group_id = group;
  message.process_id = 100;
  message.thread_id = 100;
  message.access_flags = access;
  std::u16string units = ToUtf16(path);
  message.path_length = static_cast<uint16_t>(units.size());
  std::memcpy(message.path, units.data(), units.size() * 2);
  return message;
}

// Sets the registry data type and copies the bytes, so the registry cases can compare or parse the
// data.
void SetData(ScanRequest* message, uint32_t type, const std::string& bytes) {
  message->data_type = type;
  message->data_length = static_cast<uint32_t>(bytes.size());
  std::memcpy(message->data, bytes.data(), bytes.size());
}

// Encodes text as registry string data in the registry's own form, so it compares byte for byte
// with the value stored below.
std::string Utf16(std::u16string_view text) { return platform::FakeRegistry::Utf16Data(text); }

class AccessCheck : public ::testing::Test {
 protected:
  // LoadRules compiles the setting before CreateChecker is called, so the checker sees the
  // compiled rules. The fixture then sets up a directory, a present file, a file of unknown
  // existence, one REG_SZ value holding "same", and running pids 100 and 200.
  AccessCheck() : manager_(TestEnvironment(), &files_, &registry_, &watch_) {
    std::string message;
    EXPECT_EQ(manager_.LoadRules(setting_, &rule_file_, &message), 0) << message;
    checker_ = manager_.CreateChecker();
    files_.files["/data/dir"] = {FileExistence::kPresent, true};
    files_.files["/data/existing.txt"] = {FileExistence::kPresent, false};
    files_.files["/data/locked.txt"] = {FileExistence::kUnknown, false};
    registry_.SetValue(RegistryRoot::kLocalMachine, "Software\\App", "Val", platform::kRegSz,
                       Utf16(u"same"));
    watch_.running = {100, 200};
  }

  // Judges a request from process `image` (pid 100 unless set); the request keeps the
  // process facts the judge left (a registry swap replaces the image).
  int32_t Judge(const ScanRequest& message, std::string_view target, std::string_view image,
                bool is_service = false, ProcessIdentity identity = {100, 5000}) {
    // Load is bypassed: the converted target is given directly, and the process facts are set by
    // hand before Check judges.
    request_.SetForTest(message, target);
    request_.process().Set(identity, image, "alice", false, is_service, true);
    return manager_.Check(request_, *checker_);
  }
  int32_t JudgeFile(uint32_t group, std::string_view target, std::string_view image,
                    uint32_t access = AccessWrite) {
    // The same text serves as both the message path and the converted target, as it would for a
    // POSIX path.
    return Judge(Message(EventFile, group, target, access), target, image);
  }

  SmallSetting setting_;
  FakeRuleFile rule_file_;
  FakeFiles files_;
  platform::FakeRegistry registry_;
  FakeWatch watch_;
  CScannerAccessCheckManager manager_;
  std::unique_ptr<CScannerAccessChecker> checker_;
  CScannerAccessCheckRequest request_;
};

// The cacheable forms add JudgeCacheable to the verdict bit, marking outcomes the filter may
// remember.
constexpr int32_t kBlockCached = JudgeBlock | JudgeCacheable;
constexpr int32_t kContinueCached = JudgeContinue | JudgeCacheable;

TEST_F(AccessCheck, DecisionOrderForFiles) {
  // Read top to bottom, the cases give the order. First the group must name a rule. A write to the
  // process's own image continues, uncached, even for a blacklisted image. The black list, matched
  // in any case, beats the exclusion list. Next come the tool's own programs, service accounts and
  // file managers; group 1004 switches off exclusions, services and file managers, yet own
  // programs still pass. Then the rule's accepted programs are checked, matched in any case.
  // Otherwise the request is asked, or blocked where asking is off.
  struct Case {
    const char* what;
    uint32_t group;
    const char* target;
    const char* image;
    bool is_service;
    int32_t code;
  } cases[] = {
      {"group 0 names no rule", 0, "/data/a.txt", "/usr/bin/x", false, JudgeError},
      {"group below 1000", 999, "/data/a.txt", "/usr/bin/x", false, JudgeError},
      {"group past the rules", 1009, "/data/a.txt", "/usr/bin/x", false, JudgeError},
      {"own image before the black list", 1000, "/usr/bin/EVIL", "/usr/bin/evil", false,
       JudgeContinue},
      {"black list, any case", 1000, "/data/a.txt", "/usr/bin/EVIL", false, kBlockCached},
      {"black list before exclusion", 1000, "/data/a.txt", "/usr/bin/both", false,
       kBlockCached},
      {"exclusion list", 1000, "/data/a.txt", "/usr/bin/backup", false, kContinueCached},
      {"editor", 1000, "/data/a.txt", "/opt/Orvantis/Tolvan/TolvanRuleEditor", false,
       kContinueCached},
      {"tray", 1000, "/data/a.txt", "/opt/orvantis/tolvan/tolvantray", false, kContinueCached},
      {"service itself", 1000, "/data/a.txt", "/opt/Orvantis/Tolvan/TolvanService", false,
       kContinueCached},
      {"other program of the folder", 1000, "/data/a.txt", "/opt/Orvantis/Tolvan/Other", false,
       JudgeAsk},
      {"service account", 1000, "/data/a.txt", "/usr/sbin/daemon", true, kContinueCached},
      {"file manager", 1000, "/data/a.txt", "/usr/bin/nautilus", false, kContinueCached},
      {"exclusion switched off", 1004, "/data/a.txt", "/usr/bin/backup", false, JudgeAsk},
      {"services switched off", 1004, "/data/a.txt", "/usr/sbin/daemon", true, JudgeAsk},
      {"file managers switched off", 1004, "/data/a.txt", "/usr/bin/nautilus", false, JudgeAsk},
      {"own programs always pass", 1004, "/data/a.txt", "/opt/Orvantis/Tolvan/TolvanTray",
       false, kContinueCached},
      {"accepted program, any case", 1000, "/data/a.txt", "/usr/bin/editor", false,
       kContinueCached},
      {"accepted by another rule only", 1002, "/data/a.txt", "/usr/bin/editor", false, JudgeAsk},
      {"nothing decides: ask", 1000, "/data/a.txt", "/usr/bin/x", false, JudgeAsk},
      {"nothing decides, no asking: block", 1001, "/data/a.txt", "/usr/bin/x", false,
       JudgeBlock},
  };
  for (const Case& c : cases) {
    ScanRequest message = Message(EventFile, c.group, c.target);
    EXPECT_EQ(Judge(message, c.target, c.image, c.is_service), c.code) << c.what;
    EXPECT_EQ(checker_->last_code(), c.code) << c.what;
    // has_rule is false only for JudgeError. Here that is groups 0, 999 and 1009, none of which
    // names a rule.
    EXPECT_EQ(checker_->has_rule(), c.code != JudgeError) << c.what;
  }
}

TEST_F(AccessCheck, FileOptionsAndExistence) {
  // Desktop.ini passes by file name in any case; .manifest and .lnk pass by extension. The
  // extension is everything after the last dot, so "Dir.lnk/file" does not match. Directories and
  // roots pass by AcceptDirectory; with the options off and no asking (1001), all of these block.
  // Under 1002, present or unknown files continue unless the access created the file. Under 1003,
  // absent files or created accesses continue, and unknown counts as existing. The lower-case
  // spelling in 1008 names no existence rule.
  struct Case {
    uint32_t group;
    const char* target;
    uint32_t access;
    int32_t code;
  } cases[] = {
      {1000, "/data/x/DESKTOP.INI", AccessWrite, JudgeContinue},
      {1000, "/data/Desktop.ini.bak", AccessWrite, JudgeAsk},
      {1000, "/data/app.exe.manifest", AccessWrite, JudgeContinue},
      {1000, "/data/link.LNK", AccessWrite, JudgeContinue},
      {1000, "/data/Dir.lnk/file", AccessWrite, JudgeAsk},  // extension "lnk/file"
      {1000, "/data/dir", AccessWrite, JudgeContinue},
      {1000, "/", AccessWrite, JudgeContinue},
      {1000, "C:", AccessWrite, JudgeContinue},
      {1000, "C:\\", AccessWrite, JudgeContinue},
      {1001, "/data/dir", AccessWrite, JudgeBlock},  // options off, no asking
      {1001, "/data/x/Desktop.ini", AccessWrite, JudgeBlock},
      {1001, "/data/link.lnk", AccessWrite, JudgeBlock},
      {1002, "/data/existing.txt", AccessWrite, JudgeContinue},
      {1002, "/data/new.txt", AccessWrite, JudgeAsk},
      {1002, "/data/locked.txt", AccessWrite, JudgeContinue},  // unknown counts as existing
      {1002, "/data/existing.txt", AccessWrite | AccessCreated, JudgeAsk},
      {1003, "/data/new.txt", AccessWrite, JudgeContinue},
      {1003, "/data/new.txt", AccessWrite | AccessCreated, JudgeContinue},
      {1003, "/data/existing.txt", AccessWrite, JudgeAsk},
      {1003, "/data/existing.txt", AccessWrite | AccessCreated, JudgeContinue},
      {1003, "/data/locked.txt", AccessWrite, JudgeAsk},
      {1003, "/data/dir", AccessWrite, JudgeContinue},  // by AcceptDirectory
      {1008, "/data/existing.txt", AccessWrite, JudgeAsk},  // "acceptifexist" is no rule
      {1008, "/data/new.txt", AccessWrite, JudgeAsk},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JudgeFile(c.group, c.target, "/usr/bin/x", c.access), c.code)
        << "group " << c.group << " " << c.target << " access " << c.access;
}

// Names, extensions and roots are decided before any existence lookup, which the zero Examine
// count proves.
TEST_F(AccessCheck, NamesAndRootsPassWithoutTouchingTheDisk) {
  files_.examined = 0;
  for (const char* target : {"/d/Desktop.ini", "/d/a.manifest", "/d/b.lnk", "/", "D:\\"})
    EXPECT_EQ(JudgeFile(1000, target, "/usr/bin/x"), JudgeContinue) << target;
  EXPECT_EQ(files_.examined, 0);
}

// Only event types 1 and 2 have a judge; any other type is an error and leaves no rule selected.
TEST_F(AccessCheck, UnknownEventTypeIsNotJudged) {
  ScanRequest message = Message(3, 1000, "/data/a.txt");
  EXPECT_EQ(Judge(message, "/data/a.txt", "/usr/bin/x"), JudgeError);
  EXPECT_FALSE(checker_->has_rule());
}

TEST_F(AccessCheck, RegistryValueExistenceAndUnchangedWrites) {
  // Under Reg (1005), a write with the same type and bytes as the stored value continues, matching
  // key and value names in any case. A different type, length or bytes asks, as does a missing key
  // or another root. Under RegIfNotExist (1007), a value that cannot be found continues. That
  // covers a new name, a key that cannot be opened, and a value stored with a different type. A
  // rewrite with unchanged data also continues.
  struct Case {
    const char* what;
    uint32_t group;
    const char* target;
    uint32_t type;
    std::string data;
    int32_t code;
  } cases[] = {
      {"same type and bytes change nothing", 1005, "HKLM\\Software\\App\\Val", platform::kRegSz,
       Utf16(u"same"), JudgeContinue},
      {"key and value names ignore case", 1005, "HKLM\\SOFTWARE\\app\\VAL", platform::kRegSz,
       Utf16(u"same"), JudgeContinue},
      {"other bytes", 1005, "HKLM\\Software\\App\\Val", platform::kRegSz, Utf16(u"diff"),
       JudgeAsk},
      {"other length", 1005, "HKLM\\Software\\App\\Val", platform::kRegSz, Utf16(u"same!"),
       JudgeAsk},
      {"other type", 1005, "HKLM\\Software\\App\\Val", platform::kRegExpandSz, Utf16(u"same"),
       JudgeAsk},
      {"missing key", 1005, "HKLM\\Software\\None\\Val", platform::kRegSz, Utf16(u"same"),
       JudgeAsk},
      {"other root", 1005, "HKU\\Software\\App\\Val", platform::kRegSz, Utf16(u"same"),
       JudgeAsk},
      {"new value passes", 1007, "HKLM\\Software\\App\\New", platform::kRegSz, Utf16(u"x"),
       JudgeContinue},
      {"key that cannot be opened passes", 1007, "HKLM\\Software\\None\\Val", platform::kRegSz,
       Utf16(u"x"), JudgeContinue},
      {"value of another type does not exist", 1007, "HKLM\\Software\\App\\Val",
       platform::kRegDword, std::string(4, '\1'), JudgeContinue},
      {"changing an existing value", 1007, "HKLM\\Software\\App\\Val", platform::kRegSz,
       Utf16(u"diff"), JudgeAsk},
      {"rewriting it unchanged", 1007, "HKLM\\Software\\App\\Val", platform::kRegSz,
       Utf16(u"same"), JudgeContinue},
  };
  for (const Case& c : cases) {
    ScanRequest message = Message(EventRegistry, c.group, c.target);
    SetData(&message, c.type, c.data);
    EXPECT_EQ(Judge(message, c.target, "/usr/bin/regwriter"), c.code) << c.what;
  }
}

// RegSwap (1006) judges the program named in the written string instead of the writer. It takes
// the quoted path, or the text before the first space, expands REG_EXPAND_SZ data from the
// environment first, and uses CanonicalPath where that resolves. Otherwise the path is kept as
// written. Data that is not a string, is empty, has no path or leaves a variable unexpanded keeps
// the writer as the judged image and continues.
TEST_F(AccessCheck, RegistrySwapJudgesTheNamedProgram) {
  // Both entries resolve, so the expanded run.bat path stays itself and the linked path becomes
  // the accepted program.
  files_.links["/opt/app/run.bat"] = "/opt/app/run.bat";
  files_.links["/usr/local/bin/app"] = "/opt/app/run";  // a link to the accepted program
  // Overwrite is set to 1 so an earlier value cannot change the expansion; the variable is removed
  // at the end so later tests never see it.
  setenv("TOLVAN_JUDGE_TEST_DIR", "/opt/app", 1);
  struct Case {
    const char* what;
    uint32_t type;
    std::string data;
    int32_t code;
    const char* judged;  // image the judgement concerned
  } cases[] = {
      {"quoted path with argument", platform::kRegSz, Utf16(u"\"/opt/app/run\" -min"),
       kContinueCached, "/opt/app/run"},
      {"resolved to its canonical path", platform::kRegSz, Utf16(u"/usr/local/bin/app --x"),
       kContinueCached, "/opt/app/run"},
      {"program on the black list", platform::kRegSz, Utf16(u"/usr/bin/evil -q"), kBlockCached,
       "/usr/bin/evil"},
      {"expanded before the path test", platform::kRegExpandSz,
       Utf16(u"%TOLVAN_JUDGE_TEST_DIR%/run.bat /q"), JudgeAsk, "/opt/app/run.bat"},
      {"drive path", platform::kRegSz, Utf16(u"\"C:\\Program Files\\App\\app.exe\" -min"),
       JudgeAsk, "C:\\Program Files\\App\\app.exe"},
      {"DWORD is not this rule's business", platform::kRegDword, std::string(4, '\0'),
       JudgeContinue, "/usr/bin/regwriter"},
      {"empty data", platform::kRegSz, "", JudgeContinue, "/usr/bin/regwriter"},
      {"not a path", platform::kRegSz, Utf16(u"notepad.exe"), JudgeContinue,
       "/usr/bin/regwriter"},
      {"unexpanded name", platform::kRegExpandSz, Utf16(u"%TOLVAN_NO_SUCH_VAR%\\x.exe"),
       JudgeContinue, "/usr/bin/regwriter"},
  };
  for (const Case& c : cases) {
    ScanRequest message = Message(EventRegistry, 1006, "HKLM\\Software\\Run\\App");
    SetData(&message, c.type, c.data);
    int32_t code = Judge(message, "HKLM\\Software\\Run\\App", "/usr/bin/regwriter");
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(request_.process().image_path(), c.judged) << c.what;
    // A verdict about a program named in the data is never remembered for the writer.
    bool swapped = std::string_view(c.judged) != "/usr/bin/regwriter";
    // After a swap the process is marked not cacheable, so even a cached code such as the
    // blacklist block replies with no cache flag. The unswapped outcomes here carry no cache bit,
    // so their flags are 0 as well.
    ScanReplyDecision reply = DecideScanReply(code, FlagRequest, request_.process().cacheable());
    EXPECT_EQ(reply.flags, 0u) << c.what;
    EXPECT_EQ(request_.process().cacheable(), !swapped) << c.what;
  }
  unsetenv("TOLVAN_JUDGE_TEST_DIR");
}

TEST_F(AccessCheck, TemporaryAnswers) {
  // Temporary answers are keyed by the full process identity, the image path and the rule name. A
  // file answer matches its path in any case ("/DATA/A.TXT" covers "/data/a.txt") but continues
  // uncached. A rule answer covers every file of that rule and is cacheable. A newer answer for
  // the same key replaces the older one.
  const ProcessIdentity process{100, 5000};
  const char* image = "/usr/bin/x";
  auto judge = [&](const char* target, ProcessIdentity identity = {100, 5000},
                   const char* as = "/usr/bin/x") {
    return Judge(Message(EventFile, 1000, target), target, as, false, identity);
  };
  EXPECT_EQ(judge("/data/a.txt"), JudgeAsk);

  manager_.AddTemporaryRule(process, image, "/DATA/A.TXT", "Docs", kTemporaryAcceptFile);
  EXPECT_EQ(judge("/data/a.txt"), JudgeContinue);
  EXPECT_EQ(judge("/data/b.txt"), JudgeAsk) << "a file answer covers that file only";
  EXPECT_EQ(Judge(Message(EventFile, 1002, "/data/a.txt"), "/data/a.txt", image), JudgeAsk)
      << "nor another rule";
  EXPECT_EQ(judge("/data/a.txt", {100, 5001}), JudgeAsk) << "a recycled pid inherits nothing";
  EXPECT_EQ(judge("/data/a.txt", process, "/usr/bin/other"), JudgeAsk)
      << "an exec into another program keeps nothing";

  manager_.AddTemporaryRule(process, image, "/data/a.txt", "Docs", kTemporaryBlockFile);
  EXPECT_EQ(judge("/data/a.txt"), JudgeBlock) << "the later answer replaces the earlier";

  manager_.AddTemporaryRule(process, image, "/data/any", "Docs", kTemporaryAcceptRule);
  EXPECT_EQ(judge("/data/b.txt"), kContinueCached) << "a rule answer covers every file";
  manager_.AddTemporaryRule(process, image, "/data/any", "Docs", kTemporaryBlockRule);
  EXPECT_EQ(judge("/data/c.txt"), kBlockCached);

  // The answered process ends: its answers go at the next sweep, a minute on.
  watch_.running.erase(100);
  // Whether the process is still running is checked only by the sweep, so the answer still applies
  // after pid 100 has left `running`.
  EXPECT_EQ(judge("/data/c.txt"), kBlockCached) << "found until the sweep runs";
  // Advancing the clock past the purge interval lets the next judgement run the sweep. Pid 100 is
  // no longer running, so all its answers are removed.
  watch_.now += kTemporaryRulePurgeIntervalMs + 1;
  EXPECT_EQ(judge("/data/c.txt"), JudgeAsk);
  EXPECT_TRUE(manager_.temporary_rules().Items().empty());
}

TEST_F(AccessCheck, PermanentAnswersGoToTheRuleFileThenCountAtOnce) {
  // The rule file is called first, so every attempt is recorded, even the one for "docs", which
  // then fails because rule names match exactly. The compiled rule changes only on success. A
  // program already listed, in any case, is not added again, so two successful calls leave one new
  // entry. The manager publishes a new rule object each time.
  EXPECT_EQ(JudgeFile(1000, "/data/a.txt", "/usr/bin/newapp"), JudgeAsk);
  // A copy of the shared pointer held here acts like a thread still asking the user about the old
  // rule.
  std::shared_ptr<const JudgeRule> held = checker_->shared_rule();  // a thread asking the user

  EXPECT_EQ(manager_.AddAcceptProgram("Docs", "/usr/bin/NewApp"), 0);
  EXPECT_EQ(manager_.AddAcceptProgram("Docs", "/usr/bin/newapp"), 0);
  EXPECT_EQ(manager_.AddAcceptProgram("docs", "/usr/bin/newapp"), -1) << "names are exact";
  EXPECT_EQ(JudgeFile(1000, "/data/a.txt", "/usr/bin/newapp"), kContinueCached);
  EXPECT_EQ(checker_->rule()->accept_programs.size(), 2u) << "added once";
  EXPECT_EQ(GetRuleListItems(checker_->rule()->RuleCopy(), layout::kAcceptProgramList),
            (std::vector<std::string>{"/usr/bin/Editor", "/usr/bin/NewApp"}));
  EXPECT_FALSE(held->accept_programs.Contains("/usr/bin/newapp"))
      << "the rule a thread holds does not change under it";
  EXPECT_EQ(GetRuleListItems(held->RuleCopy(), layout::kAcceptProgramList).size(), 1u);

  EXPECT_EQ(manager_.AddExclusionProgram("/usr/bin/tool"), 0);
  EXPECT_EQ(JudgeFile(1000, "/data/a.txt", "/usr/bin/tool"), kContinueCached);
  // The block added after the exclusion wins at once, because the black list is checked before the
  // exclusion list.
  EXPECT_EQ(manager_.AddBlockProgram("/usr/bin/tool"), 0);
  EXPECT_EQ(JudgeFile(1000, "/data/a.txt", "/usr/bin/tool"), kBlockCached);
  EXPECT_EQ(rule_file_.calls,
            (std::vector<std::string>{"Docs:/usr/bin/NewApp", "Docs:/usr/bin/newapp",
                                      "docs:/usr/bin/newapp", "exclude:/usr/bin/tool",
                                      "block:/usr/bin/tool"}));

  // A change the rule file could not save changes nothing here either.
  rule_file_.result = -1;
  EXPECT_EQ(manager_.AddBlockProgram("/usr/bin/other"), -1);
  EXPECT_EQ(manager_.AddAcceptProgram("Docs", "/usr/bin/other"), -1);
  EXPECT_EQ(JudgeFile(1000, "/data/a.txt", "/usr/bin/other"), JudgeAsk);
}

TEST_F(AccessCheck, ReloadTakesTheFileAndKeepsTemporaryAnswers) {
  // LoadRules rebuilds from the setting document, which the recorded rule-file calls never
  // changed. The program added before the reload is therefore asked about again. The temporary
  // file answer survives the reload.
  manager_.AddTemporaryRule({100, 5000}, "/usr/bin/x", "/data/a.txt", "Docs",
                            kTemporaryAcceptFile);
  EXPECT_EQ(manager_.AddAcceptProgram("Docs", "/usr/bin/newapp"), 0);  // not in the "file"
  std::string message;
  ASSERT_EQ(manager_.LoadRules(setting_, &rule_file_, &message), 0);
  EXPECT_EQ(JudgeFile(1000, "/data/b.txt", "/usr/bin/newapp"), JudgeAsk);
  EXPECT_EQ(JudgeFile(1000, "/data/a.txt", "/usr/bin/x"), JudgeContinue);

  // A failing Reload makes LoadRules return -1 with kRuntimeSettingLoadFailed, and the rules
  // compiled earlier stay in force.
  setting_.reload_result = -1;
  EXPECT_EQ(manager_.LoadRules(setting_, &rule_file_, &message), -1);
  EXPECT_EQ(message, kRuntimeSettingLoadFailed);
  EXPECT_EQ(JudgeFile(1000, "/data/b.txt", "/usr/bin/editor"), kContinueCached)
      << "a failed load leaves the rules judged so far";
}

// Records what the scanner logs.
class FakeLog : public CLogWriter {
 public:
  // Only the last entry is kept: its type, its text, and each detail as "name=value" in the order
  // GetKeyNames returns them.
  void Log(std::string_view type, std::string_view text,
           const CWorkspaceAccess& details) override {
    this->type = type;
    this->text = text;
    keys.clear();
    std::vector<std::string> names;
    details.GetKeyNames(names);
    for (const std::string& name : names) keys.push_back(name + "=" + details.GetString(name));
  }
  void ReportEvent(uint32_t, std::string_view, int) override {}
  // Error logs are recorded under the type "error", so the ScanFile cases can tell them apart from
  // block entries.
  void ErrorLog(std::string_view text, std::string_view, int) override {
    type = "error";
    this->text = text;
  }
  std::string type, text;
  std::vector<std::string> keys;
};

TEST_F(AccessCheck, BlockEntryNamesRuleObjectAndProcess) {
  // Result is the judge code in decimal. The entry then names the rule, its title and info, the
  // checked file, and the process image, user and pid.
  ASSERT_EQ(JudgeFile(1000, "/data/a.txt", "/usr/bin/evil"), kBlockCached);
  FakeLog log;
  WriteScanEvent(log, kLogTypeBlock, kBlockLogText, *checker_, request_);
  EXPECT_EQ(log.type, "Block");
  EXPECT_EQ(log.text, "ファイル/レジストリへのアクセスをブロックしました。");
  EXPECT_EQ(log.keys, (std::vector<std::string>{
                          "Result=4128", "BlockedRule=Docs", "BlockedRuleTitle=Documents",
                          "BlockedRuleInfo=Office documents", "CheckFile=/data/a.txt",
                          "ProcessFile=/usr/bin/evil", "ProcessUser=alice", "ProcessPID=100"}));

  // No rule for the group: the entry has no rule keys.
  ASSERT_EQ(JudgeFile(5, "/data/a.txt", "/usr/bin/evil"), JudgeError);
  // With no rule, the three rule keys are left out. The five keys remaining are Result, the
  // checked file, and the process image, user and pid.
  WriteScanEvent(log, kLogTypeBlock, kBlockLogText, *checker_, request_);
  EXPECT_EQ(log.keys.front(), "Result=-1");
  EXPECT_EQ(log.keys.size(), 5u);
}

// The processes a scanner thread can read: pid 100 runs /usr/bin/x, pid 200
// /usr/bin/evil from a deleted image.
class FakeProcesses : public platform::ProcessFactSource {
 public:
  // Pid 200's third fact is false, which the case list treats as a deleted image; any other pid
  // fails to read.
  int Read(uint32_t pid, uint32_t, platform::ProcessFacts* facts) override {
    if (pid == 100) *facts = {{100, 5000}, "/usr/bin/x", true, 1000, "alice", false, false};
    else if (pid == 200) *facts = {{200, 6000}, "/usr/bin/evil", false, 1000, "bob", false, false};
    else return -1;
    return 0;
  }
  bool IsRunning(const ProcessIdentity&) override { return true; }
  int Terminate(const ProcessIdentity&) override { return 0; }
};

class RecordedReply : public CScannerRequestReply {
 public:
  // Every reply is kept in order, so a test can check that each request got exactly one.
  void ReplyRequest(uint32_t verdict, uint32_t flags) override {
    replies.push_back({verdict, flags});
  }
  std::vector<std::pair<uint32_t, uint32_t>> replies;
};

class StubQuestion : public CScannerUserQuestion {
 public:
  // Records "target / rule name" for each question and always answers block.
  uint32_t AskUser(CScannerAccessCheckRequest& request, CScannerAccessChecker& checker) override {
    asked.push_back(request.target_path() + " / " + checker.rule()->name);
    return VerdictBlock;
  }
  std::vector<std::string> asked;
};

TEST_F(AccessCheck, ScanFileAnswersEachOutcome) {
  // ScanFile carries a raw message through Load, the judge and DecideScanReply to exactly one
  // reply. An ask on the first send replies pending without asking. The resend with FlagNoTimeout
  // asks the user and sends the answer. Blocks are logged. A group with no rule allows. A process
  // that cannot be read allows and logs an error. question.asked keeps growing across cases, so
  // each expected count is a running total.
  FakeProcesses processes;
  StubQuestion question;
  FakeLog log;
  CScannerRequestContext context(&manager_, &processes, &platform::SystemDeviceMap(), &question,
                                 &log);
  using Reply = std::pair<uint32_t, uint32_t>;

  struct Case {
    const char* what;
    uint32_t pid;
    uint32_t group;
    uint32_t flags;
    Reply reply;
    size_t asked;
    const char* logged;
  } cases[] = {
      {"ask: pending first", 100, 1000, FlagRequest, {VerdictPending, 0}, 0, ""},
      {"ask again on the resend: the user decides", 100, 1000, FlagRequest | FlagNoTimeout,
       {VerdictBlock, 0}, 1, ""},
      {"block without asking, logged", 100, 1001, FlagRequest, {VerdictBlock, 0}, 1, "Block"},
      {"black list from a deleted image: block, not cacheable", 200, 1000, FlagRequest,
       {VerdictBlock, 0}, 1, "Block"},
      {"no rule for the group: allow", 100, 1020, FlagRequest, {VerdictAllow, 0}, 1, ""},
      {"process gone: allow, error logged", 300, 1000, FlagRequest, {VerdictAllow, 0}, 1,
       "error"},
  };
  for (const Case& c : cases) {
    RecordedReply reply;
    // Cleared for each case, so an expected empty type means that case logged nothing.
    log.type.clear();
    ScanRequest message = Message(EventFile, c.group, "/data/a.txt");
    message.process_id = c.pid;
    message.flags = c.flags;
    ScanFile(message, context, reply);
    ASSERT_EQ(reply.replies.size(), 1u) << c.what;
    EXPECT_EQ(reply.replies[0], c.reply) << c.what;
    EXPECT_EQ(question.asked.size(), c.asked) << c.what;
    EXPECT_EQ(log.type, c.logged) << c.what;
  }
  EXPECT_EQ(question.asked[0], "/data/a.txt / Docs");

  // Cacheable outcomes reach the filter as such.
  RecordedReply reply;
  // The target is the process's own image, so it continues uncached and the reply is the next
  // group with no flags.
  ScanRequest excluded = Message(EventFile, 1000, "/usr/bin/x");  // its own image
  excluded.process_id = 100;
  ScanFile(excluded, context, reply);
  // The rule file accepts the save, so the very next request from the same image blocks, cacheable
  // because its image is not deleted.
  manager_.AddBlockProgram("/usr/bin/x");
  ScanFile(Message(EventFile, 1000, "/data/a.txt"), context, reply);
  EXPECT_EQ(reply.replies, (std::vector<Reply>{{VerdictNextGroup, 0},
                                               {VerdictBlock, ReplyCacheable}}));

  // A malformed request is never judged.
  RecordedReply bad_reply;
  ScanRequest bad = Message(EventFile, 1000, "/data/a.txt");
  // The length fails validation, so ScanFile replies allow at once without judging.
  bad.path_length = 5000;
  EXPECT_EQ(ScanFile(bad, context, bad_reply), VerdictAllow);
  EXPECT_EQ(bad_reply.replies, (std::vector<Reply>{{VerdictAllow, 0}}));
}

TEST(JudgeRules, CompilingLeavesTheSourceAsItWas) {
  // Compiling a rule that holds only a name gives the defaults: runtime update and AcceptDirectory
  // on, not a registry rule, no swap, and no existence check. Reading those options adds no child
  // nodes to the source.
  CWorkspace document;
  CWorkspaceListAccess list(document.GetAccess("Setting"), "ProtectRule");
  CProtectRule rule(list.AddItem());
  SetRuleText(rule, layout::kName, "Bare");
  std::shared_ptr<JudgeRule> compiled = CompileJudgeRule(rule);
  EXPECT_EQ(rule.GetChildCount(), 0) << "reading the options created no nodes in the source";
  EXPECT_EQ(compiled->name, "Bare");
  EXPECT_TRUE(compiled->runtime_rule_update);
  EXPECT_TRUE(compiled->accept_directory);
  EXPECT_FALSE(compiled->registry);
  EXPECT_FALSE(compiled->swap_caller_path);
  EXPECT_EQ(compiled->existence, ExistenceCheck::kNoCheck);
  EXPECT_EQ(GetRuleText(compiled->RuleCopy(), layout::kName), "Bare");
}

TEST(ScanReply, VerdictAndCacheabilityOfEachCode) {
  // Ask replies pending, unless the request has FlagNoTimeout, in which case the user is asked.
  // Blocks reply and are logged. Continue passes to the next group. The cache bit yields
  // ReplyCacheable only for a cacheable process. An error, or an unknown code such as 0x77,
  // allows.
  struct Case {
    int32_t code;
    uint32_t request_flags;
    bool cacheable_process;
    ScanAction action;
    uint32_t verdict;
    uint32_t flags;
  } cases[] = {
      {JudgeAsk, FlagRequest, true, ScanAction::kReply, VerdictPending, 0},
      {JudgeAsk, FlagRequest | FlagNoTimeout, true, ScanAction::kAskUser, VerdictAllow, 0},
      {JudgeBlock, FlagRequest, true, ScanAction::kReplyLogBlock, VerdictBlock, 0},
      {kBlockCached, FlagRequest, true, ScanAction::kReplyLogBlock, VerdictBlock, ReplyCacheable},
      {kBlockCached, FlagRequest, false, ScanAction::kReplyLogBlock, VerdictBlock, 0},
      {JudgeContinue, FlagRequest, true, ScanAction::kReply, VerdictNextGroup, 0},
      {kContinueCached, FlagRequest, true, ScanAction::kReply, VerdictNextGroup, ReplyCacheable},
      {kContinueCached, FlagRequest, false, ScanAction::kReply, VerdictNextGroup, 0},
      {JudgeError, FlagRequest, true, ScanAction::kReply, VerdictAllow, 0},
      {0x77, FlagRequest, true, ScanAction::kReply, VerdictAllow, 0},
  };
  for (const Case& c : cases) {
    ScanReplyDecision reply = DecideScanReply(c.code, c.request_flags, c.cacheable_process);
    EXPECT_EQ(reply.action, c.action) << std::hex << c.code;
    EXPECT_EQ(reply.verdict, c.verdict) << std::hex << c.code;
    EXPECT_EQ(reply.flags, c.flags) << std::hex << c.code;
  }
}

}  // namespace
}  // namespace tolvan
