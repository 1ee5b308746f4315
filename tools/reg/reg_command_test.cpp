/*
 * Tests drive RunRegCommand end to end against a temporary store. The fixture wires the context's
 * reader to that store, and its writer to an in-process write path whose judge records each write
 * and can be set to block. Each Reg call splits a line into arguments, feeds the given answers as
 * standard input and resets the captured streams, so checks see only that call's output. The cases
 * cover a round trip for every value type, overwrite and delete prompts, blocked writes, the .reg
 * export format, usage errors that must write nothing, and key-name parsing with root aliases.
 */
#include "tools/reg/reg_command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/atomic_file.h"
#include "registry/registry_test_support.h"
#include "registry/registry_write_path.h"

namespace tolvan {
namespace {

using platform::RegistryRoot;

class RegCommandTest : public ::testing::Test {
 protected:
  // Runs TolvanReg with `line` (split at spaces; "~" stands for a space inside an
  // argument) and `answers` on standard input.
  int Reg(const std::string& line, const std::string& answers = "") {
    // Splits on whitespace; "~" becomes a space so one argument can hold spaces, e.g.
    // "C:\Program~Files\App" arrives as "C:\Program Files\App".
    std::vector<std::string> args;
    std::istringstream words(line);
    for (std::string w; words >> w;) {
      for (char& ch : w)
        if (ch == '~') ch = ' ';
      args.push_back(w);
    }
    // With no answers, input is at its end at once, so any question Confirm asks is cancelled and
    // the command exits 1.
    std::istringstream in(answers);
    out_.str("");
    err_.str("");
    RegCommandContext context;
    context.reader = store_.get();
    // Ignores the error pointer and always hands back the fixture's writer, so every write passes
    // through path_ and judge_.
    context.writer = [this](std::string*) -> platform::RegistryWriter* { return &writer_; };
    // HKCU resolves to HKU\1000 on every call.
    context.uid = 1000;
    context.in = &in;
    context.out = &out_;
    context.err = &err_;
    return RunRegCommand(args, context);
  }

