// RunInstallerSwitch: the installer's one entry point, with the real machine behind the
// sequences. Where it works is taken from the environment, so that the package's
// maintainer scripts and an image build can use it too:
//   TOLVAN_INSTALL_ROOT, else DPKG_ROOT: the root folder to install below (default "/");
//   TOLVAN_DATA_DIR / TOLVAN_RUNTIME_DIR: the settings' and the sockets' folders;
//   DPKG_MAINTSCRIPT_NAME or DEBIAN_FRONTEND=noninteractive, or no terminal: no questions,
//   the preset answers (keep earlier rules, stop protection, keep settings and log), and a
//   machine without systemd gets its units for the next boot instead of a failed start.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/installer/desktop_sessions.h"
#include "editor/installer/installer.h"
#include "editor/installer/installer_switch.h"
#include "editor/installer/installer_texts.h"
#include "editor/installer/systemd_units.h"
#include "editor/installer/template_rule_builder.h"
#include "editor/installer/terminal_prompt.h"
#include "editor/settings/setting_manager.h"
#include "platform/folders.h"
#include "tray/client/service_manager.h"

namespace tolvan {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The setting manager's messages, on the terminal. A settings file that cannot be read is
// never replaced without a person saying so.
class TerminalSettingView : public SettingManagerView {
 public:
  explicit TerminalSettingView(InstallerPrompt* prompt) : prompt_(prompt) {}
  void ShowError(std::string_view title, std::string_view text) override {
    prompt_->ShowWarning(title, text);
  }
  bool ConfirmReplaceUnreadFile(std::string_view text) override {
    prompt_->ShowWarning("", text);
    return false;
  }
  void Repaint() override {}

 private:
  InstallerPrompt* prompt_;
};

}  // namespace

std::optional<int> RunInstallerSwitch(std::string_view command_line) {
  InstallerSwitch choice = ParseInstallerSwitch(command_line);
  if (choice == InstallerSwitch::kNone) return std::nullopt;
  if (geteuid() != 0) {
    std::fprintf(stderr, "%s\n", std::string(kTextNeedsRoot).c_str());
    return 1;
  }
  std::string root = Env("TOLVAN_INSTALL_ROOT");
  if (root.empty()) root = Env("DPKG_ROOT");
  root = platform::WithTrailingSlash(root.empty() ? "/" : root);
  const bool packaged = !Env("DPKG_MAINTSCRIPT_NAME").empty();
  const bool interactive =
      !packaged && Env("DEBIAN_FRONTEND") != "noninteractive" && isatty(STDIN_FILENO);
  const std::string installed = root + std::string(kInstalledProgramFolder).substr(1);
  const std::string setting_folder = !Env(platform::kDataRootEnv).empty()
                                         ? platform::SettingFolder()
                                         : root + "var/lib/Orvantis/Tolvan/";
  const std::string service_runtime =
      !Env(platform::kRuntimeDirEnv).empty() || root == "/" ? platform::RuntimeFolder()
                                                             : root + "run/Orvantis/Tolvan/";

  TerminalPrompt prompt(interactive, NonInteractiveAnswers(), stdin, stderr);
  CServiceManager service(service_runtime);
  TerminalSettingView view(&prompt);
  CSettingManager settings(&view, setting_folder);
  SystemdUnits units(DefaultUnitPlaces(root), std::string(platform::kDefaultRuntimeDir),
                     packaged || root != "/", &prompt);
  DesktopSessions sessions(root, std::string(kInstalledProgramFolder), root + "run/user/", &prompt);
  TemplateRuleBuilder builder(platform::ProgramFolder(), setting_folder, &prompt);

  InstallerParts parts;
  parts.service = &service;
  parts.settings = &settings;
  parts.units = &units;
  parts.prompt = &prompt;
  parts.sessions = &sessions;
  parts.builder = &builder;
  parts.program_folder = installed;
  parts.setting_folder = setting_folder;
  CInstaller installer(std::move(parts));
  int code = choice == InstallerSwitch::kInstall ? installer.Install() : installer.Uninstall(false);
  service.Disconnect();
  return code;
}

}  // namespace tolvan
