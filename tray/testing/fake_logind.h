// FakeLogind: logind's manager on a private bus (PrivateBus), as much of it as the tray
// uses: GetSessionByPID and GetSession answer one session path (or fail, as the test
// says), and the test sends the session's signals from logind's own bus name.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantList>

namespace tolvan::testing {

class FakeLogind : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_32";

  explicit FakeLogind(const QString& address);
  ~FakeLogind() override;
  bool registered() const { return registered_; }

  bool answer_by_pid = true;   // false: GetSessionByPID fails as for a process outside sessions
  QString session_id = QStringLiteral("2");  // the one session GetSession knows
  bool answer_auto = true;  // false: GetSession("auto") fails as for a user without a session

  // Sends signal `name` of `interface` on `path` from logind's bus name.
  void Emit(const QString& path, const QString& interface, const QString& name,
            const QVariantList& arguments = {});
  void EmitSession(const QString& name) {
    Emit(kSessionPath, QStringLiteral("org.freedesktop.login1.Session"), name);
  }
  void EmitActive(bool active);
  void EmitRemoved(const QString& id, const QString& path);

 public slots:
  QDBusObjectPath GetSessionByPID(uint pid);
  QDBusObjectPath GetSession(const QString& id);

 private:
  QString name_;
  QDBusConnection bus_;
  bool registered_ = false;
};

}  // namespace tolvan::testing
