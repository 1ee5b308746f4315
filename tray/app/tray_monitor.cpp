/*
 * Drives the tray icon, alert popups and menu from service events. Service callbacks can arrive
 * from another thread, so they copy packets into a locked queue and post work through post_; the
 * posted tasks run HandleQueuedBroadcast or OnPipeState. A shared alive flag, cleared in the
 * destructor, makes tasks still queued after destruction do nothing. The methods share the shown
 * state and learning flag, the current alert's id, last-seen time and process id, and four timers:
 * learning expiry, forgetting an answered alert, reconnecting and withdrawing a stale popup.
 * Create registers the handler and sets the first icon; Destroy closes the popup, then drops the
 * handler.
 */
#include "tray/app/tray_monitor.h"

#include <utility>

#include "platform/session/session_events.h"
#include "tray/popup/alert_view.h"
#include "tray/popup/popup_answer.h"
#include "tray/popup/popup_texts.h"

namespace tolvan::tray {
namespace {

// Replaces each "%s" in turn with the next value; any other '%', and a "%s" left once the values
// run out, is copied as it stands. Example: "%s by %s" with {"A"} gives "A by %s".
std::string FillPercentS(std::string_view form, std::initializer_list<std::string> values) {
  std::string text;
  auto value = values.begin();
  for (size_t i = 0; i < form.size(); ++i) {
    if (form[i] == '%' && i + 1 < form.size() && form[i + 1] == 's' && value != values.end()) {
      text += *value++;
      ++i;
    } else {
      text += form[i];
    }
  }
  return text;
}

}  // namespace

// Program, developer and file fill the balloon form's placeholders in that order.
std::string LearnedBalloonText(const std::string& program, const std::string& developer,
                               const std::string& file) {
  return FillPercentS(kBalloonLearnedText, {program, developer, file});
}

CTrayMonitor::CTrayMonitor(CServiceControl& service, TrayDesktop& desktop,
                           popup::PopupFacts& facts, popup::CPopupThread::Poster post)
    : service_(service), desktop_(desktop), facts_(facts), post_(post), popup_(post) {}

// Posted tasks hold only a weak reference to this flag, so any that run after this see false and
// return.
CTrayMonitor::~CTrayMonitor() { *alive_ = false; }

void CTrayMonitor::Create() {
  // The status is read at once, so the icon is set before any message arrives.
  service_.SetMessageHandler(this, 0);
  RefreshStatus();
  desktop_.StartTimer(kTimerLearning, kLearningCheckMs);
}

void CTrayMonitor::Destroy() {
  popup_.CloseAndWaitIdle();
  service_.ResetMessageHandler();
}

// Only the copy outlives this call. Each message posts one task, and each task pops one packet, so
// the queue drains even when tasks run late.
void CTrayMonitor::OnServiceMessage(const CCommandPacket& packet) {
  auto copy = std::make_unique<CCommandPacket>();
  copy->GetBasic().CopyFrom(packet.GetBasic());
  copy->GetAttached().CopyFrom(packet.GetAttached());
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    queue_.push_back(std::move(copy));
  }
  std::weak_ptr<bool> alive = alive_;
  post_([this, alive] {
    if (auto held = alive.lock(); held && *held) HandleQueuedBroadcast();
  });
}

void CTrayMonitor::OnServiceConnected() {
  std::weak_ptr<bool> alive = alive_;
  post_([this, alive] {
    if (auto held = alive.lock(); held && *held) OnPipeState(true);
  });
}

void CTrayMonitor::OnServiceDisconnected() {
  std::weak_ptr<bool> alive = alive_;
  post_([this, alive] {
    if (auto held = alive.lock(); held && *held) OnPipeState(false);
  });
}

