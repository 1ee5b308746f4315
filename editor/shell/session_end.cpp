#include "editor/shell/session_end.h"

#include "editor/shell/main_frame.h"
#include "editor/shell/shell_texts.h"

namespace tolvan::shell {

namespace {
constexpr int kEventConsoleDisconnect = 2;
constexpr int kEventRemoteDisconnect = 4;
}  // namespace

bool SessionEventEndsEditor(int event) {
  return event == kEventConsoleDisconnect || event == kEventRemoteDisconnect;
}

void EndForSessionSwitch(CMainFrame& frame, CServiceControl& service, EditorPrompts& prompts) {
  frame.Forget();
  frame.hide();
  service.ResetMessageHandler();
  service.Disconnect();
  prompts.Show(kWindowTitle, kSessionSwitchText, EditorPrompts::Icon::kInformation);
  frame.close();
}

}  // namespace tolvan::shell
