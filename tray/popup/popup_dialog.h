// CPopupDialog: the alert popup's window. Shows an AlertView (rule, program, target) and
// the answer list; ends with the codes of popup_texts.h: an answer, 201 for Escape, 1 for
// Enter, 401 when closed from outside. Item 4 first asks whether to end the program; in a
// test popup every answer only shows the test notice and ends with 201. The window's close
// button is absent: the person answers, or the tray closes it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

#include "tray/popup/alert_view.h"

#include <QMessageBox>

namespace tolvan::popup {

class CSelectListButton;

class CPopupDialog : public QDialog {
  Q_OBJECT

 public:
  // Space kept below the answer list; the list's items start this far above the bottom.
  static constexpr int kMargin = 10;

  explicit CPopupDialog(const AlertView& view, QWidget* parent = nullptr);

  CSelectListButton* answer_list() const { return list_; }
  // The open question box (force end or test notice), if any.
  QMessageBox* question() const { return question_; }

  // Ends at once with `code`, closing any question box first.
  void End(int code);
  // The popup's answer message (0x800A): 100 closes, else the chosen item.
  void OnAnswer(int value);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Ask(const QString& title, const QString& text, bool yes_no, std::function<void(bool)> then);

  AlertView view_;
  CSelectListButton* list_ = nullptr;
  QPointer<QMessageBox> question_;
  bool ending_ = false;
};

// Turns a text of the popup ("%B" marker, "\r\n" breaks) into what a label shows.
QString ShownText(const std::string& text, bool* bold = nullptr);

}  // namespace tolvan::popup
