// Test support for the editor's settings: a service client that keeps the setting in
// memory, and a view that records what it was asked to show.
#pragma once

#include <string>
#include <vector>

#include "common/workspace.h"
#include "editor/settings/setting_manager_view.h"
#include "tray/client/service_control.h"

namespace tolvan::testing {

// Every setting command either throws `failure` or copies between the caller's access and
// `stored`, so a save followed by a read gives back what was saved; restarts are only counted.
class MemoryServiceControl : public CServiceControl {
 public:
  int Connect() override { return 0; }
  void Disconnect() override {}
  int IsConnected() override { return 1; }
  int IsServiceReachable() override { return reachable; }
  // A zero `reachable` reports kStatusUnreachable; any other value reports kStatusProtecting.
  int GetStatus() override { return reachable ? kStatusProtecting : kStatusUnreachable; }
  void Restart() override { restarts++; }
  void Stop() override {}
  void GetSetting(CWorkspaceAccess& target) override {
    if (!failure.empty()) throw CServiceControlException(failure);
    target.CopyFrom(stored.GetAccess({}));
  }
  void SetSetting(CWorkspaceAccess& source, int restart) override {
    if (!failure.empty()) throw CServiceControlException(failure);
    stored.GetAccess({}).CopyFrom(source);
    // Only a non-zero `restart` is counted, so a test can tell a save that asked for a restart
    // from one that did not.
    if (restart) restarts++;
  }
  void SendAlertResponse(int, const std::string&, const std::vector<std::string>&) override {}
  void DeleteLog() override {}
  void SetMessageHandler(CServiceMessageHandler*, int) override {}
  void ResetMessageHandler() override {}

  int reachable = 1;
  int restarts = 0;
  std::string failure;  // non-empty: every setting command throws this text
  CWorkspace stored{""};
};

class RecordingView : public SettingManagerView {
 public:
  void ShowError(std::string_view title, std::string_view text) override {
    // Title and text are joined with "|" so that a test can compare one string per error.
    errors.push_back(std::string(title) + "|" + std::string(text));
  }
  bool ConfirmReplaceUnreadFile(std::string_view text) override {
    questions.emplace_back(text);
    // Every question gets the same answer, `agree`, which stays false unless a test sets it.
    return agree;
  }
  void Repaint() override { repaints++; }

  std::vector<std::string> errors;
  std::vector<std::string> questions;
  bool agree = false;
  int repaints = 0;
};

}  // namespace tolvan::testing
