#include "common/workspace_string_list.h"

#include <mutex>
#include <stdexcept>

#include "common/workspace.h"
#include "common/workspace_list_access.h"

namespace tolvan {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

const CKeyData& KeyAt(const CWorkspaceNode& node, const std::string& path, int index) {
  if (index < 0 || static_cast<size_t>(index) >= node.Keys().size()) {
    throw std::invalid_argument("list index " + std::to_string(index) + " outside 0.." +
                                std::to_string(static_cast<long>(node.Keys().size()) - 1) +
                                " of " + path);
  }
  return node.Keys()[static_cast<size_t>(index)];
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

CWorkspaceStringList::CWorkspaceStringList(const CWorkspaceAccess& parent,
                                           std::string_view list_name)
    : CWorkspaceAccess(parent.GetWorkspace(), parent.ChildPath(list_name)), prefix_(list_name) {}

CWorkspaceStringList::~CWorkspaceStringList() = default;

int CWorkspaceStringList::GetCount() const { return GetKeyCount(); }

std::string CWorkspaceStringList::GetAt(int index) const {
  CWorkspace* workspace = GetWorkspace();
  if (!workspace) KeyAt(CWorkspaceNode(), GetPath(), index);
  Lock lock(workspace->Mutex());
  std::string_view leaf;
  return KeyAt(workspace->Resolve(GetPath(), {}, &leaf), GetPath(), index).value;
}

void CWorkspaceStringList::SetAt(int index, std::string_view value) const {
  CWorkspace* workspace = GetWorkspace();
  if (!workspace) KeyAt(CWorkspaceNode(), GetPath(), index);
  Lock lock(workspace->Mutex());
  std::string_view leaf;
  CWorkspaceNode& node = workspace->Resolve(GetPath(), {}, &leaf);
  std::string name = KeyAt(node, GetPath(), index).name;
  node.SetKey(name, value);
}

void CWorkspaceStringList::RemoveAt(int index) const {
  CWorkspace* workspace = GetWorkspace();
  if (!workspace) KeyAt(CWorkspaceNode(), GetPath(), index);
  Lock lock(workspace->Mutex());
  std::string_view leaf;
  CWorkspaceNode& node = workspace->Resolve(GetPath(), {}, &leaf);
  std::string name = KeyAt(node, GetPath(), index).name;
  node.DeleteKey(name);
}

void CWorkspaceStringList::Add(std::string_view value, int unique, int ignore_case) const {
  CWorkspace* workspace = GetWorkspace();
  if (!workspace) return;
  Lock lock(workspace->Mutex());
  if (unique && Find(value, ignore_case) >= 0) return;
  std::string_view leaf;
  CWorkspaceNode& node = workspace->Resolve(GetPath(), {}, &leaf);
  std::vector<std::string_view> names;
  names.reserve(node.Keys().size());
  for (const CKeyData& key : node.Keys()) names.push_back(key.name);
  node.SetKey(FormatItemName(prefix_, SmallestFreeItemNumber(prefix_, names)), value);
}

int CWorkspaceStringList::Find(std::string_view value, int ignore_case) const {
  CWorkspace* workspace = GetWorkspace();
  if (!workspace) return -1;
  Lock lock(workspace->Mutex());
  std::string_view leaf;
  const CKeyDataArray& keys = workspace->Resolve(GetPath(), {}, &leaf).Keys();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (ignore_case ? EqualsIgnoreCase(keys[i].value, value) : keys[i].value == value) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int CWorkspaceStringList::FindPrefix(std::string_view value, int exact) const {
  if (exact) return Find(value, 1);
  CWorkspace* workspace = GetWorkspace();
  if (!workspace) return -1;
  Lock lock(workspace->Mutex());
  std::string_view leaf;
  const CKeyDataArray& keys = workspace->Resolve(GetPath(), {}, &leaf).Keys();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (StartsWithIgnoreCase(value, keys[i].value)) return static_cast<int>(i);
  }
  return -1;
}

void CWorkspaceStringList::GetAll(std::vector<std::string>& values) const {
  values.clear();
  CWorkspace* workspace = GetWorkspace();
  if (!workspace) return;
  Lock lock(workspace->Mutex());
  std::string_view leaf;
  const CKeyDataArray& keys = workspace->Resolve(GetPath(), {}, &leaf).Keys();
  values.reserve(keys.size());
  for (const CKeyData& key : keys) values.push_back(key.value);
}

void CWorkspaceStringList::RemoveAll() const { Clear(); }

}  // namespace tolvan
