// TolvanRuleEditor: the policy editor, and the installer of the whole system. Started with
// "/Install" or "/Uninstall" it installs or removes Tolvan and ends, without a window;
// otherwise it is the settings editor of this desktop session (one per session). The
// editor never runs as root: it is a desktop program, and whether a person may change the
// settings is the service's decision when it saves.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/program_version.h"
#include "editor/builder/dialog/progress_dialog.h"
#include "editor/installer/installer_switch.h"
#include "editor/shell/editor_app.h"
#include "editor/shell/shell_texts.h"
#include "platform/folders.h"

namespace {

constexpr char kUsage[] =
    "Usage: TolvanRuleEditor [/Install | /Uninstall | --version | --help]\n"
    "The policy editor of Tolvan: protection rules from templates, the exclusion list and the\n"
    "black list, unload protection, and the event log. One runs per desktop session; a\n"
    "second start brings the first window to the front. Changes are saved through the\n"
    "protection service, which decides who may make them.\n"
    "  /Install     install Tolvan (as root)\n"
    "  /Uninstall   remove Tolvan (as root)\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so they work without a display.
  if (tolvan::PrintVersionIfAsked(argc, argv, "TolvanRuleEditor")) return 0;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The installer's switches run here, before any QApplication exists, so that they work
  // without a display.
  if (std::optional<int> code = tolvan::RunInstallerSwitch(tolvan::JoinArguments(argc, argv))) {
    return *code;
  }

  if (geteuid() == 0) {
    std::fputs(tolvan::shell::kRootRefusedText.data(), stderr);
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QString::fromUtf8(tolvan::shell::kOrganizationName.data()));
  QApplication::setApplicationName(QString::fromUtf8(tolvan::shell::kApplicationName.data()));
  // Rules built from templates show their progress in a dialog from here on (the
  // installer's switches above, without a display, keep the terminal progress).
  tolvan::builder::UseProgressDialogs();
  tolvan::shell::CSelvadinPolicyEditorApp editor(tolvan::platform::ProgramFolder());
  return editor.Run();
}
