// CWorkspaceListAccess: a node whose children are the numbered items of a list, named
// prefix + "_" + number with at least four digits ("ProtectRule_0000"); the prefix is the
// list's name. Item order is child order. Each operation runs under the document's lock,
// so two threads adding at once never pick the same item name.
//
// Also the comparators of Sort: CWorkspaceListAccessSortBase and the key-by-key
// CWorkspaceListAccessSimpleSort.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/workspace_access.h"

namespace tolvan {

// "%s_%04d": prefix, underscore, the number padded with zeros to four digits.
std::string FormatItemName(std::string_view prefix, int number);

// The smallest number n from 0 upwards whose FormatItemName(prefix, n) equals none of
// `names` ignoring ASCII case.
int SmallestFreeItemNumber(std::string_view prefix, const std::vector<std::string_view>& names);

// Throws the std::invalid_argument of an index outside 0..count-1 of the list at `path`.
[[noreturn]] void ThrowIndexError(const std::string& path, int index, size_t count);

// Decides the order of two items for CWorkspaceListAccess::Sort.
class CWorkspaceListAccessSortBase {
 public:
  virtual ~CWorkspaceListAccessSortBase() = default;
  // Non-zero when `first` must come after `second`.
  virtual int Compare(const CWorkspaceAccess& first, const CWorkspaceAccess& second) const = 0;
};

// Compares the texts of the named keys (paths relative to the item allowed), in order, byte
// for byte; the first key whose texts differ decides. Items equal on every key also count
// as "first after second", so a run of equal items ends reversed.
class CWorkspaceListAccessSimpleSort : public CWorkspaceListAccessSortBase {
 public:
  CWorkspaceListAccessSimpleSort() = default;
  explicit CWorkspaceListAccessSimpleSort(std::vector<std::string> keys) : keys_(std::move(keys)) {}
  void AddKey(std::string_view key) { keys_.emplace_back(key); }
  int Compare(const CWorkspaceAccess& first, const CWorkspaceAccess& second) const override;

 private:
  std::vector<std::string> keys_;
};

class CWorkspaceListAccess : public CWorkspaceAccess {
 public:
  CWorkspaceListAccess() = default;
  // The list node is parent + list name + "::"; the item prefix is the list name.
  CWorkspaceListAccess(const CWorkspaceAccess& parent, std::string_view list_name);
  ~CWorkspaceListAccess() override;

  // The item at `index` of the child order; std::invalid_argument outside 0..count-1.
  CWorkspaceAccess GetItem(int index) const;
  // Creates a new empty item, appended last and named with the smallest free number
  // (names compared ignoring case), and returns an accessor on it.
  CWorkspaceAccess AddItem() const;
  // Removes the item at `index`; the others keep their names. std::invalid_argument
  // outside 0..count-1.
  void RemoveItem(int index) const;
  // Insertion sort of the item contents by `compare`; item names stay in position order.
  // If the comparator throws, every content is still in some item and the scratch item is
  // removed before the exception goes on.
  void Sort(const CWorkspaceListAccessSortBase& compare) const;

  const std::string& GetPrefix() const { return prefix_; }

 private:
  std::string prefix_;
};

}  // namespace tolvan
