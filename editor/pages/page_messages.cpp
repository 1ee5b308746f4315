/*
 * Implements PageMessages with Qt message boxes and the system beep, handed out as one
 * function-local static object that lives until the program ends. The question box gets its button
 * captions from kButtonOk and kButtonCancel through ShownText, as the other texts do.
 */
#include "editor/pages/page_messages.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>

#include "editor/pages/rule_page_texts.h"
#include "editor/pages/shown_text.h"

namespace tolvan::pages {

namespace {

class MessageBoxes : public PageMessages {
 public:
  bool Ask(QWidget* parent, std::string_view title, std::string_view text) override {
    QMessageBox box(QMessageBox::Question, ShownText(title), ShownText(text),
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.button(QMessageBox::Ok)->setText(ShownText(kButtonOk));
    box.button(QMessageBox::Cancel)->setText(ShownText(kButtonCancel));
    // Cancel is the default button, so pressing Enter does not answer yes; only an exec result of
    // Ok returns true.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
  }
  void Inform(QWidget* parent, std::string_view title, std::string_view text) override {
    QMessageBox::information(parent, ShownText(title), ShownText(text));
  }
  void Warn(QWidget* parent, std::string_view title, std::string_view text) override {
    QMessageBox::warning(parent, ShownText(title), ShownText(text));
  }
  void Beep() override { QApplication::beep(); }
};

}  // namespace

PageMessages& MessageBoxMessages() {
  static MessageBoxes boxes;
  return boxes;
}

}  // namespace tolvan::pages
