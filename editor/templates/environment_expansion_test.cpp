/*
 * Checks ExpandEnvironmentText against a fixed lookup table and against the process environment. A
 * table of cases covers known, unknown and empty names and lone signs, and long inputs show that
 * each '%' is handled once. The last test covers ProcessEnvironment's refusal of names holding '='
 * or NUL.
 */
#include "editor/templates/environment_expansion.h"

#include <gtest/gtest.h>

#include <map>

namespace tolvan {
namespace {

// The transparent std::less<> lets find take the string_view directly; "P" maps to a text shaped
// like a reference, to show that values are not expanded again.
std::optional<std::string> Fixed(std::string_view name) {
  static const std::map<std::string, std::string, std::less<>> kVariables{
      {"HOME", "/home/u"}, {"EMPTY", ""}, {"P", "%HOME%"}};
  auto it = kVariables.find(name);
  if (it == kVariables.end()) return std::nullopt;
  return it->second;
}

TEST(EnvironmentExpansion, KnownNamesExpandAndEverythingElseStaysAsWritten) {
  struct Case {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"", ""},
      {"/plain/path", "/plain/path"},
      {"%HOME%/Documents", "/home/u/Documents"},
      {"a%HOME%b%HOME%c", "a/home/ub/home/uc"},
      {"%EMPTY%x", "x"},
      {"%NOPE%/x", "%NOPE%/x"},
      {"%NOPE%HOME%", "%NOPE%HOME%"},
      {"%%", "%%"},
      {"%%HOME%", "%%HOME%"},
      {"100%", "100%"},
      {"%", "%"},
      {"%HOME", "%HOME"},
      {"%HOME%%HOME%", "/home/u/home/u"},
      {"%P%", "%HOME%"},  // a value is not expanded again
      {"%home%", "%home%"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEnvironmentText(c.text, Fixed), c.expanded) << c.text;
}

TEST(EnvironmentExpansion, ManyPercentSignsAndLongTextsGoThroughInOnePass) {
  // Every pair "%%" is an empty name and is kept, so 2^20 signs come back unchanged.
  std::string percents(1 << 20, '%');
  EXPECT_EQ(ExpandEnvironmentText(percents, Fixed), percents);
  // The first find of a closing '%' fails, the loop stops, and the whole tail is appended as
  // written.
  std::string unbalanced = "%" + std::string(1 << 20, 'A');
  EXPECT_EQ(ExpandEnvironmentText(unbalanced, Fixed), unbalanced);
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "%HOME%";
  // Each 6-byte "%HOME%" becomes the 7-byte "/home/u", so 100000 copies give 700000 bytes.
  EXPECT_EQ(ExpandEnvironmentText(many, Fixed).size(), 100000u * 7);
  int lookups = 0;
  auto counting = [&](std::string_view name) {
    ++lookups;
    return Fixed(name);
  };
  std::string alternating;
  // In "%x%x…" each name "x" runs from one sign to the next, and at skips past the closing sign,
  // so 1000 signs give 500 lookups.
  for (int i = 0; i < 1000; ++i) alternating += "%x";
  ExpandEnvironmentText(alternating, counting);
  EXPECT_LE(lookups, 1000);
}

TEST(EnvironmentExpansion, TheProcessEnvironmentRefusesNamesNoVariableCanHave) {
  setenv("TOLVAN_EXPANSION_TEST", "a=b", 1);
  EXPECT_EQ(ProcessEnvironment("TOLVAN_EXPANSION_TEST"), "a=b");
  EXPECT_EQ(ProcessEnvironment("TOLVAN_EXPANSION_TEST=a"), std::nullopt);
  // The name is 21 characters, then NUL and "x"; without the refusal, c_str would stop at the NUL
  // and find the variable.
  EXPECT_EQ(ProcessEnvironment(std::string_view("TOLVAN_EXPANSION_TEST\0x", 23)), std::nullopt);
  // With no lookup argument, the default ProcessEnvironment is used.
  EXPECT_EQ(ExpandEnvironmentText("%TOLVAN_EXPANSION_TEST%/x"), "a=b/x");
  unsetenv("TOLVAN_EXPANSION_TEST");
}

}  // namespace
}  // namespace tolvan
