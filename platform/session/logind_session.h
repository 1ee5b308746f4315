// LogindSession: the session notifications of the desktop session this program (the tray,
// the editor) runs in, from logind over D-Bus. It finds the session (by this process, else
// by $XDG_SESSION_ID, else logind's "auto") without blocking the program, then reports each
// change as the session event number the programs act on:
//   lock 7 and unlock 8 (the session's Lock and Unlock signals);
//   console disconnect 2 and connect 1 (the session turning inactive or active again, as
//     when another user's session takes the seat and gives it back);
//   logoff 6 (the session closing, or logind removing it), once.
// Signals count only when they come from logind's own bus name, which only logind may own.
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "platform/session/session_events.h"

namespace tolvan::platform {

class LogindSession : public QObject {
  Q_OBJECT

 public:
  explicit LogindSession(QObject* parent = nullptr);

  // Starts watching on `bus` (the system bus in the program, a private bus in tests).
  // Nothing happens when logind is not there.
  void Watch(const QDBusConnection& bus);
  // The session's object path once it is found; empty before.
  const QString& session_path() const { return session_path_; }

 signals:
  void SessionEvent(int event);
  // The session was found and its signals are watched.
  void Watching(const QString& session_path);

 private slots:
  void OnLock();
  void OnUnlock();
  void OnSessionRemoved(const QString& id, const QDBusObjectPath& path);
  void OnPropertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

 private:
  void Ask(int step);
  void Follow(const QString& path);
  void LogOff();

  QDBusConnection bus_;
  QString session_path_;
  bool active_ = true;
  bool logged_off_ = false;
};

}  // namespace tolvan::platform
