/*
 * Saves the working document to the recovery path; a nonzero SaveFile result becomes -1 with the
 * document's error.
 */
#include "editor/plugins/plugin_run_guard.h"

#include "common/workspace.h"

namespace tolvan::editor {

int WorkspaceRecoveryGuard::SaveBeforePluginRuns(std::string* error) {
  if (document_.SaveFile(path_) == 0) return 0;
  if (error != nullptr) *error = document_.GetLastError();
  return -1;
}

}  // namespace tolvan::editor
