// The rule list's rows as drawn: every text on its own line, whatever breaks it holds.
#include "editor/pages/rule_list_model.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>

#include "tray/testing/offscreen_app.h"

namespace tolvan::pages {
namespace {

QImage DrawRow(const RuleListEntry& entry) {
  // Draws one row into a white image 500 pixels wide, using a separate model and delegate each
  // time so that no icon cache is shared between drawings.
  RuleListModel model(QStringLiteral("/nonexistent/Template/"));
  model.SetEntries({entry});
  RuleItemDelegate delegate;
  QStyleOptionViewItem option;
  option.font = QFont(QStringLiteral("Sans"), 10);
  // The height comes from the delegate's own sizeHint, as a view would lay the row out.
  QSize size = delegate.sizeHint(option, model.index(0));
  option.rect = QRect(QPoint(0, 0), QSize(500, size.height()));
  QImage image(option.rect.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  delegate.paint(&painter, option, model.index(0));
  return image;
}

// Each broken entry has a '\n' or tab where the reference has a space. The images must match pixel
// for pixel, so those characters must be drawn exactly like spaces.
TEST(RuleListModel, EachTextDrawnOnOneLine) {
  // Makes the offscreen application that painting needs.
  tolvan::testing::OffscreenApp();
  RuleListEntry spaced{0, "r", "題 名", "一行目 二行目", "保護対象: * (*.*)", ""};
  const RuleListEntry broken[] = {
      {0, "r", "題\n名", "一行目\n二行目", "保護対象: * (*.*)", ""},
      {0, "r", "題 名", "一行目\t二行目", "保護対象:\n* (*.*)", ""},
  };
  QImage expected = DrawRow(spaced);
  for (const RuleListEntry& entry : broken) {
    EXPECT_EQ(DrawRow(entry), expected) << entry.title << "|" << entry.description;
  }
}

}  // namespace
}  // namespace tolvan::pages
