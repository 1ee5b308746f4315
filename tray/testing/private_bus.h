// PrivateBus: a D-Bus message bus of a test's own (dbus-daemon with the session bus's
// configuration), so that tests play logind or the desktop shell without touching the
// machine's buses. The daemon is ended (by its own pid) when the holder goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace tolvan::testing {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // The bus's address; empty when dbus-daemon could not be started (not installed).
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace tolvan::testing
