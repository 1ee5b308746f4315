// CTrayMonitor: the tray's behaviour without its window. It hears the service's broadcasts
// (queued under a lock on the listener thread, handled one by one on the GUI thread), keeps
// the shown state (icon, tooltip, balloon), the current alert and learning mode, answers
// alerts (by the popup's result, or by itself in learning mode), runs the menu's commands
// and the timers. Everything but the queue runs on the GUI thread; the desktop and the
// popup window are reached through small interfaces, so the whole table is tested with
// fakes.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "common/command_packet.h"
#include "tray/app/tray_ports.h"
#include "tray/client/service_control.h"
#include "tray/popup/popup_facts.h"
#include "tray/popup/popup_thread.h"

namespace tolvan::tray {

struct MenuState {
  bool protect_checked = false;
  bool protect_greyed = false;
  bool learning_checked = false;
  bool learning_greyed = false;
};

class CTrayMonitor : public CServiceMessageHandler {
 public:
  // `post` queues a task to the GUI thread (callable from any thread).
  CTrayMonitor(CServiceControl& service, TrayDesktop& desktop, popup::PopupFacts& facts,
               popup::CPopupThread::Poster post);
  ~CTrayMonitor() override;

  // Installs itself as the broadcast handler, refreshes the status, starts the learning
  // check timer.
  void Create();
  // Closes the popup and removes itself as the handler.
  void Destroy();

  popup::CPopupThread& popup() { return popup_; }

  // CServiceMessageHandler (listener thread): only queue and post.
  void OnServiceMessage(const CCommandPacket& packet) override;
  void OnServiceConnected() override;
  void OnServiceDisconnected() override;

  // GUI thread.
  void RefreshStatus();
  void HandleQueuedBroadcast();
  void OnPipeState(bool connected);
  void OnPopupResult(int result, int alert_id);
  void OnTimer(int id);
  void OnCommand(int command);
  // The registered quit request: honoured unless protecting. True when the tray ends.
  bool OnQuitRequest();
  // Session events (1-8 as the session manager numbers them).
  void OnSessionEvent(int event);
  void ShowTestPopup();
  MenuState GetMenuState() const;

  int state() const { return state_; }
  bool learning() const { return learning_ != 0; }
  int current_alert_id() const { return current_alert_id_; }

 private:
  void ShowState(int learning, int state);
  void ShowAlert(const CCommandPacket& packet, int alert_id);
  void AnswerByLearning(const CCommandPacket& packet, int alert_id);
  // Sends an answer; on failure shows the error box, forgets the alert and returns false.
  bool SendAnswer(int alert_id, const std::string& response, const std::vector<std::string>& options);
  void CheckWithdrawn();
  void ShowServiceError(const CServiceControlException& error);

  CServiceControl& service_;
  TrayDesktop& desktop_;
  popup::PopupFacts& facts_;
  popup::CPopupThread::Poster post_;
  popup::CPopupThread popup_;

  std::mutex queue_lock_;
  std::deque<std::unique_ptr<CCommandPacket>> queue_;  // guarded by queue_lock_

  int current_alert_id_ = -1;
  long long current_alert_seen_ms_ = 0;
  int current_alert_pid_ = 0;
  int learning_ = 0;
  long long learning_start_ms_ = 0;
  long long learning_interval_ms_ = 1000;

  // What the icon shows.
  int state_ = kStateUnknown;
  int learning_shown_ = 0;
  bool icon_shown_once_ = false;

  // Cleared on destruction: tasks posted by the listener do nothing afterwards.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// kBalloonLearnedText with its three texts filled in.
std::string LearnedBalloonText(const std::string& program, const std::string& developer,
                               const std::string& file);

}  // namespace tolvan::tray
