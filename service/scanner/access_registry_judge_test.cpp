/*
 * Table-driven tests for three text helpers of the registry judge: cutting a command line to its
 * program, one-pass bounded expansion of %NAME% environment references, and splitting a registry
 * path into root, subkey and value name. Each case reports its input text, so a failing row can be
 * found.
 */
#include "service/scanner/access_registry_judge.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace tolvan {
namespace {

// The rows set the rules. A quoted program loses its quotes and arguments, or runs to the end when
// unterminated. An unquoted one ends after an extension followed by a space or comma, else after
// its first extension, else at its first space.
TEST(RegistryJudgeText, CutToProgram) {
  struct Case {
    const char* text;
    const char* program;
  } cases[] = {
      {"C:\\Tools\\run.bat /q", "C:\\Tools\\run.bat"},
      {"C:\\App.exe\\x.exe", "C:\\App.exe"},  // no space after either: first occurrence
      {"\"C:\\Program Files\\App\\app.exe\" -min", "C:\\Program Files\\App\\app.exe"},
      {"\"C:\\Program Files\\App\\app\" -min", "C:\\Program Files\\App\\app"},
      {"\"/opt/My App/run\" --x", "/opt/My App/run"},
      {"\"C:\\x.exe dir\\app.exe\"", "C:\\x.exe dir\\app.exe"},
      {"\"unterminated quote.exe", "unterminated quote.exe"},
      {"C:\\A.DLL,Entry x", "C:\\A.DLL"},
      {"C:\\dir.com\\x.exe -a", "C:\\dir.com\\x.exe"},  // followed by a space wins
      {"/usr/bin/tool --flag", "/usr/bin/tool"},
      {"/usr/bin/tool", "/usr/bin/tool"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CutToProgram(c.text), c.program) << c.text;
}

TEST(RegistryJudgeText, ExpandEnvironmentIsOnePassAndBounded) {
  setenv("TOLVAN_X", "/opt/x", 1);
  // TOLVAN_LOOP's value is itself a reference, and proves that one pass leaves it unexpanded.
  setenv("TOLVAN_LOOP", "%TOLVAN_X%", 1);
  struct Case {
    const char* text;
    bool ok;
    const char* out;
  } cases[] = {
      {"%TOLVAN_X%/a.exe", true, "/opt/x/a.exe"},
      {"%TOLVAN_LOOP%", true, "%TOLVAN_X%"},  // values are not expanded again
      {"%TOLVAN_NONE%/%TOLVAN_X%", true, "%TOLVAN_NONE%//opt/x"},
      {"50% off %", true, "50% off %"},
      {"%%", true, "%%"},
      {"plain", true, "plain"},
  };
  std::string out;
  for (const Case& c : cases) {
    // The bound 64 is above every expected output here, so each row succeeds, while unknown names
    // and stray percent signs are copied as written.
    EXPECT_EQ(ExpandEnvironment(c.text, 64, &out), c.ok) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
  }
  // Two 100-byte values make a 200-byte result, over the bound of 150, so the expansion must fail.
  setenv("TOLVAN_LONG", std::string(100, 'a').c_str(), 1);
  EXPECT_FALSE(ExpandEnvironment("%TOLVAN_LONG%%TOLVAN_LONG%", 150, &out));
  unsetenv("TOLVAN_X");
  unsetenv("TOLVAN_LOOP");
  unsetenv("TOLVAN_LONG");
}

TEST(RegistryJudgeText, SplitRegistryPath) {
  struct Case {
    const char* path;
    bool has_root;
    platform::RegistryRoot root;
    const char* subkey;
    const char* value;
  } cases[] = {
      {"HKLM\\Software\\App\\Val", true, platform::RegistryRoot::kLocalMachine,
       "Software\\App\\", "Val"},
      {"HKU\\1000\\Env\\", true, platform::RegistryRoot::kUsers, "1000\\Env\\", ""},
      {"HKLM\\Val", true, platform::RegistryRoot::kLocalMachine, "", "Val"},
      {"hklm\\Software\\Val", false, platform::RegistryRoot::kLocalMachine, "", ""},
      {"HKCU\\x\\y", false, platform::RegistryRoot::kLocalMachine, "", ""},
  };
  for (const Case& c : cases) {
    RegistryPathParts parts = SplitRegistryPath(c.path);
    EXPECT_EQ(parts.has_root, c.has_root) << c.path;
    // Without a root the other fields are not checked: a lower-case root and an unsupported root
    // name both yield no root.
    if (!c.has_root) continue;
    EXPECT_EQ(parts.root, c.root) << c.path;
    EXPECT_EQ(parts.subkey, c.subkey) << c.path;
    EXPECT_EQ(parts.value_name, c.value) << c.path;
  }
}

}  // namespace
}  // namespace tolvan
