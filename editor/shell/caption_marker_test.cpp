/*
 * Runs SetMarkedText over a table of texts. For each case it checks the shown text, the boldness
 * and the red colour, and for %L a larger point size. An unknown marker such as %X, and the empty
 * text, come through unchanged.
 */
#include "editor/shell/caption_marker.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "tray/testing/offscreen_app.h"

namespace tolvan::shell {
namespace {

TEST(CaptionMarkerTest, MarkersTable) {
  tolvan::testing::OffscreenApp();
  struct Case {
    const char* text;
    const char* shown;
    bool bold;
    bool red;
  } cases[] = {
      {"%B太字", "太字", true, false},
      {"%L大きな太字", "大きな太字", true, false},
      {"%R赤い文字", "赤い文字", false, true},
      {"普通\r\n二行目", "普通\n二行目", false, false},
      {"%X残る", "%X残る", false, false},
      {"", "", false, false},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh label, so a font or palette set by an earlier case cannot carry over.
    QLabel label;
    int plain_size = label.font().pointSize();
    SetMarkedText(label, c.text);
    EXPECT_EQ(label.text().toStdString(), c.shown) << c.text;
    EXPECT_EQ(label.font().bold(), c.bold) << c.text;
    EXPECT_EQ(label.palette().color(QPalette::WindowText) == QColor(255, 0, 0), c.red) << c.text;
    if (std::string(c.text).rfind("%L", 0) == 0) {
      EXPECT_GT(label.font().pointSize(), plain_size);
    }
  }
}

}  // namespace
}  // namespace tolvan::shell
