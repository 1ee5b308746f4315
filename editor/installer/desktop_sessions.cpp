#include "editor/installer/desktop_sessions.h"

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/local_socket.h"
#include "platform/running_processes.h"
#include "tray/app/tray_texts.h"

namespace tolvan {

namespace {

// Sends the quit request to the program of `uid` listening at `path` (a stream socket, as
// the tray's and the editor's). The socket sits in that user's own folder, where the user
// may swap it for a link between our look and the connect: the request goes out only when
// the program on the other end runs as that user.
bool SendQuit(const std::string& path, uid_t uid) {
  sockaddr_un address{};
  if (path.size() >= sizeof(address.sun_path)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  platform::PeerCredentials peer;
  const std::string_view line = tray::kQuitLine;
  bool sent = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
              platform::GetPeerCredentials(fd, &peer) == 0 && peer.uid == uid &&
              send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  close(fd);
  return sent;
}

// A session folder of `uid`: a real folder (not a link) that belongs to that user and that
// nobody else may enter. Anything else could be another user's trap.
bool UsersPrivateFolder(std::string folder, uid_t uid) {
  // Without the trailing '/', which would make lstat follow a link.
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat facts;
  return lstat(folder.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode) && facts.st_uid == uid &&
         (facts.st_mode & 077) == 0;
}

bool IsSocketOf(const std::string& path, uid_t uid) {
  struct stat facts;
  return lstat(path.c_str(), &facts) == 0 && S_ISSOCK(facts.st_mode) && facts.st_uid == uid;
}

bool AllDigits(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

}  // namespace

std::string TrayAutostartText(const std::string& program_folder) {
  // The same entry as tray/app/program/TolvanTray.desktop.in, which a plain cmake install
  // writes below its prefix.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tolvan\n"
         "Name[ja]=Tolvan\n"
         "Comment=Tolvan tray monitor: protection state and access questions\n"
         "Comment[ja]=Tolvan の保護状態とアクセス確認\n"
         "Exec=\"" + program_folder + "TolvanTray\"\n"
         "Icon=security-high\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

DesktopSessions::DesktopSessions(std::string root, std::string program_folder,
                                 std::string user_runtime_root, InstallerPrompt* prompt)
    : root_(platform::WithTrailingSlash(std::move(root))),
      program_folder_(std::move(program_folder)),
      user_runtime_root_(platform::WithTrailingSlash(std::move(user_runtime_root))),
      prompt_(prompt) {}

std::string DesktopSessions::AutostartPath() const {
  return root_ + "etc/xdg/autostart/TolvanTray.desktop";
}

int DesktopSessions::AddTrayAutostart() {
  std::string path = AutostartPath();
  std::string error;
  if (platform::EnsureFolder(path.substr(0, path.rfind('/') + 1), 0755, &error) != 0 ||
      platform::WriteFileAtomically(path, TrayAutostartText(program_folder_), &error) != 0) {
    prompt_->Note(error);
    return -1;
  }
  chmod(path.c_str(), 0644);
  prompt_->Note("wrote " + path);
  return 0;
}

int DesktopSessions::RemoveTrayAutostart() {
  std::string path = AutostartPath();
  if (unlink(path.c_str()) == 0) {
    prompt_->Note("removed " + path);
    return 0;
  }
  return errno == ENOENT ? 0 : -1;
}

void DesktopSessions::TellTraysToEnd() {
  // The tray takes its quit request on its instance socket (its hidden window's title);
  // the editor's window closes on the socket of the registered quit message.
  const std::string names[] = {std::string(tray::kHideWindowTitle),
                               std::string(tray::kQuitMessageName)};
  int told = 0;
  auto tell = [&](const std::string& folder, uid_t uid) {
    if (!UsersPrivateFolder(folder, uid)) return;
    for (const std::string& name : names) {
      std::string path = folder + name;
      if (IsSocketOf(path, uid) && SendQuit(path, uid)) ++told;
    }
  };
  // Every folder in `parent` named `prefix` + a user's number is that user's.
  auto tell_each = [&](const std::string& parent, const std::string& prefix) {
    DIR* folders = opendir(parent.c_str());
    if (folders == nullptr) return;
    while (dirent* entry = readdir(folders)) {
      std::string name = entry->d_name;
      if (name.compare(0, prefix.size(), prefix) != 0 || !AllDigits(name.c_str() + prefix.size())) continue;
      tell(parent + name + "/", static_cast<uid_t>(std::strtoul(name.c_str() + prefix.size(), nullptr, 10)));
    }
    closedir(folders);
  };
  tell_each(user_runtime_root_, "");
  // The tray's folder when its session has no runtime folder.
  tell_each(root_ + "tmp/", "tolvan-tray-");
  prompt_->Note("asked " + std::to_string(told) + " tray(s) and editor window(s) to end");
}

void DesktopSessions::EndProcesses(const std::string& program) {
  const pid_t self = getpid();
  for (const platform::ProcessProgram& running : platform::ListProcessPrograms()) {
    const pid_t pid = static_cast<pid_t>(running.pid);
    if (pid == self) continue;
    // Paths on this platform are compared exactly: two names differing in case are two
    // programs. A program file replaced or removed since the process started reads
    // "(deleted)".
    if (running.program_path != program && running.program_path != program + " (deleted)") continue;
    if (kill(pid, SIGTERM) == 0) prompt_->Note("ended " + program + " (" + std::to_string(pid) + ")");
  }
}

}  // namespace tolvan
