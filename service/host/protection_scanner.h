// ProtectionScanner: what the service host needs of the scanner. The scanner opens (or, when
// open, closes and re-opens) with the current setting and tells the user interfaces
// "ServiceStart" or "ServiceRestart"; closing tells them "ServiceStop". Its unload
// protection decides whether the service may be stopped.
#pragma once

#include <functional>
#include <string>

namespace tolvan {

class CUIBroadcastAccess;

class ProtectionScanner {
 public:
  // 0, or -1 with *error set to the reason (the scanner is then not running).
  virtual int Open(CUIBroadcastAccess* broadcast, std::string* error) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // The unload protection of the last successful start.
  virtual bool UnloadProtect() const = 0;
  // `handler` runs when the scanner has stopped by itself (false: it lost its link to the
  // filter and could not start again) and when it runs again by itself (true: it got its
  // link back). It may run on any thread.
  virtual void SetSelfRestartHandler(std::function<void(bool running)> handler) {
    (void)handler;
  }
  virtual ~ProtectionScanner() = default;
};

}  // namespace tolvan
