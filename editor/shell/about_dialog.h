// The About box: the program's name and version and the text of AboutText (every
// program's version and the templates) in a read-only box.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <string>

namespace tolvan::shell {

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  AboutDialog(const std::string& program_folder, QWidget* parent = nullptr);
  QPlainTextEdit& text() { return text_; }

 private:
  QPlainTextEdit text_;
};

}  // namespace tolvan::shell
