/*
 * Adapts CPopupThread's window port to Qt. Each Open builds a new CPopupDialog from an AlertView
 * (the sample alert for the test popup) and connects its finished signal back to
 * CPopupThread::Finished. dialog_ is a QPointer that tracks only the newest dialog.
 */
#include "tray/popup/popup_window.h"

namespace tolvan::popup {

PopupWindow::PopupWindow(CPopupThread& thread, PopupFacts& facts, QObject* parent)
    : QObject(parent), thread_(thread), facts_(facts) {
  thread_.SetWindow(this);
}

PopupWindow::~PopupWindow() {
  thread_.SetWindow(nullptr);
  delete dialog_;
}

void PopupWindow::Open(const CCommandPacket& alert, bool test_popup) {
  AlertView view;
  if (test_popup) {
    CCommandPacket sample;
    BuildSampleAlert(sample);
    view = FillAlertView(sample, facts_);
    view.test = true;
  } else {
    view = FillAlertView(alert, facts_);
  }
  auto* dialog = new CPopupDialog(view);
  dialog_ = dialog;
  // Clears dialog_ only if it still names this dialog, defers deletion because this runs inside
  // the dialog's own signal, and then reports the end code.
  connect(dialog, &QDialog::finished, this, [this, dialog](int code) {
    if (dialog_ == dialog) dialog_ = nullptr;
    dialog->hide();
    dialog->deleteLater();
    thread_.Finished(code);
  });
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  emit Shown(dialog);
}

void PopupWindow::Close() {
  // With no dialog open, nothing is done and no result is produced.
  if (dialog_) dialog_->End(kResultClosed);
}

void PopupWindow::SetMinimized(bool minimized) {
  if (!dialog_) return;
  if (minimized) {
    dialog_->showMinimized();
  } else {
    dialog_->showNormal();
  }
}

}  // namespace tolvan::popup
