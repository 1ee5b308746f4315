/*
 * Builds the two Qt dialogs and the QtHaldorDialogs adapter that CHaldorPlugin calls. Both dialogs
 * take the frame from BeginDialog, then add their fields, a separator line and OK/Cancel.
 * ApplyCaptionMarkers runs last, once the "%B" captions exist as labels. Each dialog overrides
 * accept() to check its input before closing. The path dialog hands its text to ReviewPath with
 * its FolderFacts and prompter and keeps the result; the info dialog refuses an empty name. A
 * dialog given no prompter creates a MessageBoxPrompter parented to itself and owns it.
 */
#include "plugins/folder/qt/haldor_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "plugins/folder/haldor_texts.h"
#include "plugins/folder/qt/window_bolder.h"

namespace tolvan::haldor {

namespace {

// Texts keep their "\r\n" line ends as written; a label shows "\n".
QString Text(std::string_view text) {
  // The size is passed, so the view needs no terminating null.
  QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return result;
}

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Dialog units of "MS Shell Dlg" 8 points are about 1.75 x 2 pixels.
QSize DialogSize(int width_units, int height_units) {
  // Integer arithmetic: 296 x 135 units gives 518 x 270 pixels, and odd products of 7 are rounded
  // down.
  return QSize(width_units * 7 / 4, height_units * 2);
}

QFrame* Line(QWidget* parent) {
  QFrame* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QDialogButtonBox* Buttons(QDialog* dialog) {
  QDialogButtonBox* buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  // Only Cancel is relabelled; OK keeps Qt's own text.
  buttons->button(QDialogButtonBox::Cancel)->setText(Text(kCancelButton));
  // QDialog::accept is virtual, so OK reaches the dialogs' overriding accept() and its checks.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// The frame both dialogs share: title, size in dialog units, the explaining text on top.
// Returns the layout that the fields go into.
QVBoxLayout* BeginDialog(QDialog* dialog, std::string_view title, int width_units,
                         int height_units, std::string_view explanation) {
  dialog->setWindowTitle(Text(title));
  dialog->resize(DialogSize(width_units, height_units));
  QVBoxLayout* layout = new QVBoxLayout(dialog);
  QLabel* text = new QLabel(Text(explanation), dialog);
  text->setWordWrap(true);
  layout->addWidget(text);
  // The stretch sits between the explanation and the fields, so extra height opens up there.
  layout->addStretch();
  return layout;
}

// A prompter of message boxes unless the caller gave one.
PathPrompter* PrompterOr(PathPrompter* given, QWidget* dialog,
                         std::unique_ptr<PathPrompter>* own) {
  if (given != nullptr) return given;
  *own = std::make_unique<MessageBoxPrompter>(dialog);
  return own->get();
}

QWidget* ParentOf(void* parent) {
  // The editor's handle is taken to be a QWidget.
  if (parent != nullptr) return static_cast<QWidget*>(parent);
  // Without a parent from the editor, the application's active window.
  return QApplication::activeWindow();
}

}  // namespace

void MessageBoxPrompter::Warn(std::string_view title, std::string_view text) {
  QMessageBox::warning(parent_, Text(title), Text(text), QMessageBox::Ok);
}

bool MessageBoxPrompter::Confirm(std::string_view title, std::string_view text) {
  // Only OK counts as yes. Cancel is the default button, so Enter answers no.
  return QMessageBox::warning(parent_, Text(title), Text(text),
                              QMessageBox::Ok | QMessageBox::Cancel,
                              QMessageBox::Cancel) == QMessageBox::Ok;
}

CPathSelectDialog::CPathSelectDialog(QWidget* parent, FolderFacts facts, PathPrompter* prompter)
    : QDialog(parent), facts_(std::move(facts)) {
  // Set before any input can reach accept().
  prompter_ = PrompterOr(prompter, this, &own_prompter_);
  QVBoxLayout* layout = BeginDialog(this, kPathDialogTitle, 296, 135, kPathDialogText);
  layout->addWidget(new QLabel(Text(kPathCaption), this));
  QHBoxLayout* row = new QHBoxLayout();
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("path1048"));
  QPushButton* browse = new QPushButton(Text(kBrowseButton), this);
  browse->setObjectName(QStringLiteral("browse1054"));
  // Browse is private, so the click reaches it through a lambda.
  connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
  row->addWidget(edit_, 1);
  row->addWidget(browse);
  layout->addLayout(row);
  layout->addWidget(Line(this));
  layout->addWidget(Buttons(this));
  // Must follow every label, since it only sees labels that already exist.
  ApplyCaptionMarkers(this);
}

void CPathSelectDialog::SetPath(const std::string& path) {
  edit_->setText(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
}

void CPathSelectDialog::accept() {
  // When ReviewPath keeps nothing, the dialog stays open and path_ keeps its earlier value.
  std::optional<std::string> kept = ReviewPath(Utf8(edit_->text()), facts_, *prompter_);
  if (!kept) return;
  // The kept path carries its separator; in the test, a scratch folder without one comes back with
  // "/".
  path_ = *kept;
  QDialog::accept();
}

void CPathSelectDialog::Browse() {
  // The browser opens at whatever the field holds now.
  QFileDialog browser(this, Text(kBrowseTitle), edit_->text());
  browser.setFileMode(QFileDialog::Directory);
  browser.setOption(QFileDialog::ShowDirsOnly, true);
  browser.setLabelText(QFileDialog::FileName, Text(kBrowsePrompt));
  // Cancelling or selecting nothing leaves the field unchanged.
  if (browser.exec() != QDialog::Accepted || browser.selectedFiles().isEmpty()) return;
  // Browsing only fills the field; the chosen folder is still reviewed when OK is pressed.
  SetPath(WithSeparator(Utf8(browser.selectedFiles().first())));
}

CSetInfoDialog::CSetInfoDialog(QWidget* parent, const std::string& name, const std::string& info,
                               PathPrompter* prompter)
    : QDialog(parent) {
  prompter_ = PrompterOr(prompter, this, &own_prompter_);
  QVBoxLayout* layout = BeginDialog(this, kInfoDialogTitle, 296, 165, kInfoDialogText);
  layout->addWidget(new QLabel(Text(kNameCaption), this));
  name_ = new QLineEdit(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), this);
  name_->setObjectName(QStringLiteral("name3000"));
  layout->addWidget(name_);
  layout->addWidget(new QLabel(Text(kInfoCaption), this));
  info_ = new QLineEdit(QString::fromUtf8(info.data(), static_cast<qsizetype>(info.size())), this);
  info_->setObjectName(QStringLiteral("info1049"));
  layout->addWidget(info_);
  layout->addWidget(Line(this));
  layout->addWidget(Buttons(this));
  ApplyCaptionMarkers(this);
}

std::string CSetInfoDialog::Name() const { return Utf8(name_->text()); }
std::string CSetInfoDialog::Info() const { return Utf8(info_->text()); }

void CSetInfoDialog::accept() {
  // Only an empty text is refused; a name of spaces passes.
  if (name_->text().isEmpty()) {
    prompter_->Warn({}, kNameMissing);  // no title, OK only
    return;
  }
  QDialog::accept();
}

// True only when the process runs a QApplication; a bare QCoreApplication, or none, cannot show
// widgets.
bool QtHaldorDialogs::Available() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

std::optional<std::string> QtHaldorDialogs::AskPath(void* parent, const std::string& initial) {
  // The machine's facts are read anew each time, and the dialog blocks in exec() on the stack.
  CPathSelectDialog dialog(ParentOf(parent), FolderFacts::OfThisMachine());
  dialog.SetPath(initial);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Path();
}

bool QtHaldorDialogs::AskInfo(void* parent, std::string* name, std::string* info) {
  CSetInfoDialog dialog(ParentOf(parent), *name, *info);
  // On cancel, *name and *info keep the plugin's texts.
  if (dialog.exec() != QDialog::Accepted) return false;
  *name = dialog.Name();
  *info = dialog.Info();
  return true;
}

}  // namespace tolvan::haldor
