// CPopupThread: the alert popup's contract, kept on the GUI thread (Qt widgets live there).
// One popup at a time, in three states: idle -> requested (ShowAlert stored the request and
// queued the show) -> open (the window is up) -> idle (the result is stored and queued to
// the tray together with the alert identifier). A new request first closes the open popup,
// which ends with 401. The window itself sits behind PopupWindowPort, so the contract is
// tested without one.
#pragma once

#include <functional>
#include <memory>

#include "common/command_packet.h"

namespace tolvan::popup {

// The popup window as the contract sees it.
class PopupWindowPort {
 public:
  virtual ~PopupWindowPort() = default;
  // Shows `alert` (the sample alert when `test_popup`); ends later by calling
  // CPopupThread::Finished with its end code.
  virtual void Open(const CCommandPacket& alert, bool test_popup) = 0;
  // Closes the open window at once; it ends with kResultClosed.
  virtual void Close() = 0;
  virtual void SetMinimized(bool minimized) = 0;
};

class CPopupThread {
 public:
  enum class State { kIdle, kRequested, kOpen };
  // Runs a task later on the GUI thread, after what is queued now (a posted message).
  using Poster = std::function<void(std::function<void()>)>;
  // Receives a finished popup's result and alert identifier (posted, never called directly).
  using ResultSink = std::function<void(int result, int alert_id)>;

  explicit CPopupThread(Poster post);
  ~CPopupThread();
  CPopupThread(const CPopupThread&) = delete;
  CPopupThread& operator=(const CPopupThread&) = delete;

  void SetWindow(PopupWindowPort* window) { window_ = window; }

  // Closes any open popup (401), then stores a copy of `alert` and queues its showing.
  void ShowAlert(const CCommandPacket& alert, ResultSink notify, int alert_id, bool test_popup);
  // An open popup ends with 401; a requested one is dropped (also 401, nothing posted).
  void RequestClose();
  // RequestClose, after which the popup is idle (on one thread nothing is left to wait for).
  void CloseAndWaitIdle() { RequestClose(); }
  void SetMinimized(bool minimized);

  State state() const { return state_; }
  bool IsIdle() const { return state_ == State::kIdle; }
  // The result of the last popup; -1 before the first one.
  int result() const { return result_; }
  // The alert identifier of the requested or open popup; -1 when idle.
  int HeldAlertId() const { return state_ == State::kIdle ? -1 : alert_id_; }

  // Called by the window when it ends, with its end code.
  void Finished(int end_code);

 private:
  void OnShowRequested(uint64_t request);

  Poster post_;
  PopupWindowPort* window_ = nullptr;
  State state_ = State::kIdle;
  int result_ = -1;
  CCommandPacket alert_;
  bool test_popup_ = false;
  ResultSink notify_;
  int alert_id_ = -1;
  uint64_t request_ = 0;  // numbers requests, so a dropped one's queued show does nothing
  // Cleared on destruction: queued work of a destroyed popup thread does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tolvan::popup
