// CWorkspaceStringList: a node whose keys are the elements of a list of strings, named
// prefix + "_" + number with at least four digits ("ProtectPathList_0000"); the prefix is
// the list's name. Element order is key order. Each operation runs under the document's
// lock, so concurrent adds never pick the same name and a unique add never adds twice.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/workspace_access.h"

namespace tolvan {

class CWorkspaceStringList : public CWorkspaceAccess {
 public:
  CWorkspaceStringList() = default;
  // The list node is parent + list name + "::"; the element prefix is the list name.
  CWorkspaceStringList(const CWorkspaceAccess& parent, std::string_view list_name);
  ~CWorkspaceStringList() override;

  int GetCount() const;
  // The element at `index`; std::invalid_argument outside 0..count-1 (also for SetAt and
  // RemoveAt).
  std::string GetAt(int index) const;
  void SetAt(int index, std::string_view value) const;
  void RemoveAt(int index) const;
  // Appends `value` under the smallest free element name (names compared ignoring case);
  // with `unique` non-zero nothing is added when Find(value, ignore_case) finds it.
  void Add(std::string_view value, int unique = 0, int ignore_case = 0) const;
  // Position of the first element equal to `value` (ignoring ASCII case when ignore_case
  // is non-zero), -1 when none.
  int Find(std::string_view value, int ignore_case = 0) const;
  // With `exact` non-zero: Find(value, 1). Otherwise the position of the first element
  // that is a prefix of `value`, ignoring case; -1 when none.
  int FindPrefix(std::string_view value, int exact) const;
  // Every element in order.
  void GetAll(std::vector<std::string>& values) const;
  void RemoveAll() const;

  const std::string& GetPrefix() const { return prefix_; }

 private:
  // Position of the first element that `match` accepts, -1 when none.
  int FirstMatch(const std::function<bool(const std::string&)>& match) const;

  std::string prefix_;
};

}  // namespace tolvan
