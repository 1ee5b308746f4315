// The session events a desktop program hears from logind, against a logind of the test's own on a
// private bus: which signal gives which event, signals of other sessions and of other
// senders, the fall-back to the session's name, a bus without logind.
#include "platform/session/logind_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <atomic>
#include <vector>

#include "tray/testing/fake_logind.h"
#include "tray/testing/offscreen_app.h"
#include "tray/testing/private_bus.h"

namespace tolvan::platform {
namespace {

// Each connection gets its own name, because connectToBus returns the existing connection when a
// name is reused.
QString Unique(const char* stem) {
  static std::atomic<int> next{0};
  return QStringLiteral("%1-%2").arg(QString::fromLatin1(stem)).arg(next++);
}

class LogindSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::OffscreenApp();
    if (bus_.address().empty()) GTEST_SKIP() << "needs dbus-daemon (scripts/setup installs it)";
    address_ = QString::fromStdString(bus_.address());
  }
  void TearDown() override {
    // Drops every connection the test made, so none carries over to the next test.
    for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
  }

  QDBusConnection Connect() {
    connections_.push_back(Unique("tolvan-tray-under-test"));
    return QDBusConnection::connectToBus(address_, connections_.back());
  }

  // A watcher on the private bus, its events recorded; true once it follows the session.
  bool StartWatching(LogindSession& session) {
    // Connected before Watch so that no event is missed.
    QObject::connect(&session, &LogindSession::SessionEvent, [this](int event) { events_.push_back(event); });
    session.Watch(Connect());
    // Polls up to 100 times for 20 ms each, about two seconds, for the asynchronous lookup to
    // finish.
    for (int i = 0; i < 100 && session.session_path().isEmpty(); ++i) testing::ProcessEventsFor(20);
    return !session.session_path().isEmpty();
  }

  testing::PrivateBus bus_;
  QString address_;
  std::vector<QString> connections_;
  std::vector<int> events_;
};

TEST_F(LogindSessionTest, EachSignalGivesItsSessionEvent) {
  testing::FakeLogind logind(address_);
  ASSERT_TRUE(logind.registered());
  LogindSession session;
  ASSERT_TRUE(StartWatching(session));
  EXPECT_EQ(session.session_path(), testing::FakeLogind::kSessionPath);

  // The path of a different session; its signals must give no event.
  const QString other = QStringLiteral("/org/freedesktop/login1/session/_35");
  struct Step {
    const char* what;
    std::function<void()> send;
    std::vector<int> events;  // the events recorded after it, in order
  } steps[] = {
      {"lock", [&] { logind.EmitSession(QStringLiteral("Lock")); }, {7}},
      {"unlock", [&] { logind.EmitSession(QStringLiteral("Unlock")); }, {8}},
      {"another user takes the seat", [&] { logind.EmitActive(false); }, {2}},
      {"still inactive", [&] { logind.EmitActive(false); }, {}},
      {"the seat comes back", [&] { logind.EmitActive(true); }, {1}},
      {"another session's lock",
       [&] { logind.Emit(other, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock")); },
       {}},
      {"another session removed", [&] { logind.EmitRemoved(QStringLiteral("5"), other); }, {}},
      {"this session removed", [&] { logind.EmitRemoved(QStringLiteral("2"), testing::FakeLogind::kSessionPath); },
       {6}},
      {"nothing after the logoff", [&] {
         // A second removal and an unlock after the logoff must both give nothing.
         logind.EmitRemoved(QStringLiteral("2"), testing::FakeLogind::kSessionPath);
         logind.EmitSession(QStringLiteral("Unlock"));
       }, {}},
  };
  for (const Step& step : steps) {
    events_.clear();
    step.send();
    // Each step gets 150 ms for its signals to arrive before its events are compared.
    testing::ProcessEventsFor(150);
    EXPECT_EQ(events_, step.events) << step.what;
  }
}

TEST_F(LogindSessionTest, AClosingSessionLogsOffOnce) {
  testing::FakeLogind logind(address_);
  LogindSession session;
  ASSERT_TRUE(StartWatching(session));
  QVariantMap closing{{QStringLiteral("State"), QStringLiteral("closing")}};
  logind.Emit(testing::FakeLogind::kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
              QStringLiteral("PropertiesChanged"),
              {QStringLiteral("org.freedesktop.login1.Session"), closing, QStringList()});
  // "closing" has already logged off, so the removal that follows adds no second 6.
  logind.EmitRemoved(QStringLiteral("2"), testing::FakeLogind::kSessionPath);
  testing::ProcessEventsFor(150);
  EXPECT_EQ(events_, std::vector<int>{6});
}

TEST_F(LogindSessionTest, OnlyLogindItselfIsHeard) {
  testing::FakeLogind logind(address_);
  LogindSession session;
  ASSERT_TRUE(StartWatching(session));
  // Any client of the bus can send a signal with the session's path and interface.
  QDBusConnection impostor = Connect();
  QDBusMessage lock = QDBusMessage::createSignal(testing::FakeLogind::kSessionPath,
                                                 QStringLiteral("org.freedesktop.login1.Session"),
                                                 QStringLiteral("Lock"));
  ASSERT_TRUE(impostor.send(lock));
  testing::ProcessEventsFor(150);
  EXPECT_TRUE(events_.empty());
}

TEST_F(LogindSessionTest, ATrayOutsideTheSessionsProcessesFindsItByNameOrByAuto) {
  struct Case {
    const char* session_id;  // $XDG_SESSION_ID, or none
    bool answer_auto;
    bool found;
  } cases[] = {
      {"2", false, true},      // by the session's name
      {nullptr, true, true},   // by "auto"
      {"9", true, true},       // a name logind does not know: "auto" still
      {nullptr, false, false}, // nothing answers: nothing is watched
  };
  for (const Case& c : cases) {
    events_.clear();
    testing::FakeLogind logind(address_);
    // With the lookup by pid refused, only $XDG_SESSION_ID or "auto" can find the session.
    logind.answer_by_pid = false;
    logind.answer_auto = c.answer_auto;
    // Case "9": GetSession fails for an unknown name, so Ask moves on to "auto".
    if (c.session_id) {
      setenv("XDG_SESSION_ID", c.session_id, 1);
    } else {
      unsetenv("XDG_SESSION_ID");
    }
    LogindSession session;
    EXPECT_EQ(StartWatching(session), c.found) << (c.session_id ? c.session_id : "none");
    // Unset right after the lookup so later cases and tests do not inherit it.
    unsetenv("XDG_SESSION_ID");
    logind.EmitSession(QStringLiteral("Lock"));
    testing::ProcessEventsFor(150);
    EXPECT_EQ(events_, c.found ? std::vector<int>{7} : std::vector<int>{});
  }
}

TEST_F(LogindSessionTest, WithoutLogindNothingIsWatched) {
  LogindSession session;
  // No FakeLogind on the bus: every step fails, and no path is set.
  EXPECT_FALSE(StartWatching(session));
  LogindSession no_bus;
  // A connection that is not connected makes Watch return before sending any call.
  no_bus.Watch(QDBusConnection(QStringLiteral("not-connected")));
  testing::ProcessEventsFor(50);
  EXPECT_TRUE(no_bus.session_path().isEmpty());
}

}  // namespace
}  // namespace tolvan::platform
