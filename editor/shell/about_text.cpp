/*
 * Assembles the About report. For each program in kModules it gives a label and a version: the
 * build's single version when a regular file of that name is in the program folder, and the
 * unknown-version text otherwise. Two template sections follow. Each section walks a folder tree
 * and collects Template.xml folders with their modification times and .so files with the version;
 * both lists are sorted and joined with "\r\n".
 */
#include "editor/shell/about_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/program_version.h"
#include "editor/shell/shell_texts.h"

namespace tolvan::shell {

namespace {

namespace fs = std::filesystem;

// A hand-made tree of thousands of folders must not make the box take forever.
constexpr size_t kMaxListed = 500;

struct Module {
  std::string_view label;
  std::string_view file;
};
// Every label after the first begins with "\r\n", so the modules land on separate lines with no
// break after the last one; AboutText then adds its own "\r\n\r\n".
constexpr Module kModules[] = {
    {"デバイスドライバ :\t", "TolvanFilter"},
    {"\r\nシステムサービス :\t", "TolvanService"},
    {"\r\nタスクトレイ :\t", "TolvanTray"},
    {"\r\n設定エディタ :\t", "TolvanRuleEditor"},
};

std::string VersionOf(const std::string& path) {
  struct stat facts {};
  // Any regular file gets the build's version constant. A missing path or a folder gives
  // kUnknownVersion.
  if (stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::string(kUnknownVersion);
  return std::string(kTolvanVersion);
}

std::string TimeText(const std::string& path) {
  struct stat facts {};
  if (stat(path.c_str(), &facts) != 0) return std::string(kUnknownVersion);
  std::tm local {};
  char text[128];
  if (localtime_r(&facts.st_mtime, &local) == nullptr ||
      std::strftime(text, sizeof(text), "%Y/%m/%d %H:%M:%S", &local) == 0) {
    return std::string(kUnknownVersion);
  }
  return text;
}

// Template folders (<category>/<template>/Template.xml) and plug-ins (*.so) below `root`.
std::string TemplateSection(const std::string& root) {
  std::vector<std::string> templates;
  std::vector<std::string> plugins;
  std::error_code error;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // The cap counts both lists together and is checked before each entry.
    if (templates.size() + plugins.size() >= kMaxListed) break;
    // A Template.xml under <category>/<template>/ sits at depth 2. Deeper entries are skipped, and
    // from depth 4 down folders are not entered.
    if (it.depth() > 3) {
      it.disable_recursion_pending();
      continue;
    }
    const fs::path& path = it->path();
    std::error_code ignored;
    // An error while checking the type counts as "not a file".
    if (!it->is_regular_file(ignored)) continue;
    std::string relative = path.lexically_relative(root).generic_string();
    if (path.filename() == "Template.xml") {
      // The folder is named relative to root. For example, office/writer/Template.xml gives
      // "office/writer\tLastUpdate :\t" followed by the time.
      templates.push_back(fs::path(relative).parent_path().generic_string() + "\tLastUpdate :\t" +
                          TimeText(path.string()));
    } else if (path.extension() == ".so") {
      plugins.push_back(relative + " :\t" + VersionOf(path.string()));
    }
  }
  // Sorting makes the order independent of the directory iteration order.
  std::sort(templates.begin(), templates.end());
  std::sort(plugins.begin(), plugins.end());
  std::string text;
  for (const std::string& line : templates) text += line + "\r\n";
  for (const std::string& line : plugins) text += line + "\r\n";
  return text;
}

}  // namespace

std::string AboutText(const std::string& program_folder) {
  std::string text = "[実行モジュール]\r\n";
  for (const Module& module : kModules) {
    text += std::string(module.label) + VersionOf(program_folder + std::string(module.file));
  }
  text += "\r\n\r\n[データ保護テンプレート]\r\n";
  // Names are appended directly, which is why program_folder has to end with '/'.
  text += TemplateSection(program_folder + "Template/LeakGuard");
  text += "\r\n[システム保護テンプレート]\r\n";
  text += TemplateSection(program_folder + "Template/SystemGuard");
  return text;
}

}  // namespace tolvan::shell
