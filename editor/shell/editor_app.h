// CSelvadinPolicyEditorApp: the editor mode of TolvanRuleEditor. In order: one editor per
// session (a second start brings the first window to the front and ends), the tray started
// when it does not run, the service connected, the settings loaded (from the service, or
// from Setting.xml when it cannot be reached, after a warning), the templates loaded, the
// main window shown with its placement. It listens for the uninstaller's quit request
// (the window closes as if the person closed it), for the service's news that another
// program saved newer settings (the window closes without the save prompt, a notice says
// why, the editor ends) and for its desktop session being switched away (the same, with
// the service client disconnected first).
#pragma once

#include <QLocalServer>
#include <memory>
#include <string>

#include "editor/logview/editor_prompts.h"
#include "editor/logview/log_manager.h"
#include "editor/settings/setting_manager.h"
#include "editor/settings/setting_update_listener.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/placement_settings.h"
#include "editor/templates/template_manager.h"
#include "tray/client/service_manager.h"

namespace tolvan::shell {

class CSelvadinPolicyEditorApp {
 public:
  // `program_folder` with a trailing '/'.
  explicit CSelvadinPolicyEditorApp(std::string program_folder);
  ~CSelvadinPolicyEditorApp();

  // Runs the editor inside the existing QApplication; the exit code.
  int Run();

 private:
  // Forwards the setting manager's requests to the window once it exists.
  class DeferredView : public SettingManagerView {
   public:
    explicit DeferredView(EditorPrompts& prompts) : prompts_(prompts) {}
    void ShowError(std::string_view title, std::string_view text) override;
    bool ConfirmReplaceUnreadFile(std::string_view text) override;
    void Repaint() override;
    CMainFrame* frame = nullptr;

   private:
    EditorPrompts& prompts_;
  };

  void StartTrayUnlessRunning();
  void ListenForRequests();
  void OnNewerSave();

  std::string program_folder_;
  MessageBoxPrompts prompts_;
  DeferredView view_{prompts_};
  CSettingManager settings_{&view_};
  CServiceManager service_;
  CProtectRuleTemplateManager templates_;
  logview::CLogManager log_;
  SettingUpdateListener listener_;
  QSettingsPlacementStore placement_;
  std::unique_ptr<EditorContext> context_;
  std::unique_ptr<CMainFrame> frame_;
  QLocalServer instance_server_;
  QLocalServer quit_server_;
};

}  // namespace tolvan::shell