  testing::TempStore store_;
  testing::RecordingJudge judge_;
  RegistryWritePath path_{store_.get(), &judge_};
  // The second field of the caller is the process id judge_ records, which the first test checks
  // as 42.
  InProcessRegistryWriter writer_{&path_, RegistryCaller{0, 42}};
  std::ostringstream out_, err_;
};

// Every type is added with /f, then read back by one query on a lowercase key, which must still
// list them. The header keeps the lowercase path as typed. A /v lookup in another case reports the
// stored name Count. judge_ sees exactly one write per case.
TEST_F(RegCommandTest, AddThenQueryEveryType) {
  const struct {
    const char* args;
    const char* shown;
  } cases[] = {
      {"/v Path /t REG_SZ /d C:\\Program~Files\\App", "Path    REG_SZ    C:\\Program Files\\App"},
      {"/v Exp /t reg_expand_sz /d %HOME%/bin", "Exp    REG_EXPAND_SZ    %HOME%/bin"},
      {"/v Count /t REG_DWORD /d 0x10", "Count    REG_DWORD    0x10"},
      {"/v Big /t REG_DWORD /d 4294967295", "Big    REG_DWORD    0xffffffff"},
      {"/v Raw /t REG_BINARY /d 00ff7A", "Raw    REG_BINARY    00FF7A"},
      {"/v List /t REG_MULTI_SZ /d one\\0two", "List    REG_MULTI_SZ    one\\0two"},
      {"/v 名前 /d 値", "名前    REG_SZ    値"},
      {"/ve /d txtfile", "(Default)    REG_SZ    txtfile"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Reg(std::string("add HKLM\\SOFTWARE\\Orvantis ") + c.args + " /f"), kRegExitOk)
        << c.args << ": " << err_.str();
    EXPECT_EQ(out_.str(), "The operation completed successfully.\n");
  }
  ASSERT_EQ(Reg("query hklm\\software\\orvantis"), kRegExitOk) << err_.str();
  for (const auto& c : cases)
    EXPECT_NE(out_.str().find(std::string("    ") + c.shown + "\n"), std::string::npos)
        << c.shown << " in\n" << out_.str();
  EXPECT_EQ(out_.str().find("\nHKEY_LOCAL_MACHINE\\software\\orvantis\n"), 0u) << out_.str();
  ASSERT_EQ(Reg("query HKLM\\SOFTWARE\\Orvantis /v count"), kRegExitOk);
  EXPECT_EQ(out_.str(), "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Orvantis\n    Count    REG_DWORD    0x10\n\n");
  EXPECT_EQ(judge_.seen.size(), std::size(cases));
  EXPECT_EQ(judge_.seen[0].process_id, 42u);
}

// The first add asks nothing because V does not exist yet; after that, "no" keeps old and "yes"
// writes new.
TEST_F(RegCommandTest, OverwritingAsksUnlessForced) {
  ASSERT_EQ(Reg("add HKLM\\K /v V /d old"), kRegExitOk);
  EXPECT_EQ(Reg("add HKLM\\K /v V /d new", "no\n"), kRegExitFailed);
  EXPECT_NE(out_.str().find("Value V exists, overwrite (Yes/No)? "), std::string::npos);
  EXPECT_NE(out_.str().find("The operation was cancelled."), std::string::npos);
  Reg("query HKLM\\K /v V");
  EXPECT_NE(out_.str().find("REG_SZ    old"), std::string::npos);
  EXPECT_EQ(Reg("add HKLM\\K /v V /d new", "yes\n"), kRegExitOk);
  Reg("query HKLM\\K /v V");
  EXPECT_NE(out_.str().find("REG_SZ    new"), std::string::npos);
}

TEST_F(RegCommandTest, ABlockedWriteFailsAndNamesTheKey) {
  // With writes blocked, HKCR maps to HKLM\SOFTWARE\Classes. The error names that key in short
  // form with the refusal text, and the judge records the path it was asked about.
  judge_.block = true;
  EXPECT_EQ(Reg("add HKCR\\.txt /ve /d txtfile /f"), kRegExitFailed);
  EXPECT_NE(err_.str().find("HKLM\\SOFTWARE\\Classes\\.txt"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("access denied"), std::string::npos) << err_.str();
  EXPECT_EQ(judge_.LastPath(), u"\\REGISTRY\\MACHINE\\SOFTWARE\\Classes\\.txt\\");
}

TEST_F(RegCommandTest, DeleteValuesAndKeys) {
  // Values added under HKCU are then read and deleted under HKU\1000, showing both names reach the
  // same key.
  ASSERT_EQ(Reg("add HKCU\\Software\\App /v A /d 1"), kRegExitOk);
  ASSERT_EQ(Reg("add HKCU\\Software\\App /v B /d 2"), kRegExitOk);
  ASSERT_EQ(Reg("add HKCU\\Software\\App\\Sub /v C /d 3"), kRegExitOk);
  EXPECT_EQ(store_.Read(RegistryRoot::kUsers, "1000\\Software\\App", "A").first, platform::kRegSz);
  EXPECT_EQ(Reg("delete HKU\\1000\\Software\\App /v A /f"), kRegExitOk);
  // A second delete of the same value fails, and the message names the key.
  EXPECT_EQ(Reg("delete HKU\\1000\\Software\\App /v A /f"), kRegExitFailed);
  EXPECT_NE(err_.str().find("HKU\\1000\\Software\\App"), std::string::npos) << err_.str();
  EXPECT_EQ(Reg("delete HKU\\1000\\Software\\App /va", "y\n"), kRegExitOk);
  EXPECT_EQ(store_.Read(RegistryRoot::kUsers, "1000\\Software\\App", "B").first, 0u);
  // An "n" answer keeps the key and its subkey; /f then deletes without asking, after which a
  // query reports no such key.
  EXPECT_EQ(Reg("delete HKU\\1000\\Software\\App", "n\n"), kRegExitFailed);
  EXPECT_NE(store_.get()->OpenKey(RegistryRoot::kUsers, "1000\\Software\\App\\Sub"), nullptr);
  EXPECT_EQ(Reg("delete HKU\\1000\\Software\\App /f"), kRegExitOk);
  EXPECT_EQ(store_.get()->OpenKey(RegistryRoot::kUsers, "1000\\Software\\App"), nullptr);
  EXPECT_EQ(Reg("query HKU\\1000\\Software\\App"), kRegExitFailed);
  EXPECT_EQ(err_.str(), "ERROR: HKU\\1000\\Software\\App: no such key\n");
}

TEST_F(RegCommandTest, ExportWritesARegFile) {
  // The Dir value holds backslashes and quotes so the export shows their escaping.
  ASSERT_EQ(Reg("add HKLM\\SOFTWARE\\Orvantis /v Dir /d C:\\\"x\\\" /f"), kRegExitOk) << err_.str();
  ASSERT_EQ(Reg("add HKLM\\SOFTWARE\\Orvantis /v Level /t REG_DWORD /d 3 /f"), kRegExitOk);
  ASSERT_EQ(Reg("add HKLM\\SOFTWARE\\Orvantis\\Tolvan /ve /t REG_BINARY /d 01ab /f"), kRegExitOk);
  const std::string file = store_.dir() + "/out.reg";
  ASSERT_EQ(Reg("export HKLM\\SOFTWARE\\Orvantis " + file), kRegExitOk) << err_.str() << out_.str();
  std::string text;
  ASSERT_EQ(platform::ReadWholeFile(file, 1 << 20, &text, nullptr), 0);
  // A key's values come before its subkeys, each block ends with a blank line, and every line end
  // is CRLF.
  EXPECT_EQ(text,
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvantis]\r\n"
            "\"Dir\"=\"C:\\\\\\\"x\\\\\\\"\"\r\n"
            "\"Level\"=dword:00000003\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvantis\\Tolvan]\r\n"
            "@=hex:01,ab\r\n\r\n");
  // The file now exists: "n" cancels the export and /y overwrites without asking.
  EXPECT_EQ(Reg("export HKLM\\SOFTWARE\\Orvantis " + file, "n\n"), kRegExitFailed);
  EXPECT_EQ(Reg("export HKLM\\SOFTWARE\\Orvantis " + file + " /y"), kRegExitOk);
}

// Each line must exit 2 with the ERROR: prefix, and none may create HKLM\K, since every usage
// check runs before a write.
TEST_F(RegCommandTest, BadCommandLinesAreUsageErrorsAndWriteNothing) {
  const char* lines[] = {
      "",
      "frobnicate HKLM\\K",
      "add",
      "add HKXX\\K /v V",
      "add HKLM\\K /v V /t REG_QWORD /d 1",
      "add HKLM\\K /v V /t REG_DWORD /d 12abc",
      "add HKLM\\K /v V /t REG_DWORD /d 4294967296",
      "add HKLM\\K /v V /t REG_DWORD /d -1",
      "add HKLM\\K /v V /t REG_BINARY /d abc",
      "add HKLM\\K /v V /t REG_BINARY /d zz",
      "add HKLM\\K /v V /t REG_MULTI_SZ /d a\\0\\0b",
      "add HKLM\\K /v",
      "add HKLM\\K /v A /ve",
      "add HKLM\\K /x",
      "query HKLM\\K HKLM\\L",
      "delete HKLM\\K /v A /va",
      "export HKLM\\K",
  };
  for (const char* line : lines) {
    EXPECT_EQ(Reg(line), kRegExitUsage) << line;
    EXPECT_EQ(err_.str().rfind("ERROR: ", 0), 0u) << line << ": " << err_.str();
  }
  EXPECT_EQ(store_.get()->OpenKey(RegistryRoot::kLocalMachine, "K"), nullptr);
  EXPECT_EQ(Reg("--help"), kRegExitOk);
  EXPECT_NE(out_.str().find("Usage: TolvanReg add"), std::string::npos);
}

// Short and long root names in any case, with and without a subkey, and with trailing backslashes
// dropped. A remote name and a name with no root both fail, and the error quotes the text given.
TEST(RegistryKeyNames, RootsAndTheirAliases) {
  const struct {
    const char* text;
    RegistryRoot root;
    const char* path;
  } cases[] = {
      {"HKLM\\SOFTWARE\\Orvantis", RegistryRoot::kLocalMachine, "SOFTWARE\\Orvantis"},
      {"hkey_local_machine\\SOFTWARE\\", RegistryRoot::kLocalMachine, "SOFTWARE"},
      {"HKLM", RegistryRoot::kLocalMachine, ""},
      {"HKU\\1000\\Software", RegistryRoot::kUsers, "1000\\Software"},
      {"HKEY_USERS", RegistryRoot::kUsers, ""},
      {"HKCR\\.txt", RegistryRoot::kLocalMachine, "SOFTWARE\\Classes\\.txt"},
      {"HKEY_CLASSES_ROOT", RegistryRoot::kLocalMachine, "SOFTWARE\\Classes"},
      {"HKCU\\Software", RegistryRoot::kUsers, "1000\\Software"},
      {"HKEY_CURRENT_USER", RegistryRoot::kUsers, "1000"},
  };
  for (const auto& c : cases) {
    RegistryRoot root;
    std::string path, error;
    ASSERT_EQ(ParseRegistryKeyName(c.text, 1000, &root, &path, &error), 0) << c.text;
    EXPECT_EQ(root, c.root) << c.text;
    EXPECT_EQ(path, c.path) << c.text;
  }
  RegistryRoot root;
  std::string path, error;
  EXPECT_EQ(ParseRegistryKeyName("\\\\host\\HKLM\\X", 0, &root, &path, &error), -1);
  EXPECT_EQ(ParseRegistryKeyName("SOFTWARE\\X", 0, &root, &path, &error), -1);
  EXPECT_NE(error.find("SOFTWARE\\X"), std::string::npos);
}

}  // namespace
}  // namespace tolvan
