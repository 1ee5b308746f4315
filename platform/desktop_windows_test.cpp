// The desktop's client windows on a private Xvfb screen: a window of this process named in
// the root window's _NET_CLIENT_LIST (set here as a window manager would) is listed with
// its pid and its UTF-8 title; WAYLAND_DISPLAY marks the list as Xwayland's; no display,
// or one that cannot be reached, gives no windows.
#include "platform/desktop_windows.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace tolvan::platform {
namespace {

// Sets or clears an environment variable for the life of the holder.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = std::string(old);
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class XvfbScreen {
 public:
  XvfbScreen() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      std::string fd = std::to_string(fds[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes the number and then a line end, and ends itself if that second
    // write fails: the pipe stays open until the server is stopped.
    reader_ = fds[0];
    std::string number;
    char c;
    while (read(reader_, &c, 1) == 1 && c != '\n') number += c;
    if (!number.empty()) display_ = ":" + number;
  }
  ~XvfbScreen() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_ >= 0) close(reader_);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  int reader_ = -1;
  std::string display_;
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

TEST(DesktopWindows, ListsTheClientListWithPidsAndTitles) {
  XvfbScreen screen;
  if (screen.display().empty()) GTEST_SKIP() << "needs Xvfb (scripts/setup installs it)";
  xcb_connection_t* c = xcb_connect(screen.display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0) << screen.display();
  xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t titled = xcb_generate_id(c);
  xcb_window_t untitled = xcb_generate_id(c);
  for (xcb_window_t w : {titled, untitled}) {
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, root->root_visual, 0, nullptr);
    uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
  }
  const char title[] = "メモ - テキストエディタ";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, titled, Atom(c, "_NET_WM_NAME"),
                      Atom(c, "UTF8_STRING"), 8, strlen(title), title);
  xcb_window_t clients[] = {titled, untitled};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, root->root, Atom(c, "_NET_CLIENT_LIST"),
                      XCB_ATOM_WINDOW, 32, 2, clients);
  xcb_flush(c);
  // A round trip: every request above has reached the server.
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  {
    ScopedEnv display("DISPLAY", screen.display().c_str());
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    std::unique_ptr<DesktopWindows> windows = OpenDesktopWindows();
    EXPECT_EQ(windows->Source(), WindowListSource::kX11);
    std::vector<WindowInfo> listed = windows->List();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].pid, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(listed[0].title, title);
  }
  {
    ScopedEnv display("DISPLAY", screen.display().c_str());
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_EQ(OpenDesktopWindows()->Source(), WindowListSource::kXwayland);
  }
  xcb_disconnect(c);
}

TEST(DesktopWindows, NoDisplayGivesNoWindows) {
  for (const char* display : {static_cast<const char*>(nullptr), "", ":987654"}) {
    ScopedEnv env("DISPLAY", display);
    std::unique_ptr<DesktopWindows> windows = OpenDesktopWindows();
    EXPECT_EQ(windows->Source(), WindowListSource::kNone);
    EXPECT_TRUE(windows->List().empty());
  }
}

}  // namespace
}  // namespace tolvan::platform
