/*
 * Implements the desktop side of the tray with Qt, for CTrayMonitor: the notification icon with
 * its context menu, timers, non-modal message boxes, the popup window and a monotonic clock. Menu
 * actions, double clicks, timers, logind session events and the "quit" line on the instance socket
 * all end in monitor calls. Work from other threads reaches the monitor through Post, which queues
 * it into this window's event loop. The monitor is built before the popup window that wraps its
 * popup, and Create runs only after the icon and menu exist. Every visible change is also logged
 * to stderr and emitted as StateLine.
 */
#include "tray/app/tray_window.h"

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdio>

#include "platform/folders.h"
#include "tray/app/session_sockets.h"
#include "tray/popup/numbered_icon.h"

namespace tolvan::tray {
namespace {

// The length is passed explicitly because a string_view need not end in a NUL. The texts are
// UTF-8.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
// Message boxes and balloons show "\r\n" as a plain line break.
QString Shown(const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

// Started on first use and shared by every caller. NowMs therefore counts milliseconds from that
// first call, and only differences between readings matter.
QElapsedTimer& MonotonicClock() {
  static QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return clock;
}

}  // namespace

// Build order matters: the debug buttons and the monitor first, then the popup window over the
// monitor's popup, then the menu and icon, then the socket, and only then Create. Create sets the
// icon, tooltip and balloon through this object.
CTolvanTrayDlg::CTolvanTrayDlg(CServiceControl& service, popup::PopupFacts& facts, bool debug)
    : menu_(), debug_(debug) {
  setWindowTitle(Q(kHideWindowTitle));
  setWindowIcon(popup::NumberedIcon(kIconProtecting));
  auto* layout = new QVBoxLayout(this);
  auto button = [&](const char* text, std::function<void()> act) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    connect(b, &QPushButton::clicked, this, [this, act] {
      if (isVisible()) act();  // the buttons act only while the window is visible
    });
    layout->addWidget(b);
  };
  button("TEST", [this] { monitor_->ShowTestPopup(); });
  button("終了", [this] { Quit(); });
  // These buttons hold the service by reference, so the service must outlive the window.
  button("サービスへ接続", [&service] { service.Connect(); });
  button("サービスから切断", [&service] { service.Disconnect(); });
  // Where the desktop has no notification area, the debug window still reaches the menu.
  button("メニュー", [this] { menu_.popup(mapToGlobal(QPoint(0, height()))); });

  // The monitor's poster is Post, so listener-thread work runs on this window's thread.
  monitor_ = std::make_unique<CTrayMonitor>(service, *this, facts,
                                            [this](std::function<void()> task) { Post(std::move(task)); });
  popup_window_ = std::make_unique<popup::PopupWindow>(monitor_->popup(), facts);
  connect(popup_window_.get(), &popup::PopupWindow::Shown, this, [this] {
    Log(QStringLiteral("popup %1").arg(monitor_->current_alert_id()));
  });

  // Every menu action only forwards its command id, so the monitor decides what each one does.
  settings_ = menu_.addAction(Q(kMenuSettings), [this] { monitor_->OnCommand(kCommandSettings); });
  menu_.setDefaultAction(settings_);
  menu_.addSeparator();
  protect_ = menu_.addAction(Q(kMenuProtect), [this] { monitor_->OnCommand(kCommandProtect); });
  protect_->setCheckable(true);
  learning_ = menu_.addAction(Q(kMenuLearning), [this] { monitor_->OnCommand(kCommandLearning); });
  learning_->setCheckable(true);
  menu_.addSeparator();
  exit_ = menu_.addAction(Q(kMenuExit), [this] { monitor_->OnCommand(kCommandExit); });
  // Checks and greying are read from GetMenuState each time the menu is about to open. Nothing has
  // to push state changes into the menu.
  connect(&menu_, &QMenu::aboutToShow, this, &CTolvanTrayDlg::UpdateMenu);
  icon_.setContextMenu(&menu_);
  icon_.setIcon(popup::NumberedIcon(kIconProtecting));
  icon_.setToolTip(Q(kAppName));
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::DoubleClick) {
      // Queued rather than called, so the settings command runs after the activation handler has
      // returned.
      Post([this] { monitor_->OnCommand(kCommandSettings); });
    }
  });
  icon_.show();

  // The instance socket: its presence says a tray runs; a "quit" line on it is the
  // registered quit request. Anything else, or nothing within a second, is hung up on.
  connect(&instance_server_, &QLocalServer::newConnection, this, [this] {
    // Drains every pending connection. Each peer deletes itself once disconnected. Its one-second
    // timer is parented to the peer, so that timer dies with the peer.
    while (QLocalSocket* peer = instance_server_.nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] { ReadRequest(peer); });
      QTimer::singleShot(1000, peer, [peer] { peer->abort(); });
    }
  });
  // A debug tray started beside a running one finds the socket taken and leaves it.
  ListenOn(instance_server_, InstanceSocketPath());

  // Only now can the monitor show its state, since the icon and menu it drives exist.
  monitor_->Create();
  WatchSession(QDBusConnection::systemBus());
  WatchShell(QDBusConnection::sessionBus());
  if (debug_) show();
}

