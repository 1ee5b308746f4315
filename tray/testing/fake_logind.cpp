/*
 * Plays logind's manager on a private bus: it opens its own named connection, claims logind's
 * well-known name and exports its slots at the manager path, so the tray's calls reach
 * GetSessionByPID and GetSession. The test's public fields decide whether those calls answer the
 * session path or reply with logind's errors. Emit sends signals over the same connection, so they
 * come from the claimed name.
 */
#include "tray/testing/fake_logind.h"

#include <QDBusMessage>
#include <QVariantMap>
#include <atomic>

namespace tolvan::testing {
namespace {

// Qt keys connections by name, so each fake gets its own; the atomic counter keeps two fakes in
// one process apart.
QString ConnectionName() {
  static std::atomic<int> next{0};
  return QStringLiteral("tolvan-fake-logind-%1").arg(next++);
}

}  // namespace

FakeLogind::FakeLogind(const QString& address)
    : name_(ConnectionName()), bus_(QDBusConnection::connectToBus(address, name_)) {
  // The && chain stops at the first failing step and leaves registered_ false.
  registered_ = bus_.isConnected() &&
                bus_.registerService(QStringLiteral("org.freedesktop.login1")) &&
                bus_.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                                    QDBusConnection::ExportAllSlots);
}

FakeLogind::~FakeLogind() {
  bus_.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
  QDBusConnection::disconnectFromBus(name_);
}

void FakeLogind::Emit(const QString& path, const QString& interface, const QString& name,
                      const QVariantList& arguments) {
  QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
  signal.setArguments(arguments);
  bus_.send(signal);
}

void FakeLogind::EmitActive(bool active) {
  QVariantMap changed{{QStringLiteral("Active"), active}};
  Emit(kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
       QStringLiteral("PropertiesChanged"),
       {QStringLiteral("org.freedesktop.login1.Session"), changed, QStringList()});
}

void FakeLogind::EmitRemoved(const QString& id, const QString& path) {
  Emit(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
       QStringLiteral("SessionRemoved"), {id, QVariant::fromValue(QDBusObjectPath(path))});
}

QDBusObjectPath FakeLogind::GetSessionByPID(uint) {
  if (!answer_by_pid) {
    // After sendErrorReply the slot's return value is discarded, and the caller gets this error.
    sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                   QStringLiteral("PID does not belong to any known session"));
    return {};
  }
  return QDBusObjectPath(kSessionPath);
}

QDBusObjectPath FakeLogind::GetSession(const QString& id) {
  // With session_id "2", GetSession("2") and GetSession("auto") give kSessionPath, while
  // GetSession("3") gives NoSuchSession, as does "auto" once answer_auto is false.
  if (id != session_id && !(answer_auto && id == QStringLiteral("auto"))) {
    sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), QStringLiteral("No session"));
    return {};
  }
  return QDBusObjectPath(kSessionPath);
}

}  // namespace tolvan::testing
