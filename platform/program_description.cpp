/*
 * Answers what a desktop says about a program file, and gives a target's size and time.
 * DescribeProgram first requires an absolute path to a regular file. It then scans .desktop
 * entries folder by folder for one whose Exec program resolves to the same real file. Only when
 * none matches does it ask dpkg-query which package owns the path, or failing that its canonical
 * path, and read that package's summary and maintainer. ProgramIconName runs the same entry scan
 * for the Icon alone.
 */
#include "platform/program_description.h"

#include "platform/bounded_file_read.h"
#include "platform/desktop_associations.h"
#include "platform/desktop_entry.h"
#include "platform/program_files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

extern char** environ;

namespace tolvan::platform {
namespace {

// When realpath fails, for example on a missing file, the path comes back unchanged, so later
// comparisons fall back to its literal text.
std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

// The user's folder comes first and the system folders follow in list order, so the first-match
// scan lets a user's entry win over a system one. With XDG_DATA_HOME unset and HOME=/home/u, the
// list is /home/u/.local/share/applications, /usr/local/share/applications,
// /usr/share/applications.
std::vector<std::string> ApplicationFolders() {
  std::vector<std::string> folders;
  const char* data_home = getenv("XDG_DATA_HOME");
  const char* home = getenv("HOME");
  if (data_home && *data_home) {
    folders.push_back(std::string(data_home) + "/applications");
  } else if (home && *home) {
    folders.push_back(std::string(home) + "/.local/share/applications");
  }
  const char* dirs = getenv("XDG_DATA_DIRS");
  for (const std::string& dir : SplitColonList(dirs && *dirs ? dirs : "/usr/local/share:/usr/share")) {
    folders.push_back(dir + "/applications");
  }
  return folders;
}

// The real program file an Exec line runs: its program word (quoting and field codes
// undone), found on PATH when bare. Empty when there is none.
std::string ExecProgram(const DesktopEntry& entry) {
  std::string word = ExecProgramWord(entry.exec);
  if (word.empty()) return "";
  // A word with a '/' must be absolute: RealRegularFile gives empty for a relative one such as
  // bin/x, so such an entry matches nothing.
  if (word.find('/') != std::string::npos) return RealRegularFile(word);
  const char* path = getenv("PATH");
  return FindOnSearchPath(word, path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
}

// Runs `argv` without a shell and returns its standard output (at most 64 KiB).
std::string RunForOutput(const std::vector<std::string>& argv) {
  int out[2];
  // Both ends close on exec, so the child keeps only the dup2'd copy as its stdout. The parent
  // closes its own write end below, so read sees end of file once the child exits.
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // posix_spawnp takes non-const char* arguments, hence the writable copy; it also searches PATH
  // for args[0].
  std::vector<std::string> copy = argv;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  if (rc == 0) {
    char buffer[4096];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof(buffer))) > 0 && text.size() < 65536) {
      text.append(buffer, static_cast<size_t>(got));
    }
    // Reaps the child. A failed spawn leaves no child to wait for and yields empty text.
    waitpid(pid, nullptr, 0);
  }
  close(out[0]);
  return text;
}

bool DescribeFromPackage(const std::string& path, ProgramDescription* out) {
  // dpkg-query takes a pattern: a name with pattern characters could match another
  // package's file, so such names are never asked about, and only an exact line counts.
  if (path.find_first_of("*?[]\\\n") != std::string::npos || path.empty() || path[0] != '/') {
    return false;
  }
  std::stringstream lines(RunForOutput({"dpkg-query", "-S", "--", path}));
  std::string line, package;
  while (std::getline(lines, line)) {
    // Lines look like "package: /path", or "pkg1, pkg2: /path" when several packages share the
    // file; the first named package is taken.
    size_t colon = line.find(": ");
    if (colon == std::string::npos || line.substr(colon + 2) != path) continue;
    // Diversion lines can also end in the path, but they do not name the owning package.
    if (line.rfind("diversion ", 0) == 0) continue;
    package = line.substr(0, colon);
    package = package.substr(0, package.find(','));
    break;
  }
  if (package.empty()) return false;
  // The format prints two lines, the summary and then the maintainer; either may be empty, and the
  // lookup counts as found when one of them is not.
  std::string fields =
      RunForOutput({"dpkg-query", "-W", "-f=${binary:Summary}\n${Maintainer}\n", "--", package});
  std::stringstream values(fields);
  std::getline(values, out->description);
  std::getline(values, out->developer);
  return !out->description.empty() || !out->developer.empty();
}

}  // namespace

