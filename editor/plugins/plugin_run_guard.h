// The hook that puts the editor's unsaved settings on disk before plug-in code runs.
//
// A plug-in runs inside the editor's process; a plug-in that crashes ends the editor. So
// before the host maps a plug-in (its constructors run at load) it asks this guard to save
// the settings the editor holds; when that fails the plug-in is not loaded. The setting
// manager implements it; WorkspaceRecoveryGuard is the plain implementation that writes
// the working document to a recovery file, atomically.
#pragma once

#include <string>

namespace tolvan {
class CWorkspace;
}

namespace tolvan::editor {

class PluginRunGuard {
 public:
  virtual ~PluginRunGuard() = default;
  // 0 when the settings are safe on disk; -1 with *error set otherwise.
  virtual int SaveBeforePluginRuns(std::string* error) = 0;
};

// Saves `document` (the editor's working setting document) to `path` before every plug-in
// load. The document and path outlive the guard.
class WorkspaceRecoveryGuard : public PluginRunGuard {
 public:
  WorkspaceRecoveryGuard(CWorkspace& document, std::string path)
      : document_(document), path_(std::move(path)) {}
  int SaveBeforePluginRuns(std::string* error) override;

 private:
  CWorkspace& document_;
  std::string path_;
};

}  // namespace tolvan::editor
