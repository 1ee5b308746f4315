#include "editor/shell/program_list_edit.h"

#include <algorithm>

#include "common/setting_layout.h"

namespace tolvan::shell {

ProgramListEdit::ProgramListEdit(CSettingManager& manager, std::string_view list_name)
    : manager_(manager), list_(manager.GetSetting(), list_name) {}

bool ProgramListEdit::Add(const std::string& path) {
  if (path.empty()) return false;
  CProtectRuleEditor edit(manager_);
  edit.BeginEdit();
  int before = list_.GetCount();
  list_.Add(path, 1, 1);
  bool added = list_.GetCount() != before;
  edit.EndEdit();
  return added;
}

int ProgramListEdit::Remove(std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.empty()) return 0;  // nothing chosen: nothing happens
  CProtectRuleEditor edit(manager_);
  edit.BeginEdit();
  int removed = 0;
  int count = list_.GetCount();
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it < 0 || *it >= count) continue;
    list_.RemoveAt(*it);
    ++removed;
  }
  edit.EndEdit();
  return removed;
}

std::vector<std::string> ProgramListEdit::Items() const {
  std::vector<std::string> items;
  list_.GetAll(items);
  return items;
}

}  // namespace tolvan::shell
