// CTolvanTrayDlg: the tray's hidden window. It owns the notification icon (QSystemTrayIcon:
// StatusNotifierItem where the desktop offers one) and its context menu, the popup window,
// the timers, the instance socket (which also takes the quit request), the logind session signals and the watch for the
// shell's StatusNotifier watcher coming back, and gives them to
// CTrayMonitor, which decides everything. Shown only in debug mode, with the buttons TEST,
// 終了, サービスへ接続 and サービスから切断 (and メニュー, the context menu, for desktops
// without a notification area). Every shown state is also written to standard
// error, one line each, so that scripts and tests can follow the tray.
#pragma once

#include <QLocalServer>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>

#include "platform/session/logind_session.h"
#include "tray/app/tray_monitor.h"
#include "tray/popup/popup_window.h"

class QDBusServiceWatcher;
class QLocalSocket;
class QMessageBox;

namespace tolvan::tray {

class CTolvanTrayDlg : public QWidget, public TrayDesktop {
  Q_OBJECT

 public:
  CTolvanTrayDlg(CServiceControl& service, popup::PopupFacts& facts, bool debug);
  ~CTolvanTrayDlg() override;

  CTrayMonitor& monitor() { return *monitor_; }
  popup::PopupWindow& popup_window() { return *popup_window_; }
  QMenu& menu() { return menu_; }
  // Brings the menu's items up to date with the state (as the icon does before showing it).
  void UpdateMenu();
  // Follows this session's lock, unlock, switch and logoff from logind on `bus` (the
  // system bus; tests give a private one).
  void WatchSession(const QDBusConnection& bus);
  // Adds the icon again whenever the desktop's StatusNotifier watcher appears on `bus` (the
  // session bus; tests give a private one): the shell came back and knows no icons.
  void WatchShell(const QDBusConnection& bus);

  // TrayDesktop.
  void SetIcon(int icon) override;
  void SetTooltip(const std::string& text) override;
  void ShowBalloon(const std::string& title, const std::string& text, BalloonIcon icon) override;
  void Ask(const std::string& title, const std::string& text,
           std::function<void(bool ok)> answer) override;
  void ShowError(const std::string& title, const std::string& text) override;
  void StartTimer(int id, int interval_ms) override;
  void StopTimer(int id) override;
  long long NowMs() override;
  std::string StartEditor() override;
  void Quit() override;
  bool ProcessRuns(int pid) override;

 signals:
  // A state line was written (tests and benchmarks follow the tray through it).
  void StateLine(const QString& line);

 private:
  void Post(std::function<void()> task);
  void Log(const QString& line);
  void AddIcon();
  // A line on the instance socket: the quit request, or nothing.
  void ReadRequest(QLocalSocket* peer);

  std::unique_ptr<CTrayMonitor> monitor_;
  std::unique_ptr<popup::PopupWindow> popup_window_;
  QSystemTrayIcon icon_;
  QMenu menu_;
  QAction* settings_ = nullptr;
  QAction* protect_ = nullptr;
  QAction* learning_ = nullptr;
  QAction* exit_ = nullptr;
  std::map<int, QTimer*> timers_;
  QLocalServer instance_server_;
  QPointer<platform::LogindSession> session_;
  QPointer<QDBusServiceWatcher> shell_;
  bool debug_;
};

}  // namespace tolvan::tray
