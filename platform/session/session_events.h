// The numbers of the desktop session's events, as the session watcher reports them and the
// tray and the editor act on them (a console or remote connect or disconnect, a log-on or
// log-off, a lock or an unlock of the session).
#pragma once

namespace tolvan::platform {

enum SessionEventNumber : int {
  kSessionConsoleConnect = 1,
  kSessionConsoleDisconnect = 2,
  kSessionRemoteConnect = 3,
  kSessionRemoteDisconnect = 4,
  kSessionLogon = 5,
  kSessionLogoff = 6,
  kSessionLock = 7,
  kSessionUnlock = 8,
};

}  // namespace tolvan::platform
