/*
 * Builds the manual's path from the program folder and opens it with the given launcher, returning
 * an empty string on success, or the message to show with the path appended.
 */
#include "editor/shell/manual.h"

#include <sys/stat.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "editor/shell/shell_texts.h"

namespace tolvan::shell {

// The folder is joined without a separator, so it is passed with its trailing slash.
std::string ManualPath(const std::string& program_folder) { return program_folder + std::string(kManualFile); }

std::string OpenManual(const std::string& program_folder,
                       const std::function<bool(const std::string& path)>& launch) {
  std::string path = ManualPath(program_folder);
  struct stat facts {};
  // A missing path or one that is not a regular file, such as a folder, gives the missing text,
  // and the launcher is never called.
  if (stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::string(kManualMissingText) + path;
  if (!launch(path)) return std::string(kManualNotOpenedText) + path;
  return {};
}

bool LaunchWithXdgOpen(const std::string& path) {
  return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(path)});
}

}  // namespace tolvan::shell
