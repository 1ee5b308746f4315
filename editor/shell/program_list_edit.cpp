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
  std::vector<std::string> names;
  std::vector<std::string> values;
  list_.GetKeyNames(names);
  list_.GetAll(values);
  int count = static_cast<int>(std::min(names.size(), values.size()));
  std::vector<bool> gone(static_cast<size_t>(count), false);
  int removed = 0;
  for (int row : rows) {
    if (row < 0 || row >= count) continue;
    gone[static_cast<size_t>(row)] = true;
    ++removed;
  }
  if (removed == 0) return 0;  // nothing chosen: nothing happens
  // The kept elements are put back under their own names, in their order: the same list
  // as removing the rows one by one from the last, in one pass however long the list is
  // (one by one costs a shift of every later element per row).
  CProtectRuleEditor edit(manager_);
  edit.BeginEdit();
  list_.Clear();
  for (int i = 0; i < count; ++i) {
    if (!gone[static_cast<size_t>(i)]) list_.SetString(names[static_cast<size_t>(i)], values[static_cast<size_t>(i)]);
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
