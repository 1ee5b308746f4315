/*
 * Lists the top-level windows of the X display named by DISPLAY, with their process id and title.
 * OpenDesktopWindows loads libxcb with dlopen, resolves its calls into XcbCalls and connects, then
 * hands the library and the connection to X11Windows, which owns both. When DISPLAY is empty or
 * any step fails, it returns NoWindows, whose list is always empty. X11Windows interns its atoms
 * once at construction and reads the properties again on each List call.
 */
#include "platform/desktop_windows.h"

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace tolvan::platform {

namespace {

// The few libxcb calls the list needs, resolved from the library at run time.
struct XcbCalls {
  decltype(&xcb_connect) connect = nullptr;
  decltype(&xcb_connection_has_error) has_error = nullptr;
  decltype(&xcb_disconnect) disconnect = nullptr;
  decltype(&xcb_get_setup) get_setup = nullptr;
  decltype(&xcb_setup_roots_iterator) roots = nullptr;
  decltype(&xcb_intern_atom) intern_atom = nullptr;
  decltype(&xcb_intern_atom_reply) intern_atom_reply = nullptr;
  decltype(&xcb_get_property) get_property = nullptr;
  decltype(&xcb_get_property_reply) get_property_reply = nullptr;
  decltype(&xcb_get_property_value) value = nullptr;
  decltype(&xcb_get_property_value_length) value_length = nullptr;

  // The && chain stops at the first symbol not found and returns false; the caller then closes the
  // library and does not keep the partly filled XcbCalls.
  bool Load(void* library) {
    auto find = [library](auto& call, const char* name) {
      call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
      return call != nullptr;
    };
    return find(connect, "xcb_connect") && find(has_error, "xcb_connection_has_error") &&
           find(disconnect, "xcb_disconnect") && find(get_setup, "xcb_get_setup") &&
           find(roots, "xcb_setup_roots_iterator") && find(intern_atom, "xcb_intern_atom") &&
           find(intern_atom_reply, "xcb_intern_atom_reply") &&
           find(get_property, "xcb_get_property") &&
           find(get_property_reply, "xcb_get_property_reply") &&
           find(value, "xcb_get_property_value") &&
           find(value_length, "xcb_get_property_value_length");
  }
};

// The longest property read: a title or a client list longer than this is cut.
constexpr uint32_t kMaxPropertyWords = 64 * 1024;

class NoWindows : public DesktopWindows {
 public:
  WindowListSource Source() const override { return WindowListSource::kNone; }
  std::vector<WindowInfo> List() override { return {}; }
};

class X11Windows : public DesktopWindows {
 public:
  X11Windows(void* library, const XcbCalls& calls, xcb_connection_t* connection, bool xwayland)
      : library_(library), xcb_(calls), connection_(connection), xwayland_(xwayland) {
    const xcb_setup_t* setup = xcb_.get_setup(connection_);
    // Takes the root window of the first screen the setup lists.
    root_ = xcb_.roots(setup).data->root;
    // Atoms are interned with only_if_exists set, so on a server where no client has created the
    // atom the reply is XCB_ATOM_NONE. List and Property then return nothing for that atom instead
    // of creating it.
    client_list_ = Atom("_NET_CLIENT_LIST");
    wm_pid_ = Atom("_NET_WM_PID");
    wm_name_ = Atom("_NET_WM_NAME");
  }
  // Disconnects before dlclose, since xcb_disconnect is code inside the library being unloaded.
  ~X11Windows() override {
    xcb_.disconnect(connection_);
    dlclose(library_);
  }

  WindowListSource Source() const override {
    return xwayland_ ? WindowListSource::kXwayland : WindowListSource::kX11;
  }

  std::vector<WindowInfo> List() override {
    std::vector<WindowInfo> windows;
    // A connection that has broken since opening gives an empty list and no further requests.
    if (xcb_.has_error(connection_) != 0 || client_list_ == XCB_ATOM_NONE) return windows;
    std::string clients = Property(root_, client_list_, XCB_ATOM_WINDOW);
    // _NET_CLIENT_LIST is an array of window ids, read with memcpy because the string's bytes
    // carry no alignment for xcb_window_t. Leftover bytes short of a whole id are ignored.
    size_t count = clients.size() / sizeof(xcb_window_t);
    for (size_t i = 0; i < count; ++i) {
      xcb_window_t window;
      std::memcpy(&window, clients.data() + i * sizeof(window), sizeof(window));
      std::string pid = Property(window, wm_pid_, XCB_ATOM_CARDINAL);
      // Windows without a 32-bit _NET_WM_PID are skipped, as are those with no title in either
      // property.
      if (pid.size() < sizeof(uint32_t)) continue;
      WindowInfo info;
      std::memcpy(&info.pid, pid.data(), sizeof(info.pid));
      info.title = Property(window, wm_name_, XCB_ATOM_ANY);
      // Falls back to the older WM_NAME when _NET_WM_NAME is absent or empty.
      if (info.title.empty()) info.title = Property(window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
      if (!info.title.empty()) windows.push_back(std::move(info));
    }
    return windows;
  }

 private:
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_cookie_t cookie =
        xcb_.intern_atom(connection_, 1, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_.intern_atom_reply(connection_, cookie, nullptr);
    // A failed request gives XCB_ATOM_NONE, which Property treats as no property.
    if (reply == nullptr) return XCB_ATOM_NONE;
    xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
  }

  std::string Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    if (property == XCB_ATOM_NONE) return {};
    xcb_get_property_cookie_t cookie =
        xcb_.get_property(connection_, 0, window, property, type, 0, kMaxPropertyWords);
    xcb_get_property_reply_t* reply = xcb_.get_property_reply(connection_, cookie, nullptr);
    if (reply == nullptr) return {};
    std::string value;
    int length = xcb_.value_length(reply);
    if (length > 0) value.assign(static_cast<const char*>(xcb_.value(reply)), length);
    std::free(reply);
    return value;
  }

  void* library_;
  XcbCalls xcb_;
  xcb_connection_t* connection_;
  bool xwayland_;
  xcb_window_t root_ = 0;
  xcb_atom_t client_list_ = XCB_ATOM_NONE;
  xcb_atom_t wm_pid_ = XCB_ATOM_NONE;
  xcb_atom_t wm_name_ = XCB_ATOM_NONE;
};

}  // namespace

std::unique_ptr<DesktopWindows> OpenDesktopWindows() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return std::make_unique<NoWindows>();
  void* library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::make_unique<NoWindows>();
  XcbCalls calls;
  if (!calls.Load(library)) {
    dlclose(library);
    return std::make_unique<NoWindows>();
  }
  xcb_connection_t* connection = calls.connect(display, nullptr);
  if (connection == nullptr || calls.has_error(connection) != 0) {
    if (connection != nullptr) calls.disconnect(connection);
    dlclose(library);
    return std::make_unique<NoWindows>();
  }
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A non-empty WAYLAND_DISPLAY alongside DISPLAY means an X server under Wayland, which Source
  // reports as kXwayland.
  bool xwayland = wayland != nullptr && *wayland != '\0';
  return std::make_unique<X11Windows>(library, calls, connection, xwayland);
}

}  // namespace tolvan::platform
