// The supervisor that runs the service: systemd when there is one, else whoever started the
// program. The service tells it when it is ready and when it stops, asks whether the
// machine is shutting down (a stop is then always accepted), and can tell systemd to refuse
// manual stops while unload protection is on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvan::platform {

// True when systemd is the machine's init (/run/systemd/system exists).
bool SystemdRunning();

// Sends a notification ("READY=1", "STOPPING=1", "STATUS=...") to $NOTIFY_SOCKET; nothing
// when the service was not started by systemd. 0, or -1 when the send failed.
int NotifySupervisor(std::string_view state);

// True while the machine is going down (systemd reports "stopping", or the SysV run level
// is 0 or 6).
bool ShutdownInProgress();

// Runs `argv[0]` with the arguments and waits; its exit status, -1 when it could not run.
// Output goes to this process's standard output and error.
int RunCommand(const std::vector<std::string>& argv);

}  // namespace tolvan::platform
