/*
 * Builds the About box from three parts stacked top to bottom: a bold version line for the editor,
 * a read-only text area holding AboutText's report, and an OK button that accepts the dialog. The
 * report's "\r\n" breaks become "\n" before they are shown.
 */
#include "editor/shell/about_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "common/program_version.h"
#include "editor/shell/about_text.h"
#include "editor/shell/shell_texts.h"
#include "editor/logview/qt_text.h"

namespace tolvan::shell {

AboutDialog::AboutDialog(const std::string& program_folder, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q(kAboutTitle));
  auto* layout = new QVBoxLayout(this);
  auto* name = new QLabel(QString::fromStdString(VersionLine("TolvanRuleEditor")), this);
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  layout->addWidget(name);
  text_.setReadOnly(true);
  text_.setPlainText(QString::fromStdString(AboutText(program_folder)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  // A fixed tab stop lines up the values that follow the tab after each label.
  text_.setTabStopDistance(140);
  layout->addWidget(&text_, 1);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(box);
  resize(520, 420);
}

}  // namespace tolvan::shell
