// The .desktop reader: the entry group and its keys, key-file escapes and lists, and Exec
// lines split by the Desktop Entry quoting rules, field codes removed; bad lines give no
// program instead of failing.
#include "platform/desktop_entry.h"

#include <gtest/gtest.h>

namespace tolvan::platform {
namespace {

using Words = std::vector<std::string>;

// Each case's words are also passed to ExecProgramWord. In the "" x case the empty quoted word is
// kept, so it is the program word and the program is empty.
TEST(DesktopEntryTest, ExecLinesSplitByTheDesktopEntryRules) {
  struct Case {
    const char* exec;
    bool ok;
    Words words;
    const char* program;
  };
  const Case cases[] = {
      {"mousepad %F", true, {"mousepad"}, "mousepad"},
      {"\"/opt/My Editor/edit\" \"--title=A B\" %U", true,
       {"/opt/My Editor/edit", "--title=A B"}, "/opt/My Editor/edit"},
      {"/opt/app/run -a -b", true, {"/opt/app/run", "-a", "-b"}, "/opt/app/run"},
      {"%f %U", true, {}, ""},
      {"%i %c %k", true, {}, ""},
      {"\"/opt/unbalanced %f", false, {}, ""},
      {"echo \"a \\\"quoted\\\" \\$HOME \\\\ \\` x\"", true,
       {"echo", "a \"quoted\" $HOME \\ ` x"}, "echo"},
      {"printf 100%%", true, {"printf", "100%"}, "printf"},
      {"env LANG=C GDK_BACKEND=x11 ristretto %U", true,
       {"env", "LANG=C", "GDK_BACKEND=x11", "ristretto"}, "ristretto"},
      {"env A=1", true, {"env", "A=1"}, ""},
      {"   \t  ", true, {}, ""},
      {"\"\" x", true, {"", "x"}, ""},
      {"a\"b c\"d", true, {"ab cd"}, "ab cd"},
  };
  for (const Case& c : cases) {
    auto words = SplitExecLine(c.exec);
    // A wrong split result ends the whole test, because the word checks below need a value.
    ASSERT_EQ(words.has_value(), c.ok) << c.exec;
    if (!words) continue;
    EXPECT_EQ(*words, c.words) << c.exec;
    EXPECT_EQ(ExecProgramWord(*words), c.program) << c.exec;
  }
}

TEST(DesktopEntryTest, KeyFileEscapesAndLists) {
  EXPECT_EQ(UnescapeKeyFileString("a\\sb\\tc\\\\d\\ne\\r"), "a b\tc\\d\ne\r");
  // Unknown escapes such as \" stay two characters for the Exec layer, and a lone trailing
  // backslash is kept.
  EXPECT_EQ(UnescapeKeyFileString("keep\\\"this\\"), "keep\\\"this\\");
  EXPECT_EQ(SplitKeyFileList("text/plain;text/x-c;;a\\;b;"),
            (Words{"text/plain", "text/x-c", "a;b"}));
}

TEST(DesktopEntryTest, OnlyTheEntryGroupCountsAndTheFirstKeyWins) {
  // The CRLF header still matches because ForEachKeyFileLine drops the CR. Exec[ja] is ignored,
  // and \s becomes the space that splits "--x" off. The later Exec and the action group's Hidden
  // do not count.
  auto entry = ParseDesktopEntry(
      "# comment\n"
      "[Other]\nExec=wrong\n"
      "[Desktop Entry]\r\n"
      "Type = Application\r\n"
      "Exec[ja]=localized\n"
      "Exec=/usr/bin/mousepad\\s--x %F\n"
      "Exec=second\n"
      "TryExec=mousepad\n"
      "MimeType=text/plain;application/x-zerosize;\n"
      "NoDisplay=true\n"
      "not a key line\n"
      "[Desktop Action new]\nExec=other\nHidden=true\n");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->type, "Application");
  EXPECT_EQ(entry->exec, (Words{"/usr/bin/mousepad", "--x"}));
  EXPECT_EQ(entry->try_exec, "mousepad");
  EXPECT_EQ(entry->mime_types, (Words{"text/plain", "application/x-zerosize"}));
  EXPECT_TRUE(entry->no_display);
  EXPECT_FALSE(entry->hidden);
}

TEST(DesktopEntryTest, MalformedAndHugeTextsEndQuietly) {
  EXPECT_FALSE(ParseDesktopEntry("").has_value());
  EXPECT_FALSE(ParseDesktopEntry("no groups at all\n=\n[").has_value());
  // The unbalanced Exec leaves no program, but the parse goes on and still reads Hidden=1 as true.
  auto broken = ParseDesktopEntry("[Desktop Entry]\nExec=\"never closed\nHidden=1\n");
  ASSERT_TRUE(broken.has_value());
  EXPECT_TRUE(broken->exec.empty());
  EXPECT_TRUE(broken->hidden);
  // The 4 MiB of ';' give only empty list items, all dropped. The (1<<20)+1 quotes touch with no
  // blank between them, so pairs close into empty parts of one word until the odd last quote finds
  // no partner and the split fails.
  std::string huge = "[Desktop Entry]\nMimeType=" + std::string(4 << 20, ';') + "\nExec=" +
                     std::string((1 << 20) + 1, '"') + "\n";  // unbalanced
  auto entry = ParseDesktopEntry(huge);
  ASSERT_TRUE(entry.has_value());
  EXPECT_TRUE(entry->mime_types.empty());
  EXPECT_TRUE(entry->exec.empty());
}

}  // namespace
}  // namespace tolvan::platform
