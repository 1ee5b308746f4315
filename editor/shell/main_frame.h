// CMainFrame: the editor's main window "Tolvan - 設定". The side bar chooses one of four
// pages (the two rule pages, その他の設定, ログの表示), the header bar shows the page's title
// and description, the page fills the rest. Menu, accelerators, tool bar and status bar;
// "設定の保存" (Ctrl+S) saves only with unsaved changes; closing asks to save first, and a
// save that fails keeps the window open with the changes. The placement is restored at
// start and written at the close (WindowStat). The frame is also the setting manager's
// view: its errors are shown over the window, its repaint requests update the red note.
#pragma once

#include <QAction>
#include <QLocalServer>
#include <QMainWindow>
#include <QStackedWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "editor/settings/setting_manager_view.h"
#include "editor/shell/editor_context.h"
#include "editor/shell/header_bar.h"
#include "editor/shell/side_bar.h"
#include "editor/shell/window_placement.h"

namespace tolvan::logview {
class CLogView;
}

namespace tolvan::shell {

class CSettingView;

class CMainFrame : public QMainWindow, public SettingManagerView {
  Q_OBJECT

 public:
  CMainFrame(EditorContext& context, PlacementStore& placement, QWidget* parent = nullptr);
  ~CMainFrame() override;

  void ShowPage(int page);
  int current_page() const { return side_bar_->current(); }
  // Applies the stored placement to a primary screen of the given size (at creation).
  void RestorePlacement(int screen_width, int screen_height);
  void SavePlacement();

  // The commands.
  void OnSave();
  void OnManual();
  void OnAbout();
  // Closes without the save prompt (another program saved newer settings, the session
  // ended).
  void Forget() { forgotten_ = true; }
  // A second start asked for the window: restore it and bring it to the front.
  void BringToFront();

  // Starts the manual's opener (tests record instead of running xdg-open).
  void SetManualLauncher(std::function<bool(const std::string&)> launch) { launch_ = std::move(launch); }

  // SettingManagerView.
  void ShowError(std::string_view title, std::string_view text) override;
  bool ConfirmReplaceUnreadFile(std::string_view text) override;
  void Repaint() override;

  CSideBar& side_bar() { return *side_bar_; }
  CHeaderBar& header_bar() { return *header_; }
  QWidget* page(int number) { return stack_->widget(number); }
  CSettingView& setting_view() { return *setting_view_; }
  logview::CLogView& log_view() { return *log_view_; }
  QAction* action(int command);

 signals:
  // The window accepted a close (after the save prompt): the editor ends.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();

  EditorContext& context_;
  PlacementStore& placement_;
  CSideBar* side_bar_ = nullptr;
  CHeaderBar* header_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  CSettingView* setting_view_ = nullptr;
  logview::CLogView* log_view_ = nullptr;
  QAction* save_ = nullptr;
  QAction* exit_ = nullptr;
  QAction* manual_ = nullptr;
  QAction* about_ = nullptr;
  std::map<int, QAction*> edit_actions_;  // undo, cut, copy, paste by command number
  std::function<bool(const std::string&)> launch_;
  bool forgotten_ = false;
  bool placement_written_ = false;
};

}  // namespace tolvan::shell
