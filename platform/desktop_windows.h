// The top-level windows of the desktop and their titles, standing in for a walk of the
// top-level windows: the window manager's _NET_CLIENT_LIST on the X11 display named by
// DISPLAY, each window's _NET_WM_PID and its title (_NET_WM_NAME, else WM_NAME). Under
// Wayland only the programs that run through Xwayland are seen; without any X11 display
// the list is empty and says so. libxcb is opened at run time, so programs that never ask
// (the service, the filter) do not depend on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::platform {

struct WindowInfo {
  uint32_t pid = 0;
  std::string title;
};

enum class WindowListSource {
  kX11,        // an X11 desktop: every managed window
  kXwayland,   // a Wayland desktop seen through Xwayland: its X11 programs' windows only
  kNone,       // no X11 display (or no window manager list): no windows
};

class DesktopWindows {
 public:
  virtual ~DesktopWindows() = default;
  virtual WindowListSource Source() const = 0;
  // The titled client windows now; empty when the source is kNone.
  virtual std::vector<WindowInfo> List() = 0;
};

// The desktop of this session (one X11 connection for the object's life).
std::unique_ptr<DesktopWindows> OpenDesktopWindows();

}  // namespace tolvan::platform