// Does nothing when neither value changed, once something has been shown. learning_ended is true
// only on a change from nonzero to zero, which picks the learning-ended balloon over an empty one.
// Any state other than protecting or stopped shows as unreachable.
void CTrayMonitor::ShowState(int learning, int state) {
  if (icon_shown_once_ && learning == learning_shown_ && state == state_) return;
  bool learning_ended = learning_shown_ != 0 && learning == 0;
  icon_shown_once_ = true;
  if (state == kStateProtecting && learning) {
    desktop_.SetIcon(kIconLearning);
    desktop_.SetTooltip(std::string(kTipLearning));
    desktop_.ShowBalloon(std::string(kBalloonLearningTitle), std::string(kBalloonLearningText),
                         BalloonIcon::kInformation);
  } else if (state == kStateProtecting) {
    desktop_.SetIcon(kIconProtecting);
    desktop_.SetTooltip(std::string(kTipProtecting));
    if (learning_ended) {
      desktop_.ShowBalloon(std::string(kBalloonLearningEndedTitle),
                           std::string(kBalloonLearningEndedText), BalloonIcon::kInformation);
    } else {
      desktop_.ShowBalloon("", "", BalloonIcon::kNone);
    }
  } else if (state == kStateStopped) {
    desktop_.SetIcon(kIconStopped);
    desktop_.SetTooltip(std::string(kTipStopped));
    desktop_.ShowBalloon(std::string(kBalloonStoppedTitle), std::string(kBalloonStoppedText),
                         BalloonIcon::kWarning);
  } else {
    desktop_.SetIcon(kIconStopped);
    desktop_.SetTooltip(std::string(kTipUnreachable));
    desktop_.ShowBalloon(std::string(kBalloonUnreachableTitle),
                         std::string(kBalloonUnreachableText), BalloonIcon::kError);
  }
  learning_shown_ = learning;
  state_ = state;
}

// Keeps the current learning flag. Any status other than protecting or not-protecting counts as
// unreachable.
void CTrayMonitor::RefreshStatus() {
  int status = service_.GetStatus();
  if (status == kStatusProtecting) {
    ShowState(learning_shown_, kStateProtecting);
  } else if (status == kStatusNotProtecting) {
    if (state_ != kStateStopped) ShowState(learning_shown_, kStateStopped);
  } else {
    if (state_ != kStateUnreachable) ShowState(learning_shown_, kStateUnreachable);
  }
}

void CTrayMonitor::OnPipeState(bool connected) {
  if (connected) {
    // Forgetting the alert means an alert the service posts again after reconnecting is asked
    // anew.
    current_alert_id_ = -1;
    RefreshStatus();
    return;
  }
  if (state_ != kStateUnreachable) ShowState(learning_shown_, kStateUnreachable);
  popup_.CloseAndWaitIdle();
}

// Takes the oldest packet. Still under the lock, it notes whether a later alert waits behind it.
// Example: with the queue [Alert 5, Alert 6], the task for 5 drops it and the next task shows 6.
void CTrayMonitor::HandleQueuedBroadcast() {
  std::unique_ptr<CCommandPacket> packet;
  bool newer_alert_waits = false;
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    if (queue_.empty()) return;
    packet = std::move(queue_.front());
    queue_.pop_front();
    for (const auto& later : queue_) {
      if (later->GetCommand() == "AlertBroadcast") newer_alert_waits = true;
    }
  }
  std::string command = packet->GetCommand();
  // Protecting is shown without asking the service for its status, and any open popup is closed.
  if (command == "ServiceStart" || command == "ServiceRestart") {
    popup_.CloseAndWaitIdle();
    current_alert_id_ = -1;
    ShowState(learning_shown_, kStateProtecting);
  } else if (command == "ServiceStop") {
    if (state_ != kStateStopped) ShowState(learning_shown_, kStateStopped);
    popup_.CloseAndWaitIdle();
  } else if (command == "AlertBroadcast") {
    int alert_id = packet->GetBasicInt("AlertID", 0);
    // A repeat only refreshes the last-seen time that CheckWithdrawn compares against
    // kWithdrawAfterMs. A repeat is checked before the newer-alert skip.
    if (alert_id == current_alert_id_) {
      current_alert_seen_ms_ = desktop_.NowMs();
      return;
    }
    // A flood never queues popups: an alert with a newer one behind it is passed over.
    if (newer_alert_waits) return;
    current_alert_id_ = alert_id;
    current_alert_seen_ms_ = desktop_.NowMs();
    // A missing ProcessPID gives 0, which turns off the process-ended check in CheckWithdrawn.
    current_alert_pid_ = packet->GetAttached().GetChild("ProcessInfo").GetInt("ProcessPID", 0);
    if (learning_) {
      AnswerByLearning(*packet, alert_id);
    } else {
      // A forget timer left over from an earlier answer could otherwise reset current_alert_id_
      // while this alert is asked.
      desktop_.StopTimer(kTimerForget);
      ShowAlert(*packet, alert_id);
    }
  } else if (command == "UpdateSettingBroadcast") {
    popup_.CloseAndWaitIdle();
  }
}

