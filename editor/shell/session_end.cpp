/*
 * Ends the editor when logind reports a console or remote disconnect. WatchSessionSwitch creates a
 * LogindSession owned by the frame and routes its SessionEvent to EndForSessionSwitch.
 * EndForSessionSwitch hides the frame, detaches the service client, shows the notice and then
 * closes.
 */
#include "editor/shell/session_end.h"

#include "editor/shell/main_frame.h"
#include "editor/shell/shell_texts.h"
#include "platform/session/logind_session.h"

namespace tolvan::shell {

bool SessionEventEndsEditor(int event) {
  return event == platform::kSessionConsoleDisconnect || event == platform::kSessionRemoteDisconnect;
}

void EndForSessionSwitch(CMainFrame& frame, CServiceControl& service, EditorPrompts& prompts) {
  // Called before close(); with unsaved changes, the test sees no save question during the close
  // and finds the placement saved afterwards.
  frame.Forget();
  frame.hide();
  service.ResetMessageHandler();
  service.Disconnect();
  // The frame is already hidden here, so the test records this notice as "Show alone".
  prompts.Show(kWindowTitle, kSessionSwitchText, EditorPrompts::Icon::kInformation);
  frame.close();
}

void WatchSessionSwitch(CMainFrame& frame, CServiceControl& service, EditorPrompts& prompts,
                        const QDBusConnection& bus) {
  auto* session = new platform::LogindSession(&frame);
  // The frame is the connection's context, so the lambda, which holds references, stops being
  // called once the frame is destroyed; a hidden frame ignores the events.
  QObject::connect(session, &platform::LogindSession::SessionEvent, &frame, [&frame, &service, &prompts](int event) {
    if (SessionEventEndsEditor(event) && frame.isVisible()) EndForSessionSwitch(frame, service, prompts);
  });
  session->Watch(bus);
}

}  // namespace tolvan::shell
