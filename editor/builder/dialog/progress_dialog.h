// CProgressDialog: the rule builder's progress in the editor, a Qt dialog with a heading
// line, a two-line detail and the cancel button "中止".
//
// Run waits for the done event up to the delay and shows the dialog only when the work
// lasts longer, so quick builds never flash a window. While shown it looks at the done
// event every 100 ms and closes itself when it is set. "中止" (and closing the window)
// disables the button and sets the cancel event; the dialog stays until the worker has
// finished. Texts may be set from any thread: they are stored under a lock and handed to
// the GUI thread by a queued call, at most one pending per text, so a scan of a million
// folders never floods the event queue.
#pragma once

#include <QDialog>

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "editor/builder/build_progress.h"

class QLabel;
class QPushButton;
class QTimer;

namespace tolvan::builder {

class CProgressDialog : public QDialog, public BuildProgress {
  Q_OBJECT

 public:
  explicit CProgressDialog(QWidget* parent = nullptr);
  ~CProgressDialog() override;

  // BuildProgress. Run must be called on the GUI thread.
  void Run(CSyncEvent& cancel, CSyncEvent& done, std::string_view caption, uint32_t delay_ms,
           bool show_cancel) override;
  void SetHeading(std::string_view text) override;
  void SetDetail(std::string_view text) override;
  // `given`, else the application's active window, else none.
  void* ParentWindow(void* given) override;

  // For tests and callers: whether Run ever showed the window, and what it shows now.
  bool WasShown() const { return was_shown_; }
  QString HeadingText() const;
  QString DetailText() const;
  QPushButton* CancelButton() const { return cancel_button_; }

 protected:
  // Escape and the window's close button cancel like "中止"; the dialog stays.
  void reject() override;

 private:
  enum Text { kHeading = 0, kDetail = 1 };
  void Store(Text which, std::string_view text);
  void Deliver(Text which);  // GUI thread
  void CancelPressed();
  void Poll();

  QLabel* heading_ = nullptr;
  QLabel* detail_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QTimer* poll_ = nullptr;

  std::mutex lock_;
  std::array<std::string, 2> texts_;  // guarded by lock_
  std::array<std::atomic<bool>, 2> pending_{};

  CSyncEvent* cancel_ = nullptr;  // set during Run
  CSyncEvent* done_ = nullptr;
  bool was_shown_ = false;
};

// Makes the editor's builds without a progress of their own use this dialog (over the
// application's active window) whenever a Qt application runs on the calling thread; the
// terminal progress otherwise. Call once after the QApplication exists.
void UseProgressDialogs();

}  // namespace tolvan::builder
