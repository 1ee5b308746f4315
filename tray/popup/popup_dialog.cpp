/*
 * Builds the alert popup from an AlertView: heading, rule, program and target sections, then the
 * answer list. Answers from the list, key presses, reject and outside close requests all go
 * through End, which ends the dialog once with a code. Questions (the test notice or the force-end
 * prompt) open without blocking, and their callback calls End. While a question is open, question_
 * is set and further list answers are ignored. ending_ both stops a second End and is the only way
 * closeEvent lets the window close.
 */
#include "tray/popup/popup_dialog.h"

#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "tray/popup/numbered_icon.h"
#include "tray/popup/popup_answer.h"
#include "tray/popup/popup_texts.h"
#include "tray/popup/select_list_button.h"

namespace tolvan::popup {
namespace {

// Passes the length explicitly, so a string_view without a terminating null converts correctly.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// The label is bold exactly when the text began with a "%B" or "%L" marker, which ShownText
// removes.
QLabel* Caption(std::string_view text, QWidget* parent) {
  bool bold = false;
  auto* label = new QLabel(ShownText(std::string(text), &bold), parent);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

QFrame* Line(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QLabel* IconLabel(const QIcon& icon, int size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(icon.pixmap(size, size));
  label->setFixedSize(size, size);
  label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  return label;
}

// The cursor is set to 0 so a long path shows its start. Click-only focus keeps Tab from stopping
// here.
QLineEdit* ReadOnlyLine(const std::string& text, QWidget* parent) {
  auto* edit = new QLineEdit(ShownText(text), parent);
  edit->setReadOnly(true);
  edit->setFrame(false);
  edit->setCursorPosition(0);
  edit->setFocusPolicy(Qt::ClickFocus);
  return edit;
}

QPlainTextEdit* ReadOnlyLines(const std::string& text, QWidget* parent) {
  auto* edit = new QPlainTextEdit(ShownText(text), parent);
  edit->setReadOnly(true);
  edit->setFrameShape(QFrame::NoFrame);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Two text lines plus 10 pixels, which fits the two-line details: the size or developer line,
  // then the path.
  edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 2 + 10);
  edit->setFocusPolicy(Qt::ClickFocus);
  edit->viewport()->setAutoFillBackground(false);
  return edit;
}

}  // namespace

// Strips a leading "%B" or "%L" (only at the start) and reports it through `bold`, which may be
// null. It then puts "Tolvan" in place of the app-name marker and turns "\r\n" into "\n". Example:
// "%BTolvan データ漏洩警告" becomes bold "Tolvan データ漏洩警告".
QString ShownText(const std::string& text, bool* bold) {
  QString shown = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  if (bold) *bold = false;
  if (shown.startsWith(QStringLiteral("%B")) || shown.startsWith(QStringLiteral("%L"))) {
    shown.remove(0, 2);
    if (bold) *bold = true;
  }
  shown.replace(QStringLiteral("%%_APP_NAME_%%"), QStringLiteral("Tolvan"));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

CPopupDialog::CPopupDialog(const AlertView& view, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint),
      view_(view) {
  setWindowTitle(Q(view.window_title));
  setWindowIcon(NumberedIcon(129));
  // Closing does not delete the dialog, so its object and result remain after it ends.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout->setSpacing(4);

  auto* head = new QHBoxLayout;
  head->addWidget(IconLabel(NumberedIcon(129), 32, this));
  auto* head_texts = new QVBoxLayout;
  QLabel* heading = Caption(view.heading, this);
  QFont big = heading->font();
  // The heading is drawn 1.2 times the label's default point size.
  big.setPointSizeF(big.pointSizeF() * 1.2);
  heading->setFont(big);
  head_texts->addWidget(heading);
  head_texts->addWidget(new QLabel(Q(kQuestion), this));
  head->addLayout(head_texts, 1);
  layout->addLayout(head);

  layout->addWidget(Caption(kCaptionRule, this));
  layout->addWidget(Line(this));
  auto* rule = new QHBoxLayout;
  QIcon rule_icon;
  // The rule icon file is used only if it exists and loads. Otherwise icon 137 stands in.
  if (!view.rule_icon_file.empty() && QFile::exists(QString::fromStdString(view.rule_icon_file))) {
    rule_icon = QIcon(QString::fromStdString(view.rule_icon_file));
  }
  if (rule_icon.isNull()) rule_icon = NumberedIcon(137);
  rule->addWidget(IconLabel(rule_icon, 32, this), 0, Qt::AlignTop);
  auto* rule_texts = new QVBoxLayout;
  auto* rule_title = new QLabel(ShownText(view.rule_title), this);
  // Plain text, so rule titles and descriptions from the packet are never read as rich text.
  rule_title->setTextFormat(Qt::PlainText);
  auto* rule_info = new QLabel(ShownText(view.rule_description), this);
  rule_info->setTextFormat(Qt::PlainText);
  rule_info->setWordWrap(true);
  rule_texts->addWidget(rule_title);
  rule_texts->addWidget(rule_info);
  rule->addLayout(rule_texts, 1);
  layout->addLayout(rule);

  layout->addWidget(Line(this));
  layout->addWidget(Caption(kCaptionProgram, this));
  auto* program = new QGridLayout;
  // The theme's executable icon is used when there is one, otherwise icon 139.
  QIcon program_icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
  if (program_icon.isNull()) program_icon = NumberedIcon(139);
  program->addWidget(IconLabel(program_icon, 16, this), 0, 0, Qt::AlignTop);
  program->addWidget(ReadOnlyLine(view.program_line, this), 0, 1);
  program->addWidget(ReadOnlyLines(view.program_details, this), 1, 1);
  layout->addLayout(program);

  layout->addWidget(Caption(view.target_label, this));
  layout->addWidget(Line(this));
  auto* target = new QGridLayout;
  // The target icon is 139 for a file rule and 137 otherwise. The theme's folder icon replaces
  // either one when the target is a folder and the theme has that icon.
  QIcon target_icon = NumberedIcon(139);
  if (!view.file_rule) target_icon = NumberedIcon(137);
  if (view.target_is_folder) {
    QIcon folder = QIcon::fromTheme(QStringLiteral("folder"));
    if (!folder.isNull()) target_icon = folder;
  }
  target->addWidget(IconLabel(target_icon, 16, this), 0, 0, Qt::AlignTop);
  target->addWidget(ReadOnlyLine(view.target_line, this), 0, 1);
  target->addWidget(ReadOnlyLines(view.target_details, this), 1, 1);
  layout->addLayout(target);

  list_ = new CSelectListButton(this);
  for (const AnswerItem& item : kAnswers) {
    list_->AddItem(Q(item.title), Q(item.description), NumberedIcon(item.icon));
  }
  // Exactly four items of kItemHeight plus one pixel, so the list shows every answer without
  // scrolling.
  list_->setFixedHeight(CSelectListButton::kItemHeight * 4 + 1);
  layout->addWidget(list_);
  // A choice in the list takes the same path as the popup's answer message, through OnAnswer.
  connect(list_, &CSelectListButton::Chosen, this, [this](int item) { OnAnswer(item); });
  // Focusing the dialog moves focus to the list, so arrow keys act on the answers at once.
  setFocusProxy(list_);
  list_->setFocus();

  // Brought to the front once it is up.
  QTimer::singleShot(500, this, [this] {
    // The timer's context is this dialog, so the call is dropped if the dialog is destroyed within
    // the 500 ms.
    raise();
    activateWindow();
  });
}

// Only the first call takes effect. The question box is disconnected before it closes, so its
// finished handler cannot run its callback and call End again.
void CPopupDialog::End(int code) {
  if (ending_) return;
  ending_ = true;
  if (question_) {
    question_->disconnect(this);
    question_->close();
    question_->deleteLater();
  }
  done(code);
}

// open() shows the box window-modally without blocking. The box deletes itself when closed, and
// because question_ is a QPointer it becomes null then. The callback gets true for Yes or Ok and
// false for anything else.
void CPopupDialog::Ask(const QString& title, const QString& text, bool yes_no,
                       std::function<void(bool)> then) {
  auto* box = new QMessageBox(yes_no ? QMessageBox::Question : QMessageBox::Information, title,
                              text, yes_no ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                              this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  question_ = box;
  connect(box, &QMessageBox::finished, this, [this, box, then](int code) {
    // Cleared only if no newer question has replaced this box.
    if (question_ == box) question_ = nullptr;
    then(code == QMessageBox::Yes || code == QMessageBox::Ok);
  });
  box->open();
}

// Value 100 (the close request) ends with the closed code at once. Values that differ from the
// list's chosen item, or that arrive while a question is open, are ignored. Example: item 3
// outside a test asks first, then Yes ends with 302 and No with 301.
void CPopupDialog::OnAnswer(int value) {
  if (value == kCloseRequestValue) {
    End(kResultClosed);
    return;
  }
  if (value != list_->chosen() || question_) return;
  if (value < 0 || value > 3) return;
  if (view_.test) {
    Ask(Q(kTestNoticeTitle), Q(kTestNoticeText), false, [this](bool) { End(kResultDeny); });
    return;
  }
  if (value == 3) {
    Ask(Q(kForceEndTitle), ShownText(std::string(kForceEndText)), true,
        [this](bool yes) { End(ResultForChoice(3, yes, false)); });
    return;
  }
  End(ResultForChoice(value, false, false));
}

// Enter ends with the default-OK code (1) and Escape with deny (201). Other keys keep QDialog's
// handling.
void CPopupDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    End(kResultDefaultOk);
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    End(kResultDeny);
    return;
  }
  QDialog::keyPressEvent(event);
}

void CPopupDialog::closeEvent(QCloseEvent* event) {
  // The window's Close command is disabled: only an answer or the tray ends the popup.
  if (!ending_) {
    // Close requests before End are refused, which keeps the window up until an answer or the tray
    // ends it.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Any reject ends through End with deny, not with QDialog's default rejected code.
void CPopupDialog::reject() { End(kResultDeny); }

}  // namespace tolvan::popup
