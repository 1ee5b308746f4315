// What the pages show of a text: line breaks, the cut of overlong lines, the caption
// markers.
#include "editor/pages/shown_text.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>

#include "tray/testing/offscreen_app.h"

namespace tolvan::pages {
namespace {

TEST(ShownText, LineBreaksAndOverlongLines) {
  const std::string limit(kLongestShownLine, 'a');
  const std::string over = limit + "bc";
  const QString cut = QString::fromStdString(limit) + QChar(0x2026);
  // "𠀋" is one character of two UTF-16 units; placed across the limit it goes whole.
  const std::string astral = std::string(kLongestShownLine - 1, 'a') + "𠀋x";
  const struct {
    std::string text;
    QString shown;
  } cases[] = {
      {"", ""},
      {"一行目\r\n二行目", "一行目\n二行目"},
      {limit, QString::fromStdString(limit)},
      {over, cut},
      {"短い\r\n" + over + "\r\n" + over + "\r\n", "短い\n" + cut + "\n" + cut + "\n"},
      {astral, QString::fromStdString(std::string(kLongestShownLine - 1, 'a')) + QChar(0x2026)},
      {std::string(1000000, 'x'), QString(kLongestShownLine, QLatin1Char('x')) + QChar(0x2026)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownValue(c.text), c.shown) << c.text.substr(0, 40);
  }
  EXPECT_EQ(ShownText(over), QString::fromStdString(over));
}

TEST(ShownText, CaptionMarkers) {
  tolvan::testing::OffscreenApp();
  QLabel label;
  SetMarkedText(&label, "%B太字");
  EXPECT_EQ(label.text().toStdString(), "太字");
  EXPECT_TRUE(label.font().bold());
  QCheckBox box;
  SetMarkedText(&box, "%R赤");
  EXPECT_EQ(box.text().toStdString(), "赤");
  EXPECT_EQ(box.palette().color(QPalette::ButtonText), QColor(255, 0, 0));
  QLabel plain;
  SetMarkedText(&plain, "%X そのまま");
  EXPECT_EQ(plain.text().toStdString(), "%X そのまま");
  EXPECT_FALSE(plain.font().bold());
}

}  // namespace
}  // namespace tolvan::pages