bool DescribeFromDesktopEntries(const std::string& program_path,
                                const std::vector<std::string>& folders, ProgramDescription* out) {
  // Compared with the entry's resolved program, so a link to the program and the program itself
  // match the same entry.
  std::string program = Canonical(program_path);
  std::error_code error;
  for (const std::string& folder : folders) {
    std::filesystem::directory_iterator entries(folder, error);
    if (error) continue;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : entries) {
      if (entry.path().extension() == ".desktop") files.push_back(entry.path());
    }
    // directory_iterator order is unspecified; sorting makes the first match within a folder the
    // same on every run, so a-other.desktop is read before b-editor.desktop.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::optional<std::string> text =
          ReadBoundedFile(file.string(), DesktopAssociations::kMaxEntryBytes, true);
      if (!text) continue;
      std::optional<DesktopEntry> entry = ParseDesktopEntry(*text);
      if (!entry) continue;
      std::string runs = ExecProgram(*entry);
      if (runs.empty() || runs != program) continue;
      out->description = entry->name_ja.empty() ? entry->name : entry->name_ja;
      out->developer = entry->comment_ja.empty() ? entry->comment : entry->comment_ja;
      out->icon = entry->icon;
      return true;
    }
  }
  return false;
}

ProgramDescription DescribeProgram(const std::string& program_path,
                                   const std::vector<std::string>& application_folders) {
  ProgramDescription description;
  if (program_path.empty() || program_path[0] != '/') return description;
  struct stat facts;
  // stat follows links, so a link to a regular file passes, while folders, devices and missing
  // files stop here.
  if (stat(program_path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return description;
  if (DescribeFromDesktopEntries(program_path,
                                 application_folders.empty() ? ApplicationFolders() : application_folders,
                                 &description)) {
    return description;
  }
  if (DescribeFromPackage(program_path, &description)) return description;
  std::string canonical = Canonical(program_path);
  // When the given path is not listed, for example a link made outside any package, the canonical
  // path is asked about; its outcome, found or not, is what is returned.
  if (canonical != program_path) DescribeFromPackage(canonical, &description);
  return description;
}

std::string ProgramIconName(const std::string& program_path,
                            const std::vector<std::string>& application_folders) {
  ProgramDescription description;
  if (program_path.empty() || program_path[0] != '/') return {};
  // The boolean result is not needed, since icon stays empty when no entry matches; a missing file
  // simply matches nothing.
  DescribeFromDesktopEntries(program_path,
                             application_folders.empty() ? ApplicationFolders() : application_folders,
                             &description);
  return description.icon;
}

TargetStat StatTarget(const std::string& path) {
  TargetStat target;
  struct statx facts;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &facts) != 0) return target;
  target.found = true;
  target.is_folder = S_ISDIR(facts.stx_mode);
  target.size = static_cast<int64_t>(facts.stx_size);
  target.time = facts.stx_mtime.tv_sec;
  // Creation time counts only when the filesystem reports it and it is later: mtime 1000 with
  // btime 1500 gives 1500.
  if ((facts.stx_mask & STATX_BTIME) && facts.stx_btime.tv_sec > target.time) {
    target.time = facts.stx_btime.tv_sec;
  }
  return target;
}

}  // namespace tolvan::platform
