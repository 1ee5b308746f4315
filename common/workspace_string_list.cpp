/*
 * Keeps a list of strings as the keys of one workspace node: each key value is an element, and
 * each key name is built from prefix_ and a free number. Every method locks the list node through
 * LockNode and works on its key array while the lock is held. Index-based calls turn the index
 * into the key's name with KeyAt, then change that key by name. The searches share FirstMatch, and
 * Add reuses the smallest free number.
 */
#include "common/workspace_string_list.h"

#include <functional>

#include "common/workspace.h"
#include "common/workspace_list_access.h"

namespace tolvan {

namespace {

// The element at `index` of `list`; std::invalid_argument when there is none.
const CKeyData& KeyAt(const CWorkspaceNode* list, const std::string& path, int index) {
  size_t count = list ? list->Keys().size() : 0;
  // A missing node counts as an empty list, so every index fails here before the dereference
  // below.
  if (index < 0 || static_cast<size_t>(index) >= count) ThrowIndexError(path, index, count);
  return list->Keys()[static_cast<size_t>(index)];
}

}  // namespace

CWorkspaceStringList::CWorkspaceStringList(const CWorkspaceAccess& parent,
                                           std::string_view list_name)
    : CWorkspaceAccess(parent.GetWorkspace(), parent.ChildPath(list_name)), prefix_(list_name) {}

CWorkspaceStringList::~CWorkspaceStringList() = default;

// The element count is the list node's key count.
int CWorkspaceStringList::GetCount() const { return GetKeyCount(); }

std::string CWorkspaceStringList::GetAt(int index) const {
  LockedNode n = LockNode();
  return KeyAt(n.node, GetPath(), index).value;
}

void CWorkspaceStringList::SetAt(int index, std::string_view value) const {
  LockedNode n = LockNode();
  // The name is copied out of the array before the key array is changed through it.
  n.node->SetKey(std::string(KeyAt(n.node, GetPath(), index).name), value);
}

void CWorkspaceStringList::RemoveAt(int index) const {
  LockedNode n = LockNode();
  // The name is copied first because DeleteKey erases the very element a reference into the array
  // would point at.
  n.node->DeleteKey(std::string(KeyAt(n.node, GetPath(), index).name));
}

void CWorkspaceStringList::Add(std::string_view value, int unique, int ignore_case) const {
  LockedNode n = LockNode();
  if (!n.node) return;
  // Find locks again while this lock is held, so the check and the insert happen with no other
  // change in between.
  if (unique && Find(value, ignore_case) >= 0) return;
  // These views point into the key array, which stays untouched until SetKey below.
  std::vector<std::string_view> names;
  names.reserve(n.node->Keys().size());
  for (const CKeyData& key : n.node->Keys()) names.push_back(key.name);
  // With elements _0000 and _0002, number 1 is free, and "<prefix>_0001" is appended at the end,
  // so element order follows insertion, not the numbers.
  n.node->SetKey(FormatItemName(prefix_, SmallestFreeItemNumber(prefix_, names)), value);
}

int CWorkspaceStringList::Find(std::string_view value, int ignore_case) const {
  return FirstMatch([&](const std::string& element) {
    return ignore_case ? EqualsIgnoreCase(element, value) : element == value;
  });
}

int CWorkspaceStringList::FindPrefix(std::string_view value, int exact) const {
  if (exact) return Find(value, 1);
  return FirstMatch([&](const std::string& element) {
    // An element matches when value starts with it: element "/HOME/" matches value "/home/a/x",
    // and an empty element matches every value.
    return value.size() >= element.size() &&
           EqualsIgnoreCase(value.substr(0, element.size()), element);
  });
}

int CWorkspaceStringList::FirstMatch(const std::function<bool(const std::string&)>& match) const {
  LockedNode n = LockNode();
  if (!n.node) return -1;
  const CKeyDataArray& keys = n.node->Keys();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (match(keys[i].value)) return static_cast<int>(i);
  }
  return -1;
}

void CWorkspaceStringList::GetAll(std::vector<std::string>& values) const {
  // Cleared before locking, so a missing node leaves the caller an empty vector.
  values.clear();
  LockedNode n = LockNode();
  if (!n.node) return;
  values.reserve(n.node->Keys().size());
  for (const CKeyData& key : n.node->Keys()) values.push_back(key.value);
}

void CWorkspaceStringList::RemoveAll() const { Clear(); }

}  // namespace tolvan
