// PopupWindow: the Qt side of CPopupThread's window. Opens a CPopupDialog for each alert
// (filled by the popup's rules), hands its end code back to the popup thread, closes it at
// once when asked, and minimizes or restores it while the tray asks its own questions.
#pragma once

#include <QObject>
#include <QPointer>

#include "tray/popup/popup_dialog.h"
#include "tray/popup/popup_texts.h"
#include "tray/popup/popup_facts.h"
#include "tray/popup/popup_thread.h"

namespace tolvan::popup {

class PopupWindow : public QObject, public PopupWindowPort {
  Q_OBJECT

 public:
  PopupWindow(CPopupThread& thread, PopupFacts& facts, QObject* parent = nullptr);
  ~PopupWindow() override;

  void Open(const CCommandPacket& alert, bool test_popup) override;
  void Close() override;
  void SetMinimized(bool minimized) override;

  // The open dialog, if any (tests, screenshots, benchmarks).
  CPopupDialog* dialog() const { return dialog_; }

 signals:
  // The dialog is on the screen.
  void Shown(CPopupDialog* dialog);

 private:
  CPopupThread& thread_;
  PopupFacts& facts_;
  QPointer<CPopupDialog> dialog_;
};

}  // namespace tolvan::popup