void CTrayMonitor::ShowAlert(const CCommandPacket& packet, int alert_id) {
  popup_.ShowAlert(packet, [this](int result, int id) { OnPopupResult(result, id); }, alert_id,
                   false);
  // Starts polling for an alert that should be withdrawn.
  desktop_.StartTimer(kTimerWithdraw, kWithdrawCheckMs);
}

// Accepts the alert as a rule without a popup and says so in a balloon. An empty developer falls
// back to a fixed text.
void CTrayMonitor::AnswerByLearning(const CCommandPacket& packet, int alert_id) {
  const CWorkspaceAccess& attached = packet.GetAttached();
  std::string program = attached.GetChild("ProcessInfo").GetString("ProcessPath", popup::kUnknown);
  std::string target = attached.GetChild("TargetInfo").GetString("TargetPath", "");
  popup::ProgramFacts about = facts_.DescribeProgram(program);
  std::string program_text = popup::ProgramLine(program, about);
  std::string developer = about.developer.empty() ? std::string(kLearnedUnknownDeveloper) : about.developer;
  desktop_.ShowBalloon(std::string(kBalloonLearningTitle),
                       LearnedBalloonText(program_text, developer, popup::DisplayName(target)),
                       BalloonIcon::kInformation);
  // The forget timer starts only after a successful send. Until it fires, repeats of this alert id
  // are not asked again.
  if (SendAnswer(alert_id, "ALERT_ACCEPT_RULE", {})) desktop_.StartTimer(kTimerForget, kForgetMs);
}

// Returns whether the service took the answer; the user sees any failure.
bool CTrayMonitor::SendAnswer(int alert_id, const std::string& response,
                              const std::vector<std::string>& options) {
  try {
    service_.SendAlertResponse(alert_id, response, options);
    return true;
  } catch (const CServiceControlException& error) {
    ShowServiceError(error);
    // The answer did not arrive: this alert is not held any more, and should the service
    // post it again it is asked again rather than passed over for 30 s.
    if (current_alert_id_ == alert_id) current_alert_id_ = -1;
    return false;
  }
}

void CTrayMonitor::ShowServiceError(const CServiceControlException& error) {
  desktop_.ShowError(std::string(kServiceErrorTitle), error.GetText());
}

void CTrayMonitor::OnPopupResult(int result, int alert_id) {
  // Drops stale results: the result must still be the popup's result, and the id must still be the
  // current alert. A closed popup sends nothing and starts no forget timer. A result with no
  // mapped answer still starts it.
  if (result != popup_.result() || alert_id != current_alert_id_) return;
  if (popup_.IsIdle()) desktop_.StopTimer(kTimerWithdraw);
  if (result == popup::kResultClosed) return;
  if (auto answer = popup::AnswerForResult(result)) {
    if (!SendAnswer(alert_id, answer->response, answer->options)) return;
  }
  desktop_.StartTimer(kTimerForget, kForgetMs);
}

void CTrayMonitor::CheckWithdrawn() {
  if (popup_.IsIdle()) {
    desktop_.StopTimer(kTimerWithdraw);
    return;
  }
  // Acts only while the popup holds the current alert.
  if (popup_.HeldAlertId() != current_alert_id_ || current_alert_id_ < 0) return;
  bool ended = current_alert_pid_ > 0 && !desktop_.ProcessRuns(current_alert_pid_);
  // Example: last seen at 1000 ms, now later than 1000 + kWithdrawAfterMs, makes it silent. When
  // both conditions hold, the balloon gives the program-ended text.
  bool silent = desktop_.NowMs() - current_alert_seen_ms_ > kWithdrawAfterMs;
  if (!ended && !silent) return;
  popup_.CloseAndWaitIdle();
  desktop_.StopTimer(kTimerWithdraw);
  current_alert_id_ = -1;
  desktop_.ShowBalloon(std::string(kWithdrawnTitle),
                       std::string(ended ? kWithdrawnProgramEnded : kWithdrawnNotRepeated),
                       BalloonIcon::kInformation);
}

void CTrayMonitor::OnTimer(int id) {
  switch (id) {
    case kTimerLearning:
      // Checked every kLearningCheckMs, so learning may end up to that much after its interval
      // runs out.
      if (learning_ && desktop_.NowMs() - learning_start_ms_ > learning_interval_ms_) {
        learning_start_ms_ = desktop_.NowMs();
        learning_ = 0;
        ShowState(0, state_);
      }
      break;
    case kTimerForget:
      // One-shot. The id is cleared only when no popup is open, so an open popup's answer still
      // matches current_alert_id_.
      desktop_.StopTimer(kTimerForget);
      if (popup_.IsIdle()) current_alert_id_ = -1;
      break;
    case kTimerReconnect:
      // One-shot: a single reconnect attempt per session return.
      desktop_.StopTimer(kTimerReconnect);
      service_.Connect();
      break;
    case kTimerWithdraw:
      CheckWithdrawn();
      break;
    default:
      break;
  }
}