// Destroy first closes the popup and detaches from the service. Only then is the popup window
// freed and the icon hidden.
CTolvanTrayDlg::~CTolvanTrayDlg() {
  monitor_->Destroy();
  popup_window_.reset();
  icon_.hide();
}

void CTolvanTrayDlg::Post(std::function<void()> task) {
  // A queued call is run by the event loop of this object's thread, whatever thread posts it.
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void CTolvanTrayDlg::ReadRequest(QLocalSocket* peer) {
  // sizeof counts the terminating NUL, so the length is that of "quit\n", 5 bytes.
  const qint64 quit_length = static_cast<qint64>(sizeof(kQuitLine) - 1);
  // Too few bytes yet: waits for more, or for the one-second hang-up.
  if (peer->bytesAvailable() < quit_length) return;
  QByteArray line = peer->read(quit_length);
  // One request per connection: the peer is hung up on after any 5 bytes. Only an exact "quit\n"
  // is passed on, so "quiX\n" is read and ignored.
  peer->abort();
  if (line != QByteArray(kQuitLine)) return;
  Log(QStringLiteral("quit request"));
  // The result is not needed here. When the request is honoured, the monitor quits through Quit
  // itself.
  monitor_->OnQuitRequest();
}

void CTolvanTrayDlg::Log(const QString& line) {
  // Flushed at once, so the log line appears even if the tray ends soon after.
  std::fprintf(stderr, "TolvanTray: %s\n", line.toUtf8().constData());
  std::fflush(stderr);
  emit StateLine(line);
}

void CTolvanTrayDlg::UpdateMenu() {
  MenuState state = monitor_->GetMenuState();
  protect_->setChecked(state.protect_checked);
  protect_->setEnabled(!state.protect_greyed);
  learning_->setChecked(state.learning_checked);
  learning_->setEnabled(!state.learning_greyed);
}

void CTolvanTrayDlg::SetIcon(int icon) {
  icon_.setIcon(popup::NumberedIcon(icon));
  // The window icon follows only the protecting and stopped icons. The learning icon changes the
  // tray icon alone.
  if (icon == kIconProtecting || icon == kIconStopped) setWindowIcon(popup::NumberedIcon(icon));
  Log(QStringLiteral("icon %1").arg(icon));
}

void CTolvanTrayDlg::SetTooltip(const std::string& text) {
  icon_.setToolTip(Shown(text));
  Log(QStringLiteral("tooltip ") + Shown(text));
}

void CTolvanTrayDlg::ShowBalloon(const std::string& title, const std::string& text,
                                 BalloonIcon kind) {
  // Logged before the empty check, so calls that show nothing are logged too. Line breaks are
  // escaped to keep the entry on one log line.
  Log(QStringLiteral("balloon ") + Shown(title) + QStringLiteral(" | ") +
      Shown(text).replace('\n', QStringLiteral("\\n")));
  if (title.empty() && text.empty()) return;  // nothing new to show
  QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
  if (kind == BalloonIcon::kInformation) icon = QSystemTrayIcon::Information;
  if (kind == BalloonIcon::kWarning) icon = QSystemTrayIcon::Warning;
  if (kind == BalloonIcon::kError) icon = QSystemTrayIcon::Critical;
  // The message is shown for 3000 ms. BalloonIcon::kNone keeps NoIcon.
  icon_.showMessage(Shown(title), Shown(text), icon, 3000);
}

void CTolvanTrayDlg::Ask(const std::string& title, const std::string& text,
                         std::function<void(bool)> answer) {
  // The box is not modal, and Ask returns at once. The answer is true only when the box finishes
  // with Ok; Cancel, or closing the box, gives false. The box deletes itself once closed.
  auto* box = new QMessageBox(QMessageBox::Question, Shown(title), Shown(text),
                              QMessageBox::Ok | QMessageBox::Cancel);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowFlag(Qt::WindowStaysOnTopHint);
  connect(box, &QMessageBox::finished, this,
          [answer](int code) { answer(code == QMessageBox::Ok); });
  box->show();
}

void CTolvanTrayDlg::ShowError(const std::string& title, const std::string& text) {
  Log(QStringLiteral("error ") + Shown(title) + QStringLiteral(" | ") + Shown(text));
  auto* box = new QMessageBox(QMessageBox::Warning, Shown(title), Shown(text), QMessageBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();  // not modal: the tray goes on handling broadcasts meanwhile
}

void CTolvanTrayDlg::StartTimer(int id, int interval_ms) {
  // One QTimer per id, created on first use and reused afterwards. start() restarts a running
  // timer with the new interval.
  QTimer*& timer = timers_[id];
  if (timer == nullptr) {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, id] { monitor_->OnTimer(id); });
  }
  timer->start(interval_ms);
}

