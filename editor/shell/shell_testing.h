// Test support of the editor's window: a setting manager over an in-memory service, the
// recording prompts, a log file and a placement file of the test's own, and the context
// the pages get.
#pragma once

#include <memory>
#include <string>

#include "editor/logview/log_manager.h"
#include "editor/logview/log_testing.h"
#include "editor/settings/setting_test_support.h"
#include "editor/shell/editor_context.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/placement_settings.h"
#include "platform/scratch_folder_testing.h"
#include "tray/testing/offscreen_app.h"

namespace tolvan::shell::testing {

// Records like the test view and hands repaint requests to the window, as the program's
// view does.
struct FrameView : tolvan::testing::RecordingView {
  void ShowError(std::string_view title, std::string_view text) override {
    RecordingView::ShowError(title, text);
    if (frame != nullptr) frame->ShowError(title, text);
  }
  void Repaint() override {
    RecordingView::Repaint();
    if (frame != nullptr) frame->Repaint();
  }
  CMainFrame* frame = nullptr;
};

struct ShellFixture {
  ShellFixture() {
    tolvan::testing::OffscreenApp();
    settings.SetServiceControl(&service, 0);
  }
  std::string LogFile() const { return scratch.Path() + "/TolvanLog.log"; }

  test_support::ScratchFolder scratch{"tolvan_shell"};
  tolvan::testing::MemoryServiceControl service;
  FrameView view;
  CSettingManager settings{&view, scratch.Path() + "/data/"};
  CProtectRuleTemplateManager templates{scratch.Path() + "/"};
  logview::CLogManager log{LogFile()};
  logview::testing::RecordingPrompts prompts;
  EditorContext context{settings, templates, log, prompts, scratch.Path() + "/"};
  QSettingsPlacementStore placement{QString::fromStdString(scratch.Path() + "/placement.conf")};
};

}  // namespace tolvan::shell::testing
