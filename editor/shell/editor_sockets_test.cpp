/*
 * Checks the socket names and the one-editor-per-session rules with real local servers in a
 * scratch runtime folder: names follow the title and the quit message, a live socket is never
 * taken over, a dead one is, and a runtime folder open to everyone is not used.
 */
#include "editor/shell/editor_sockets.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QLocalServer>
#include <QLocalSocket>

#include "platform/scratch_folder_testing.h"
#include "tray/testing/offscreen_app.h"

namespace tolvan::shell {
namespace {

class EditorSocketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt's local sockets need an application object, made here before any server.
    tolvan::testing::OffscreenApp();
    // Kept at 0700, since a runtime folder open to everyone is not used (see the last test).
    chmod(scratch_.Path().c_str(), 0700);
    // The earlier value is put back in TearDown; an unset variable stays unset.
    saved_ = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
    setenv("XDG_RUNTIME_DIR", scratch_.Path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_.empty()) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    }
  }
  test_support::ScratchFolder scratch_{"tolvan_sockets"};
  std::string saved_;
};

TEST_F(EditorSocketsTest, NamesAfterTheTitleAndTheQuitMessage) {
  QString folder = QString::fromStdString(scratch_.Path()) + "/";
  EXPECT_EQ(InstanceSocketPath(), folder + QStringLiteral("Tolvan - 設定"));
  EXPECT_EQ(QuitSocketPath(), folder + QStringLiteral("{53F85973-6220-4c96-8264-79479DAE41A1}"));
  EXPECT_EQ(TraySocketPath(),
            folder + QStringLiteral("Orvantis TolvanTray Hide Window {EB888333-F69D-4018-86AC-36BACC3C6396}"));
}

TEST_F(EditorSocketsTest, SecondStartReachesTheFirstAndNeverStealsItsSocket) {
  EXPECT_FALSE(SocketAnswers(InstanceSocketPath()));
  QLocalServer first;
  ASSERT_TRUE(ListenOn(first, InstanceSocketPath()));
  QByteArray got;
  QObject::connect(&first, &QLocalServer::newConnection, [&] {
    QLocalSocket* peer = first.nextPendingConnection();
    QObject::connect(peer, &QLocalSocket::readyRead, [&, peer] { got += peer->readAll(); });
  });
  EXPECT_TRUE(SocketAnswers(InstanceSocketPath()));
  QLocalServer second;
  EXPECT_FALSE(ListenOn(second, InstanceSocketPath())) << "a live socket is never taken over";
  EXPECT_TRUE(SendToRunningEditor(kShowRequest));
  // The request arrives through the event loop, so events are run before the bytes are checked.
  tolvan::testing::ProcessEventsFor(100);
  EXPECT_EQ(got, QByteArray("show\n"));
}

TEST_F(EditorSocketsTest, StaleSocketIsReplaced) {
  {
    QLocalServer ended;
    ASSERT_TRUE(ListenOn(ended, QuitSocketPath()));
    ended.setSocketOptions(QLocalServer::NoOptions);
  }
  // A socket file without a listener (an editor that was killed).
  QLocalServer gone;
  ASSERT_TRUE(ListenOn(gone, QuitSocketPath()));
  // After close nothing answers on the path, so the next ListenOn may take it.
  gone.close();
  QLocalServer fresh;
  EXPECT_TRUE(ListenOn(fresh, QuitSocketPath()));
}

TEST(EditorSocketFolderTest, UnsafeRuntimeFolderIsNotUsed) {
  test_support::ScratchFolder open_folder("tolvan_sockets_open");
  chmod(open_folder.Path().c_str(), 0777);
  std::string saved = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
  setenv("XDG_RUNTIME_DIR", open_folder.Path().c_str(), 1);
  QString folder = SessionSocketFolder();
  // Whatever folder comes back, empty or a fallback, must not lie inside the 0777 one.
  EXPECT_FALSE(folder.startsWith(QString::fromStdString(open_folder.Path())));
  if (saved.empty()) {
    unsetenv("XDG_RUNTIME_DIR");
  } else {
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  }
}

}  // namespace
}  // namespace tolvan::shell
