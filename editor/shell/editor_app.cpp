/*
 * Runs the editor process. A second start only asks the running editor to show itself. Otherwise
 * the app opens its request sockets, starts the tray when none answers, connects to the service,
 * wires the setting manager and loads the templates, then builds the main frame and runs the event
 * loop. DeferredView sends the setting manager's messages to the frame once the frame exists, and
 * to plain prompts before that. After the loop, the window placement is synced and the service
 * handler and connection are released.
 */
#include "editor/shell/editor_app.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QScreen>

#include "editor/shell/editor_sockets.h"
#include "editor/shell/session_end.h"
#include "editor/shell/shell_texts.h"
#include "editor/logview/qt_text.h"

namespace tolvan::shell {

namespace {

// Reads one request line from a fresh connection and hands it to `handle`.
void OnRequests(QLocalServer& server, std::function<void(const QByteArray&)> handle) {
  // `server` is captured by reference, so the server has to outlive its connections.
  QObject::connect(&server, &QLocalServer::newConnection, &server, [&server, handle] {
    while (QLocalSocket* peer = server.nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, handle] {
        // Reading waits for a whole line, unless 64 bytes are already waiting; in that case a
        // request without a newline is still read.
        if (!peer->canReadLine() && peer->bytesAvailable() < 64) return;
        QByteArray line = peer->readLine(64);
        // Each connection carries one request and is closed after reading; the disconnected signal
        // then deletes the socket.
        peer->disconnectFromServer();
        handle(line);
      });
    }
  });
}
}  // namespace

void CSelvadinPolicyEditorApp::DeferredView::ShowError(std::string_view title, std::string_view text) {
  if (frame != nullptr) {
    frame->ShowError(title, text);
  } else {
    // Before the frame exists, errors go to a stop-icon prompt.
    prompts_.Show(title, text, EditorPrompts::Icon::kStop);
  }
}

bool CSelvadinPolicyEditorApp::DeferredView::ConfirmReplaceUnreadFile(std::string_view text) {
  return frame != nullptr ? frame->ConfirmReplaceUnreadFile(text) : prompts_.AskYesNo(kTitleSaveSetting, text);
}

void CSelvadinPolicyEditorApp::DeferredView::Repaint() {
  if (frame != nullptr) frame->Repaint();
}

CSelvadinPolicyEditorApp::CSelvadinPolicyEditorApp(std::string program_folder)
    : program_folder_(std::move(program_folder)),
      templates_(program_folder_),
      listener_([this] {
        // The listener thread only posts; the check runs on the main thread.
        QMetaObject::invokeMethod(qApp, [this] { settings_.OnUpdateSettingBroadcast(); }, Qt::QueuedConnection);
      }) {}

CSelvadinPolicyEditorApp::~CSelvadinPolicyEditorApp() {
  // The pointer is cleared first, so the deferred view never points at a destroyed frame. frame_
  // is then reset explicitly, so the window goes before the other members.
  view_.frame = nullptr;
  frame_.reset();
}

void CSelvadinPolicyEditorApp::StartTrayUnlessRunning() {
  // A tray that answers on its socket is already running.
  if (SocketAnswers(TraySocketPath())) return;
  QString tray = QString::fromStdString(program_folder_) + Q(kTrayProgram);
  QFileInfo info(tray);
  // The tray is started detached so that it outlives the editor, and only when the path is an
  // executable file.
  if (info.isFile() && info.isExecutable()) QProcess::startDetached(tray, {});
}

void CSelvadinPolicyEditorApp::ListenForRequests() {
  ListenOn(instance_server_, InstanceSocketPath());
  ListenOn(quit_server_, QuitSocketPath());
  OnRequests(instance_server_, [this](const QByteArray& line) {
    if (line == kShowRequest && frame_) frame_->BringToFront();
  });
  OnRequests(quit_server_, [this](const QByteArray& line) {
    // close() leads to the Closed signal, and Run connects that signal to quitting.
    if (line == kQuitRequest && frame_) frame_->close();  // as if the person closed it
  });
}

void CSelvadinPolicyEditorApp::OnNewerSave() {
  if (!frame_) return;
  frame_->Forget();
  frame_->hide();
  prompts_.Show(kWindowTitle, kNewerSaveText, EditorPrompts::Icon::kInformation);
  frame_->close();
}

int CSelvadinPolicyEditorApp::Run() {
  // One editor per session: a second start brings the first window to the front.
  if (SocketAnswers(InstanceSocketPath())) {
    SendToRunningEditor(kShowRequest);
    return 0;
  }
  ListenForRequests();
  StartTrayUnlessRunning();

  service_.Connect();
  service_.SetMessageHandler(&listener_, 0);
  settings_.SetServiceControl(&service_, 0);
  settings_.SetNewerSaveHandler([this] { OnNewerSave(); });
  templates_.Load();
  // The warning is shown, but the editor still opens.
  if (service_.IsServiceReachable() == 0) {
    prompts_.Show(kServiceUnreachableTitle, kServiceUnreachableText, EditorPrompts::Icon::kWarning);
  }

  context_ = std::make_unique<EditorContext>(EditorContext{settings_, templates_, log_, prompts_, program_folder_});
  frame_ = std::make_unique<CMainFrame>(*context_, placement_);
  view_.frame = frame_.get();
  prompts_.SetParent(frame_.get());
  // Hiding the frame in OnNewerSave must not end the loop while its prompt is up, so only the
  // Closed signal quits.
  QApplication::setQuitOnLastWindowClosed(false);
  // The connection is queued, so quit runs after the frame's close handling has returned.
  QObject::connect(frame_.get(), &CMainFrame::Closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  // Without a primary screen, the placement is restored for 1024×768.
  QSize screen = QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen()->size() : QSize(1024, 768);
  frame_->RestorePlacement(screen.width(), screen.height());
  // The window follows its own desktop session; a switch away ends the editor.
  WatchSessionSwitch(*frame_, service_, prompts_, QDBusConnection::systemBus());
  frame_->show();

  int code = QApplication::exec();
  placement_.Sync();
  service_.ResetMessageHandler();
  service_.Disconnect();
  return code;
}

}  // namespace tolvan::shell
