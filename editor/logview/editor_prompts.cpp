/*
 * Shows the editor's questions and messages as modal Qt message boxes over parent_, after turning
 * the texts' "\r\n" breaks into plain line breaks.
 */
#include "editor/logview/editor_prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace tolvan {

namespace {

QString DialogText(std::string_view text) {
  // Dialog texts keep the Windows line breaks; a label wants one break per line.
  return QString::fromUtf8(text.data(), static_cast<int>(text.size())).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace

bool MessageBoxPrompts::AskOkCancel(std::string_view title, std::string_view text) {
  // Ok is the default button, and anything other than Ok, closing the box included, counts as
  // cancel.
  return QMessageBox::question(parent_, DialogText(title), DialogText(text), QMessageBox::Ok | QMessageBox::Cancel,
                               QMessageBox::Ok) == QMessageBox::Ok;
}

bool MessageBoxPrompts::AskYesNo(std::string_view title, std::string_view text) {
  // Yes is the default button; any result other than Yes is taken as no.
  return QMessageBox::question(parent_, DialogText(title), DialogText(text), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

void MessageBoxPrompts::Show(std::string_view title, std::string_view text, Icon icon) {
  switch (icon) {
    case Icon::kInformation:
      QMessageBox::information(parent_, DialogText(title), DialogText(text));
      break;
    case Icon::kWarning:
      QMessageBox::warning(parent_, DialogText(title), DialogText(text));
      break;
    // A question icon with a single Ok button, because only a message is shown here and the button
    // pressed is ignored.
    case Icon::kQuestion:
      QMessageBox::question(parent_, DialogText(title), DialogText(text), QMessageBox::StandardButtons(QMessageBox::Ok));
      break;
    case Icon::kStop:
      QMessageBox::critical(parent_, DialogText(title), DialogText(text));
      break;
  }
}

void MessageBoxPrompts::Beep() { QApplication::beep(); }

}  // namespace tolvan
