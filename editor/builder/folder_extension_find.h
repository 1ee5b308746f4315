// CFolderExtensionFind: the file name extensions found below the protected folders, the
// first half of the search by protect path. Each scan walks one folder tree (never into
// another folder through a link, each folder once even across scans, unreadable folders
// skipped) and collects the extensions after each file name's last dot, distinct without
// regard to case, in the order found. The cancel event is looked at before every folder
// and every few thousand names, so a cancel answers at once even in a huge folder.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/sync_event.h"
#include "editor/builder/build_progress.h"
#include "platform/folder_walk.h"

namespace tolvan::builder {

class CFolderExtensionFind {
 public:
  // `progress` receives the folder being read; `cancel` stops the scan. Both outlive this.
  CFolderExtensionFind(BuildProgress& progress, const CSyncEvent& cancel)
      : progress_(progress), cancel_(cancel) {}

  // Scans `protect_path` (every '*' removed first). Returns at once when cancelled.
  void Scan(std::string_view protect_path);

  const std::vector<std::string>& Extensions() const { return extensions_; }

  // The extension of a file name (after its last dot; empty without one).
  static std::string_view ExtensionOf(std::string_view file_name);

 private:
  class Visitor;

  BuildProgress& progress_;
  const CSyncEvent& cancel_;
  platform::FolderWalk walk_;
  std::vector<std::string> extensions_;
  std::unordered_set<std::string> folded_;  // lower-cased copies of extensions_
};

}  // namespace tolvan::builder