// An unknown id is ignored. A stopped timer is kept for its next start.
void CTolvanTrayDlg::StopTimer(int id) {
  auto found = timers_.find(id);
  if (found != timers_.end()) found->second->stop();
}

long long CTolvanTrayDlg::NowMs() { return MonotonicClock().elapsed(); }

std::string CTolvanTrayDlg::StartEditor() {
  // The path is the program folder joined directly with the editor's name.
  std::string program = platform::ProgramFolder() + std::string(kEditorProgram);
  QFileInfo editor(QString::fromStdString(program));
  if (!editor.isFile() || !editor.isExecutable() ||
      !QProcess::startDetached(editor.absoluteFilePath(), {})) {
    // A missing, non-executable or unstartable editor returns kEditorMissingText with %s replaced
    // by that path, and the monitor shows it. An empty string means the editor started.
    return Q(kEditorMissingText).replace(QStringLiteral("%s"), QString::fromStdString(program)).toStdString();
  }
  return "";
}

void CTolvanTrayDlg::Quit() {
  Log(QStringLiteral("quit"));
  // The popup is closed and waited on before the application's quit is queued. The quit then runs
  // after the current handler has returned.
  monitor_->popup().CloseAndWaitIdle();
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool CTolvanTrayDlg::ProcessRuns(int pid) {
  // A pid of 0 or less means the alert named no process. It counts as running, so such a popup is
  // never withdrawn for that reason.
  if (pid <= 0) return true;
  // Signal 0 only probes the process. EPERM means the process exists but belongs to someone else,
  // so it still counts as running.
  return kill(pid, 0) == 0 || errno == EPERM;
}

// Replaces any earlier session watcher. Its session events go straight to the monitor, after being
// logged.
void CTolvanTrayDlg::WatchSession(const QDBusConnection& bus) {
  delete session_;
  session_ = new platform::LogindSession(this);
  connect(session_, &platform::LogindSession::Watching, this,
          [this](const QString& path) { Log(QStringLiteral("session ") + path); });
  connect(session_, &platform::LogindSession::SessionEvent, this, [this](int event) {
    Log(QStringLiteral("session event %1").arg(event));
    monitor_->OnSessionEvent(event);
  });
  session_->Watch(bus);
}

void CTolvanTrayDlg::WatchShell(const QDBusConnection& bus) {
  delete shell_;
  if (!bus.isConnected()) return;
  // Watches who owns the StatusNotifierWatcher name on the session bus. Whenever a new owner
  // appears, the icon is added again.
  shell_ = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), bus,
                                   QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(shell_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& owner) {
            if (!owner.isEmpty()) AddIcon();
          });
}

// The shell's "TaskbarCreated": a new watcher knows no items, so the icon is taken away and
// shown again, which registers it anew (with its current image and tooltip).
void CTolvanTrayDlg::AddIcon() {
  // Hiding and showing again registers the icon with the new watcher, keeping its current image
  // and tooltip.
  icon_.hide();
  icon_.show();
  Log(QStringLiteral("icon added again"));
}

}  // namespace tolvan::tray
