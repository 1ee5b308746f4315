/*
 * Finds the logind session of this process over D-Bus without blocking, then turns that session's
 * signals into session event numbers. Watch keeps the bus and calls Ask with step 0. Each Ask
 * sends one asynchronous call and, on an error reply, tries the next step. The first successful
 * reply goes to Follow, which subscribes to the session's Lock, Unlock and PropertiesChanged
 * signals and to the manager's SessionRemoved. The slots share session_path_, active_ and
 * logged_off_: once LogOff sets logged_off_, lock, unlock and activity changes emit nothing, and
 * the logoff event is emitted at most once.
 */
#include "platform/session/logind_session.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tolvan::platform {
namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

}  // namespace

LogindSession::LogindSession(QObject* parent)
    : QObject(parent), bus_(QStringLiteral("tolvan-no-bus")) {}

void LogindSession::Watch(const QDBusConnection& bus) {
  bus_ = bus;
  if (!bus_.isConnected()) return;
  Ask(0);
}

// The ways to the session, tried in turn until one answers: by this process; by the
// session's name; logind's "auto" (the caller's session, else its user's graphical one),
// for a tray that a user service manager started outside the session's processes.
// Asked without waiting: the tray starts and runs even when logind answers slowly.
void LogindSession::Ask(int step) {
  QString id = qEnvironmentVariable("XDG_SESSION_ID");
  QDBusMessage call;
  if (step == 0) {
    call = QDBusMessage::createMethodCall(kLogind, kManagerPath, kManager, QStringLiteral("GetSessionByPID"));
    call << static_cast<uint>(getpid());
  } else if (step == 1 && !id.isEmpty()) {
    call = QDBusMessage::createMethodCall(kLogind, kManagerPath, kManager, QStringLiteral("GetSession"));
    call << id;
  } else if (step <= 2) {
    call = QDBusMessage::createMethodCall(kLogind, kManagerPath, kManager, QStringLiteral("GetSession"));
    call << QStringLiteral("auto");
    step = 2;
  } else {
    // Step 3 or later: every way has failed, and the session stays unwatched.
    return;
  }
  // The watcher is parented to this object, and the reply handler also schedules it for deletion
  // once it finishes.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, step](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    QDBusPendingReply<QDBusObjectPath> reply = *done;
    if (reply.isError()) {
      Ask(step + 1);
    } else {
      Follow(reply.value().path());
    }
  });
}

void LogindSession::Follow(const QString& path) {
  // Ignores an empty path. A non-empty session_path_ means a session is already followed, so
  // subscriptions are never made twice.
  if (path.isEmpty() || !session_path_.isEmpty()) return;
  session_path_ = path;
  // Passing kLogind as the service makes Qt match only signals sent by the owner of that name.
  bus_.connect(kLogind, path, kSession, QStringLiteral("Lock"), this, SLOT(OnLock()));
  bus_.connect(kLogind, path, kSession, QStringLiteral("Unlock"), this, SLOT(OnUnlock()));
  bus_.connect(kLogind, path, kProperties, QStringLiteral("PropertiesChanged"), this,
               SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
  // SessionRemoved comes for every session; OnSessionRemoved compares the path with the followed
  // one.
  bus_.connect(kLogind, kManagerPath, kManager, QStringLiteral("SessionRemoved"), this,
               SLOT(OnSessionRemoved(QString, QDBusObjectPath)));
  emit Watching(path);
}

void LogindSession::OnLock() {
  if (!logged_off_) emit SessionEvent(kSessionLock);
}

void LogindSession::OnUnlock() {
  if (!logged_off_) emit SessionEvent(kSessionUnlock);
}

void LogindSession::OnSessionRemoved(const QString&, const QDBusObjectPath& path) {
  if (path.path() == session_path_) LogOff();
}

void LogindSession::OnPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                        const QStringList&) {
  if (interface != kSession || logged_off_) return;
  // "closing" logs off right away and skips the Active check.
  if (changed.value(QStringLiteral("State")).toString() == QStringLiteral("closing")) {
    LogOff();
    return;
  }
  auto active = changed.find(QStringLiteral("Active"));
  // active_ starts true, so the first Active=false emits a disconnect, and a repeated false emits
  // nothing.
  if (active == changed.end() || active->toBool() == active_) return;
  active_ = active->toBool();
  emit SessionEvent(active_ ? kSessionConsoleConnect : kSessionConsoleDisconnect);
}

void LogindSession::LogOff() {
  if (logged_off_) return;
  logged_off_ = true;
  emit SessionEvent(kSessionLogoff);
}

}  // namespace tolvan::platform
