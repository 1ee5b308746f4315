/*
 * Runs one alert popup at a time through three states. ShowAlert closes whatever is up, copies the
 * alert and posts a numbered show. OnShowRequested opens the window only if that request is still
 * the newest. Finished stores the result and posts it to the sink. The shared alive flag, cleared
 * in the destructor, turns any task still queued after destruction into a no-op.
 */
#include "tray/popup/popup_thread.h"

#include <utility>

#include "tray/popup/popup_texts.h"

namespace tolvan::popup {

CPopupThread::CPopupThread(Poster post) : post_(std::move(post)) {}

CPopupThread::~CPopupThread() {
  *alive_ = false;
  RequestClose();
}

void CPopupThread::ShowAlert(const CCommandPacket& alert, ResultSink notify, int alert_id,
                             bool test_popup) {
  CloseAndWaitIdle();
  alert_.GetBasic().CopyFrom(alert.GetBasic());
  alert_.GetAttached().CopyFrom(alert.GetAttached());
  test_popup_ = test_popup;
  notify_ = std::move(notify);
  alert_id_ = alert_id;
  state_ = State::kRequested;
  // Each request gets a new number, and older queued shows fail the check in OnShowRequested;
  // after 100 quick calls only request 100 opens.
  uint64_t request = ++request_;
  std::weak_ptr<bool> alive = alive_;
  post_([this, alive, request] {
    if (auto held = alive.lock(); held && *held) OnShowRequested(request);
  });
}

void CPopupThread::OnShowRequested(uint64_t request) {
  if (state_ != State::kRequested || request != request_) return;  // dropped meanwhile
  state_ = State::kOpen;
  // With no window, the popup ends at once with 401, and that result is still posted.
  if (window_ == nullptr) {
    Finished(kResultClosed);
    return;
  }
  window_->Open(alert_, test_popup_);
}

void CPopupThread::RequestClose() {
  if (state_ == State::kRequested) {
    result_ = kResultClosed;
    state_ = State::kIdle;
    notify_ = nullptr;
  } else if (state_ == State::kOpen && window_ != nullptr) {
    window_->Close();
  }
}

void CPopupThread::SetMinimized(bool minimized) {
  if (state_ == State::kOpen && window_ != nullptr) window_->SetMinimized(minimized);
}

void CPopupThread::Finished(int end_code) {
  if (state_ != State::kOpen) return;
  int result = test_popup_ ? kResultTestPopup : end_code;
  result_ = result;
  state_ = State::kIdle;
  // Taken out before posting, so a second Finished cannot post the same popup twice.
  ResultSink notify = std::move(notify_);
  notify_ = nullptr;
  int alert_id = alert_id_;
  if (!notify) return;
  std::weak_ptr<bool> alive = alive_;
  post_([notify, alive, result, alert_id] {
    if (auto held = alive.lock(); held && *held) notify(result, alert_id);
  });
}

}  // namespace tolvan::popup
