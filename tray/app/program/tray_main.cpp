// TolvanTray: the per-user tray monitor. One per session ("/debug" allows a second one,
// with its hidden window shown); "/quit" sends the registered quit request to the running
// tray and ends. A tray that ends closes the policy editor's window.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "common/program_version.h"

#include "tray/app/session_sockets.h"
#include "tray/app/tray_window.h"
#include "tray/client/service_manager.h"
#include "tray/popup/popup_facts.h"

namespace {

constexpr char kUsage[] =
    "Usage: TolvanTray [/debug | /quit | --version | --help]\n"
    "The per-user tray monitor of Tolvan: shows whether protection runs and asks you when a\n"
    "program the rules do not settle touches a protected file. It starts by itself in every\n"
    "desktop session; one runs per session.\n"
    "  /debug     start one more, with its window shown\n"
    "  /quit      ask the running tray to end (it stays while protection is on)\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so they work without a display.
  if (tolvan::PrintVersionIfAsked(argc, argv, "TolvanTray")) return 0;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  bool debug = argc == 2 && std::strcmp(argv[1], "/debug") == 0;
  bool quit = argc == 2 && std::strcmp(argv[1], "/quit") == 0;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("TolvanTray"));
  QApplication::setOrganizationName(QStringLiteral("Orvantis"));
  QApplication::setQuitOnLastWindowClosed(false);
  if (quit) return tolvan::tray::SendQuitRequest() ? 0 : 1;

  if (tolvan::tray::AnotherInstanceRuns() && !debug) return 0;  // one tray per session

  tolvan::CServiceManager manager;
  manager.Connect();
  int code = 0;
  {
    tolvan::tray::CTolvanTrayDlg window(manager, tolvan::popup::SystemPopupFacts(), debug);
    code = app.exec();
  }
  manager.Disconnect();
  // The policy editor's window does not outlive the tray.
  tolvan::tray::CloseEditorWindow();
  return code;
}
