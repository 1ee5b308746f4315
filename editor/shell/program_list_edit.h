// ProgramListEdit: the changes the exclusion-program and black-list dialogs make to their
// list of program paths, each in a nested edit transaction of the setting manager (the
// dialog's own transaction, opened by the page, is the outer one): add a path unless the
// list holds it already in any letter case, remove the chosen rows (the others keep their
// element names and order, as removing last to first leaves them).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "editor/settings/protect_rule_editor.h"
#include "editor/settings/setting_manager.h"

namespace tolvan::shell {

class ProgramListEdit {
 public:
  // `list_name`: layout::kExclusionProgramList or layout::kBlockProgramList.
  ProgramListEdit(CSettingManager& manager, std::string_view list_name);

  // Appends `path` unless it is there (ignoring case) or empty. true when added.
  bool Add(const std::string& path);
  // Removes the rows (any order, duplicates and rows outside the list ignored). The count.
  int Remove(std::vector<int> rows);
  std::vector<std::string> Items() const;

 private:
  CSettingManager& manager_;
  CWorkspaceStringList list_;
};

}  // namespace tolvan::shell
