// One node of a workspace document: a name, an ordered list of text keys and an ordered
// list of child nodes. A node owns its whole subtree; copying a node copies the subtree.
//
// Keys and children keep insertion order; removal closes the gap. Names are unique within
// a node (every way of adding replaces or refuses a duplicate), so a node with many keys or
// children builds a hash index of positions on first lookup and lookups stay fast in a node
// of thousands of entries. Copy and destruction walk the tree with an explicit stack, so an
// arbitrarily deep tree cannot overflow the call stack.
//
// A node has no lock of its own: the workspace that holds it guards it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

struct CKeyData {
  std::string name;
  std::string value;
};
using CKeyDataArray = std::vector<CKeyData>;

// Positions of names in one array, by hash; entries refer back into the array, so the
// index never holds a copy of a name and stays valid when the array's storage moves.
class NamePositionIndex {
 public:
  template <class NameAt>
  int Find(std::string_view name, NameAt name_at) const;
  template <class NameAt>
  void Rebuild(size_t count, NameAt name_at);
  // Records `position` for `name`; requires that `name` is not in the index yet.
  void Insert(std::string_view name, uint32_t position);
  // Forgets the entry at `position` and shifts the later positions down by one, as the
  // array does when it erases that element.
  void Erase(uint32_t position);
  size_t Entries() const { return entries_; }

 private:
  void Grow();
  std::vector<uint32_t> slots_;  // position + 1; 0 marks an empty slot
  std::vector<uint32_t> hashes_;
  size_t entries_ = 0;
};

class CWorkspaceNode {
 public:
  CWorkspaceNode() = default;
  explicit CWorkspaceNode(std::string name) : name_(std::move(name)) {}
  CWorkspaceNode(const CWorkspaceNode& other);
  CWorkspaceNode& operator=(const CWorkspaceNode& other);
  CWorkspaceNode(CWorkspaceNode&& other) noexcept;
  CWorkspaceNode& operator=(CWorkspaceNode&& other) noexcept;
  ~CWorkspaceNode();

  const std::string& GetName() const { return name_; }

  // Keys.
  const CKeyDataArray& Keys() const { return keys_; }
  // Position of the key named exactly `name`, or -1.
  int FindKey(std::string_view name) const;
  // Position of the first key whose name equals `name` ignoring ASCII letter case, or -1.
  int FindKeyIgnoreCase(std::string_view name) const;
  // Replaces the value of the key named `name`, or appends a new key at the end.
  void SetKey(std::string_view name, std::string_view value);
  // Removes the key named exactly `name`; false when there is none.
  bool DeleteKey(std::string_view name);

  // Children.
  size_t ChildCount() const { return children_.size(); }
  CWorkspaceNode& ChildAt(size_t index) { return *children_[index]; }
  const CWorkspaceNode& ChildAt(size_t index) const { return *children_[index]; }
  // Position of the child named exactly `name`, or -1.
  int FindChild(std::string_view name) const;
  // Appends a new empty child; requires that no child has that name yet.
  CWorkspaceNode& AppendChild(std::string_view name);
  // The child named `name`, appended empty when there is none.
  CWorkspaceNode& FindOrAppendChild(std::string_view name);
  // Removes the child at `index` and its subtree.
  void RemoveChildAt(size_t index);
  // Detaches the child at `index` and gives it to the caller.
  std::unique_ptr<CWorkspaceNode> TakeChildAt(size_t index);

  // Removes every key and child; the name stays.
  void Clear();
  // Replaces keys and children by those of `other` (moved); the name stays.
  void TakeContentOf(CWorkspaceNode&& other);
  // Replaces keys and children by a deep copy of those of `other`; the name stays.
  void CopyContentFrom(const CWorkspaceNode& other);

 private:
  void DestroyChildren();
  void DropIndexes();
  const NamePositionIndex* KeyIndex() const;
  const NamePositionIndex* ChildIndex() const;

  CKeyDataArray keys_;
  std::vector<std::unique_ptr<CWorkspaceNode>> children_;
  std::string name_;
  // Built on demand for nodes with many entries; dropped when a removal shifts positions.
  mutable std::unique_ptr<NamePositionIndex> key_index_;
  mutable std::unique_ptr<NamePositionIndex> child_index_;
};

// ASCII case-insensitive equality, the comparison used for names and list values that are
// matched "ignoring case" (multi-byte sequences compare byte for byte).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace tolvan
