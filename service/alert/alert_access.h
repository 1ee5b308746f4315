// CUIAlertAccess: a scanner thread's hold on the alert desk for one question. The slot it
// takes is given back when the access goes, on every way out of the question.
#pragma once

#include <chrono>

#include "service/alert/alert_desk.h"

namespace tolvan {

class CUIAlertAccess {
 public:
  explicit CUIAlertAccess(CUIAlert* desk) : desk_(desk) {}
  ~CUIAlertAccess() {
    if (acquired_) desk_->Release();
  }
  CUIAlertAccess(const CUIAlertAccess&) = delete;
  CUIAlertAccess& operator=(const CUIAlertAccess&) = delete;

  bool IsUIAvailable() { return desk_->IsUIAvailable(); }
  // 0 with the slot taken; -1 while another alert is open.
  int Acquire() {
    if (acquired_) return 0;
    acquired_ = desk_->Acquire() == 0;
    return acquired_ ? 0 : -1;
  }
  int Alert(const AlertSubject& subject) { return acquired_ ? desk_->Alert(subject) : -1; }
  bool WaitAnswer(std::chrono::milliseconds timeout) {
    return acquired_ && desk_->WaitAnswer(timeout);
  }
  int GetAnswer() { return acquired_ ? desk_->GetAnswer() : kNoAlertAnswer; }
  int GetFlags() { return acquired_ ? desk_->GetFlags() : kNoAlertAnswer; }
  bool IsStopping() { return desk_->IsStopping(); }

 private:
  CUIAlert* desk_;
  bool acquired_ = false;
};

}  // namespace tolvan