// Protection can be toggled only while protecting or stopped, and learning only while protecting.
// The learning check follows learning_shown_, not learning_.
MenuState CTrayMonitor::GetMenuState() const {
  MenuState menu;
  menu.protect_checked = state_ == kStateProtecting;
  menu.protect_greyed = state_ != kStateProtecting && state_ != kStateStopped;
  menu.learning_greyed = state_ != kStateProtecting;
  menu.learning_checked = state_ == kStateProtecting && learning_shown_ != 0;
  return menu;
}

void CTrayMonitor::OnCommand(int command) {
  switch (command) {
    case kCommandSettings: {
      // StartEditor returns an error text, which is empty on success.
      std::string error = desktop_.StartEditor();
      if (!error.empty()) desktop_.ShowError(std::string(kEditorMissingTitle), error);
      break;
    }
    case kCommandProtect:
      try {
        // The popup is closed before stopping. While unreachable, this does nothing.
        if (state_ == kStateProtecting) {
          popup_.CloseAndWaitIdle();
          service_.Stop();
        } else if (state_ == kStateStopped) {
          service_.Restart();
        }
      } catch (const CServiceControlException& error) {
        ShowServiceError(error);
      }
      break;
    case kCommandLearning:
      if (state_ != kStateProtecting) break;
      // Turning learning off needs no question; turning it on asks first. The popup stays
      // minimized during the question and is restored whatever the answer.
      if (learning_) {
        learning_ = 0;
        ShowState(learning_, state_);
        break;
      }
      popup_.SetMinimized(true);
      desktop_.Ask(std::string(kLearningAskTitle), std::string(kLearningAskText), [this](bool ok) {
        if (ok) {
          learning_ = 1;
          learning_interval_ms_ = kLearningMs;
          learning_start_ms_ = desktop_.NowMs();
        }
        popup_.SetMinimized(false);
        ShowState(learning_, state_);
      });
      break;
    case kCommandExit:
      // Ends at once unless protection runs. While protecting, the tray ends only if the user
      // agrees and the service stops.
      if (state_ != kStateProtecting) {
        popup_.CloseAndWaitIdle();
        desktop_.Quit();
        break;
      }
      popup_.SetMinimized(true);
      desktop_.Ask(std::string(kExitAskTitle), std::string(kExitAskText), [this](bool ok) {
        if (!ok) {
          popup_.SetMinimized(false);
          return;
        }
        popup_.CloseAndWaitIdle();
        try {
          service_.Stop();
        } catch (const CServiceControlException& error) {
          // Protection still runs: the tray stays to say so.
          ShowServiceError(error);
          return;
        }
        desktop_.Quit();
      });
      break;
    default:
      break;
  }
}

// Refused while protecting. The return value says whether the tray is ending.
bool CTrayMonitor::OnQuitRequest() {
  if (state_ == kStateProtecting) return false;
  popup_.CloseAndWaitIdle();
  desktop_.Quit();
  return true;
}

// Leaving or locking the session drops the connection; returning reconnects after kReconnectMs
// through the one-shot reconnect timer.
void CTrayMonitor::OnSessionEvent(int event) {
  switch (event) {
    case platform::kSessionConsoleDisconnect:
    case platform::kSessionRemoteDisconnect:
    case platform::kSessionLogoff:
    case platform::kSessionLock:
      service_.Disconnect();
      break;
    case platform::kSessionConsoleConnect:
    case platform::kSessionRemoteConnect:
    case platform::kSessionLogon:
    case platform::kSessionUnlock:
      desktop_.StartTimer(kTimerReconnect, kReconnectMs);
      break;
    default:
      break;
  }
}

// Shows the test form of the popup with an empty packet under the current alert id, so its result
// passes OnPopupResult's id check if that id is unchanged.
void CTrayMonitor::ShowTestPopup() {
  desktop_.StopTimer(kTimerForget);
  CCommandPacket empty;
  popup_.ShowAlert(empty, [this](int result, int id) { OnPopupResult(result, id); },
                   current_alert_id_, true);
}

}  // namespace tolvan::tray
