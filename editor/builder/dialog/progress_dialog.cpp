/*
 * A modal Qt dialog shows a worker's progress while the GUI thread waits in Run. Run first waits
 * up to the delay on the done event and returns without showing anything if the work ends in time.
 * Otherwise it runs exec, and a timer polls the done event and accepts the dialog once the event
 * is set. Worker threads call SetHeading and SetDetail, which store the text under the mutex and
 * queue a Deliver onto the GUI thread. The cancel button and Escape only set the cancel event, so
 * exec ends through the poll.
 */
#include "editor/builder/dialog/progress_dialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "editor/builder/builder_texts.h"
#include "editor/builder/rule_creation.h"

namespace tolvan::builder {
namespace {

// The QString is built from the view's size rather than a terminator, so a view into a longer
// buffer converts only its own bytes.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CProgressDialog::CProgressDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(FromUtf8(kCaptionDefault));
  setModal(true);
  heading_ = new QLabel(this);
  heading_->setTextFormat(Qt::PlainText);
  detail_ = new QLabel(this);
  detail_->setTextFormat(Qt::PlainText);
  detail_->setWordWrap(true);
  detail_->setMinimumWidth(360);
  // The label is fixed at two lines of its font plus a little padding, so changing texts never
  // resize the dialog.
  detail_->setFixedHeight(2 * QFontMetrics(detail_->font()).lineSpacing() + 4);
  cancel_button_ = new QPushButton(FromUtf8(kCancelButton), this);
  connect(cancel_button_, &QPushButton::clicked, this, &CProgressDialog::CancelPressed);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_button_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading_);
  layout->addWidget(detail_);
  layout->addLayout(buttons);
  poll_ = new QTimer(this);
  poll_->setInterval(static_cast<int>(kProgressPollMs));
  connect(poll_, &QTimer::timeout, this, &CProgressDialog::Poll);
}

CProgressDialog::~CProgressDialog() = default;

void CProgressDialog::Run(CSyncEvent& cancel, CSyncEvent& done, std::string_view caption,
                          uint32_t delay_ms, bool show_cancel) {
  // A Wait result of 1 means the done event came within the delay, so the window is never shown; a
  // zero delay skips to the check below.
  if (delay_ms > 0 && done.Wait(delay_ms) == 1) return;
  // This catches work that finished before Run began, or when no delay was asked for.
  if (done.IsSet()) return;
  cancel_ = &cancel;
  done_ = &done;
  setWindowTitle(FromUtf8(caption));
  cancel_button_->setVisible(show_cancel);
  cancel_button_->setEnabled(true);
  // These calls push texts stored before the window existed, whose queued deliveries may not have
  // run yet.
  Deliver(kHeading);
  Deliver(kDetail);
  was_shown_ = true;
  poll_->start();
  // exec runs a nested event loop, and the queued Deliver calls and Poll ticks are handled inside
  // it.
  int result = exec();
  poll_->stop();
  // Ended other than by the done event (the window destroyed under it): the worker is
  // asked to stop, and it is still waited for.
  if (result != QDialog::Accepted) cancel.Set();
  // Even after accept, Run returns only once the worker has set done.
  done.Wait(kWaitInfinite);
  // Clearing the pointers means a CancelPressed or Poll outside Run touches no event.
  cancel_ = nullptr;
  done_ = nullptr;
}

// A worker that calls SetDetail 2000 times in a burst queues one Deliver. The later calls only
// overwrite texts_ until that Deliver clears the flag, so the label ends with the last text
// stored.
void CProgressDialog::Store(Text which, std::string_view text) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    texts_[which].assign(text);
  }
  // One queued delivery at a time: later texts ride on the pending one.
  if (!pending_[which].exchange(true)) {
    QMetaObject::invokeMethod(this, [this, which] { Deliver(which); }, Qt::QueuedConnection);
  }
}

void CProgressDialog::SetHeading(std::string_view text) { Store(kHeading, text); }
void CProgressDialog::SetDetail(std::string_view text) { Store(kDetail, text); }

void CProgressDialog::Deliver(Text which) {
  // The flag is cleared before the text is read, so a Store landing after the read queues a fresh
  // delivery instead of being dropped.
  pending_[which].store(false);
  QString text;
  {
    std::lock_guard<std::mutex> hold(lock_);
    text = FromUtf8(texts_[which]);
  }
  if (which == kHeading) {
    heading_->setText(text);
  } else {
    // Two lines at most: a long path is cut in the middle rather than growing the dialog.
    QFontMetrics metrics(detail_->font());
    // The middle of the text is cut to fit about two label widths less padding, so both the start
    // and the end of a long path stay visible.
    detail_->setText(metrics.elidedText(text, Qt::ElideMiddle, 2 * detail_->width() - 8));
  }
}

QString CProgressDialog::HeadingText() const { return heading_->text(); }
QString CProgressDialog::DetailText() const { return detail_->text(); }

void CProgressDialog::CancelPressed() {
  // The dialog stays open after a press; only Poll closes it once the done event is set.
  cancel_button_->setEnabled(false);
  if (cancel_ != nullptr) cancel_->Set();
}

// Overriding reject keeps Escape and the close box from ending exec; they cancel the same way as
// the button.
void CProgressDialog::reject() { CancelPressed(); }

void CProgressDialog::Poll() {
  // accept ends exec with Accepted, which Run treats as a normal finish that needs no cancel.
  if (done_ != nullptr && done_->IsSet()) accept();
}

void* CProgressDialog::ParentWindow(void* given) {
  if (given != nullptr) return given;
  return QApplication::activeWindow();
}

void UseProgressDialogs() {
  SetDefaultProgressFactory([]() -> std::unique_ptr<BuildProgress> {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Without a QApplication, or off its thread, the factory returns null, so no widget is ever
    // created off the GUI thread.
    if (app == nullptr || QThread::currentThread() != app->thread()) return nullptr;
    return std::make_unique<CProgressDialog>(QApplication::activeWindow());
  });
}

}  // namespace tolvan::builder
