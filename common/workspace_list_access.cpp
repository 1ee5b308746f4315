#include "common/workspace_list_access.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "common/workspace.h"

namespace tolvan {

namespace {

// The item at `index` of `list`; std::invalid_argument when there is none.
const CWorkspaceNode& ItemAt(const CWorkspaceNode* list, const std::string& path, int index) {
  size_t count = list ? list->ChildCount() : 0;
  if (index < 0 || static_cast<size_t>(index) >= count) ThrowIndexError(path, index, count);
  return list->ChildAt(static_cast<size_t>(index));
}

}  // namespace

void ThrowIndexError(const std::string& path, int index, size_t count) {
  throw std::invalid_argument("list index " + std::to_string(index) + " outside 0.." +
                              std::to_string(static_cast<long>(count) - 1) + " of " + path);
}

std::string FormatItemName(std::string_view prefix, int number) {
  char digits[16];
  std::snprintf(digits, sizeof(digits), "_%04d", number);
  std::string name(prefix);
  name.append(digits);
  return name;
}

int SmallestFreeItemNumber(std::string_view prefix, const std::vector<std::string_view>& names) {
  // Only numbers up to names.size() can be the answer; mark which of those are taken. A
  // name takes number n when it equals FormatItemName(prefix, n) ignoring case: the
  // prefix, "_", then the digits of n with at least four of them.
  std::vector<bool> taken(names.size() + 1, false);
  for (std::string_view name : names) {
    if (name.size() < prefix.size() + 5) continue;
    if (!EqualsIgnoreCase(name.substr(0, prefix.size()), prefix)) continue;
    if (name[prefix.size()] != '_') continue;
    std::string_view digits = name.substr(prefix.size() + 1);
    if (digits.size() > 4 && digits[0] == '0') continue;  // not how any number is written
    if (digits.size() > 9) continue;                       // beyond any reachable number
    size_t number = 0;
    bool all_digits = true;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        all_digits = false;
        break;
      }
      number = number * 10 + static_cast<size_t>(c - '0');
    }
    if (all_digits && number < taken.size()) taken[number] = true;
  }
  size_t n = 0;
  while (taken[n]) ++n;
  return static_cast<int>(n);
}

int CWorkspaceListAccessSimpleSort::Compare(const CWorkspaceAccess& first,
                                            const CWorkspaceAccess& second) const {
  for (const std::string& key : keys_) {
    int order = first.GetString(key).compare(second.GetString(key));
    if (order != 0) return order > 0 ? 1 : 0;
  }
  return 1;
}

CWorkspaceListAccess::CWorkspaceListAccess(const CWorkspaceAccess& parent,
                                           std::string_view list_name)
    : CWorkspaceAccess(parent.GetWorkspace(), parent.ChildPath(list_name)), prefix_(list_name) {}

CWorkspaceListAccess::~CWorkspaceListAccess() = default;

CWorkspaceAccess CWorkspaceListAccess::GetItem(int index) const {
  LockedNode n = LockNode();
  return GetChild(ItemAt(n.node, GetPath(), index).GetName());
}

CWorkspaceAccess CWorkspaceListAccess::AddItem() const {
  LockedNode n = LockNode();
  if (!n.node) return CWorkspaceAccess();
  std::vector<std::string_view> names;
  names.reserve(n.node->ChildCount());
  for (size_t i = 0; i < n.node->ChildCount(); ++i) names.push_back(n.node->ChildAt(i).GetName());
  std::string name = FormatItemName(prefix_, SmallestFreeItemNumber(prefix_, names));
  // The item comes into being now, under the lock, so that a concurrent add sees it.
  n.node->AppendChild(name);
  return GetChild(name);
}

void CWorkspaceListAccess::RemoveItem(int index) const {
  LockedNode n = LockNode();
  ItemAt(n.node, GetPath(), index);
  n.node->RemoveChildAt(static_cast<size_t>(index));
}

void CWorkspaceListAccess::Sort(const CWorkspaceListAccessSortBase& compare) const {
  LockedNode n = LockNode();
  if (!n.node) return;
  CWorkspaceNode& list = *n.node;
  const size_t count = list.ChildCount();
  if (count < 2) return;

  CWorkspaceAccess scratch = AddItem();
  const std::string scratch_name = scratch.GetNodeName();
  CWorkspaceNode* scratch_node = &list.ChildAt(count);
  std::vector<CWorkspaceAccess> items;
  items.reserve(count);
  for (size_t i = 0; i < count; ++i) items.push_back(GetChild(list.ChildAt(i).GetName()));

  // Contents move rather than copy: the scratch holds item i's content while the larger
  // ones shift up by one, and position `hole` is always the one whose content is out.
  size_t hole = 0;
  auto remove_scratch = [&] {
    int at = list.FindChild(scratch_name);
    if (at >= 0) list.RemoveChildAt(static_cast<size_t>(at));
  };
  try {
    for (size_t i = 1; i < count; ++i) {
      scratch_node->TakeContentOf(std::move(list.ChildAt(i)));
      hole = i;
      size_t j = i;
      while (j > 0 && compare.Compare(items[j - 1], scratch)) {
        list.ChildAt(j).TakeContentOf(std::move(list.ChildAt(j - 1)));
        --j;
        hole = j;
      }
      list.ChildAt(j).TakeContentOf(std::move(*scratch_node));
    }
  } catch (...) {
    // The comparator failed while the scratch held a content: put it into the hole so
    // that nothing is lost, then drop the scratch.
    list.ChildAt(hole).TakeContentOf(std::move(*scratch_node));
    remove_scratch();
    throw;
  }
  remove_scratch();
}

}  // namespace tolvan
