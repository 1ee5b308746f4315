// The installer's reach into the desktop sessions: the autostart entry below a scratch
// root, the quit request to trays listening in users' folders (only a folder and socket
// that belong to that user), and ending the processes of one program file.
#include "editor/installer/desktop_sessions.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/scratch_folder_testing.h"
#include "tray/app/tray_texts.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

class QuietPrompt : public InstallerPrompt {
 public:
  void ShowWarning(std::string_view, std::string_view) override {}
  bool AskYesNo(std::string_view, std::string_view) override { return false; }
  void Note(std::string_view text) override { notes.emplace_back(text); }
  std::vector<std::string> notes;
};

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DesktopSessions, AutostartEntryBelowTheRootRunsTheInstalledTray) {
  test_support::ScratchFolder scratch("tolvan-sessions");
  QuietPrompt prompt;
  DesktopSessions sessions(scratch.Path(), "/opt/Orvantis/Tolvan/", scratch.Path() + "/run/user", &prompt);
  std::string path = scratch.Path() + "/etc/xdg/autostart/TolvanTray.desktop";
  EXPECT_EQ(sessions.AutostartPath(), path);
  ASSERT_EQ(sessions.AddTrayAutostart(), 0);
  std::string text = Read(path);
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("\nExec=\"/opt/Orvantis/Tolvan/TolvanTray\"\n"), std::string::npos) << text;
  struct stat facts;
  ASSERT_EQ(stat(path.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0644u);
  EXPECT_EQ(sessions.RemoveTrayAutostart(), 0);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(sessions.RemoveTrayAutostart(), 0) << "an entry that is not there counts as removed";
}

// A tray's instance socket (or with `editor` the editor's quit socket): a listening stream
// socket owned by `uid` in `folder`.
int ListenAs(const std::string& folder, uid_t uid, bool editor = false) {
  std::string path = folder + std::string(editor ? tray::kQuitMessageName : tray::kHideWindowTitle);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  // A peer sees the credentials the listener had at listen(): the user's, as a real tray's.
  bool listening = seteuid(uid) == 0 && listen(fd, 4) == 0;
  if (seteuid(0) != 0 || !listening) {
    close(fd);
    return -1;
  }
  chown(path.c_str(), uid, uid);
  return fd;
}

// What the tray at `fd` received, "" when nobody connected.
std::string Received(int fd) {
  timeval wait{0, 200000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  int client = accept(fd, nullptr, nullptr);
  if (client < 0) return "";
  char buffer[16] = {};
  ssize_t got = recv(client, buffer, sizeof(buffer) - 1, 0);
  close(client);
  return got > 0 ? std::string(buffer, got) : "";
}

TEST(DesktopSessions, QuitGoesOnlyToTraysAndEditorsInTheirOwnUsersPrivateFolders) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the fixture folders belong to other users";
  // A short folder: the tray's socket name is long, and a socket path has at most 107 bytes.
  test_support::ScratchFolder scratch("tq");
  std::string users = scratch.Path() + "/u/";
  struct Folder {
    std::string name;
    uid_t owner;
    unsigned mode;
    bool told;
  };
  const Folder folders[] = {
      {"4242", 4242, 0700, true},
      {"4243", 4242, 0700, false},   // a folder of another user than its name says
      {"4244", 4244, 0755, false},   // open to others: anyone could have put the socket there
  };
  std::vector<int> sockets;
  std::vector<int> editors;
  for (const Folder& f : folders) {
    std::string folder = users + f.name + "/";
    fs::create_directories(folder);
    sockets.push_back(ListenAs(folder, f.owner));
    ASSERT_GE(sockets.back(), 0);
    editors.push_back(ListenAs(folder, f.owner, true));
    ASSERT_GE(editors.back(), 0);
    chown(folder.c_str(), f.owner, f.owner);
    chmod(folder.c_str(), f.mode);
  }
  // A link in place of a user's folder is never followed, even to a folder of that user.
  std::string elsewhere = scratch.Path() + "/elsewhere/";
  fs::create_directories(elsewhere);
  int linked = ListenAs(elsewhere, 4245);
  ASSERT_GE(linked, 0);
  chown(elsewhere.c_str(), 4245, 4245);
  chmod(elsewhere.c_str(), 0700);
  fs::create_directory_symlink(elsewhere, users + "4245");
  // The user's socket with another account's program behind it (root here), as after the
  // user swapped it for a link between the look and the connect: not told.
  std::string swapped = users + "4247/";
  fs::create_directories(swapped);
  int foreign = ListenAs(swapped, 0);
  ASSERT_GE(foreign, 0);
  chown((swapped + std::string(tray::kHideWindowTitle)).c_str(), 4247, 4247);
  chown(swapped.c_str(), 4247, 4247);
  chmod(swapped.c_str(), 0700);
  QuietPrompt prompt;
  DesktopSessions sessions(scratch.Path(), "/opt/Orvantis/Tolvan/", users, &prompt);
  sessions.TellTraysToEnd();
  for (size_t i = 0; i < std::size(folders); ++i) {
    EXPECT_EQ(Received(sockets[i]), folders[i].told ? "quit\n" : "") << folders[i].name;
    EXPECT_EQ(Received(sockets[i]), "") << folders[i].name << ": told once";
    EXPECT_EQ(Received(editors[i]), folders[i].told ? "quit\n" : "") << folders[i].name << ": editor";
    close(sockets[i]);
    close(editors[i]);
  }
  EXPECT_EQ(Received(linked), "") << "the linked folder";
  close(linked);
  EXPECT_EQ(Received(foreign), "") << "another account's program behind the user's socket";
  close(foreign);
}

TEST(DesktopSessions, EndsTheProcessesOfOneProgramFileOnly) {
  test_support::ScratchFolder scratch("tolvan-sessions");
  std::string program = scratch.Path() + "/TolvanTray";
  fs::copy_file("/bin/sleep", program);
  chmod(program.c_str(), 0755);
  auto start = [](const std::string& file) {
    pid_t pid = fork();
    if (pid == 0) {
      execl(file.c_str(), file.c_str(), "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  };
  pid_t ours = start(program);
  pid_t other = start("/bin/sleep");
  // Until the child has exec'd, its program is this test's.
  for (int i = 0; i < 100; ++i) {
    char link[256] = {};
    std::string proc = "/proc/" + std::to_string(ours) + "/exe";
    if (readlink(proc.c_str(), link, sizeof(link) - 1) > 0 && program == link) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  QuietPrompt prompt;
  DesktopSessions sessions(scratch.Path(), "/opt/Orvantis/Tolvan/", scratch.Path(), &prompt);
  sessions.EndProcesses(program);
  int status = 0;
  ASSERT_EQ(waitpid(ours, &status, 0), ours);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(waitpid(other, &status, WNOHANG), 0) << "another program's process runs on";
  kill(other, SIGKILL);
  waitpid(other, &status, 0);
}

}  // namespace
}  // namespace tolvan
