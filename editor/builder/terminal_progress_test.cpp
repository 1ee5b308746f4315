// The terminal progress: nothing for work within the delay; on a terminal one line redrawn
// with a moving bar, the heading and the detail cut to the width (wide characters two
// cells, control characters shown as '?'); elsewhere each heading once.
#include "editor/builder/terminal_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace tolvan::builder {
namespace {

std::string Output(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
  return text;
}

TEST(TerminalProgressTest, FitToColumnsCountsCellsAndKeepsCharactersWhole) {
  struct Case {
    std::string text;
    unsigned columns;
    std::string fitted;
  };
  const Case cases[] = {
      {"abcdef", 4, "abcd"},
      {"検索中:/home", 7, "検索中:"},
      {"検索中", 5, "検索"},
      {"a\nb\tc", 10, "a?b?c"},
      {"\xE6\xA4", 10, ""},  // a cut sequence ends the text
  };
  for (const Case& c : cases) EXPECT_EQ(FitToColumns(c.text, c.columns), c.fitted) << c.text;
}

TEST(TerminalProgressTest, TheLineHasABarTheHeadingAndTheDetail) {
  TerminalProgress progress(nullptr, true, 80);
  progress.SetHeading("フォルダを調査しています");
  progress.SetDetail("検索中:/srv/data/");
  std::string line = progress.Line(0);
  EXPECT_EQ(line.substr(0, 23), "[=====               ] ");
  EXPECT_NE(line.find("フォルダを調査しています  検索中:/srv"), std::string::npos);
  EXPECT_EQ(progress.Line(3).substr(0, 23), "[   =====            ] ");
  // Back and forth: after 15 steps to the end the block comes back.
  EXPECT_EQ(progress.Line(15).substr(0, 23), "[               =====] ");
  EXPECT_EQ(progress.Line(30).substr(0, 23), progress.Line(0).substr(0, 23));
}

TEST(TerminalProgressTest, QuickWorkWritesNothingAndLongWorkIsShown) {
  for (bool interactive : {true, false}) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    TerminalProgress progress(out, interactive, 80);
    CSyncEvent cancel(true, false), done(true, true);
    progress.Run(cancel, done, "自動設定を実行中です...", 300, true);
    EXPECT_EQ(Output(out), "");

    done.Reset();
    std::thread worker([&] {
      progress.SetHeading("プログラムを検索しています");
      progress.SetDetail("拡張子: .doc");
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      progress.SetHeading("完了");
      progress.SetDetail("");
      done.Set();
    });
    progress.Run(cancel, done, "自動設定を実行中です...", 50, true);
    worker.join();
    std::string text = Output(out);
    EXPECT_EQ(text.rfind("自動設定を実行中です...\n", 0), 0u) << interactive;
    EXPECT_NE(text.find("プログラムを検索しています"), std::string::npos) << interactive;
    EXPECT_EQ(text.find("\033[K") != std::string::npos, interactive);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_FALSE(cancel.IsSet());
    std::fclose(out);
  }
}

}  // namespace
}  // namespace tolvan::builder
