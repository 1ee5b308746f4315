/*
 * Holds a document tree in which each node has a name, an ordered list of text keys and an ordered
 * list of owned children; lookup by name returns the first match. Once a node holds 16 or more
 * keys or children, lookups go through a NamePositionIndex built on first use. This index is an
 * open-addressing table from name hash to position. It is kept in step by Insert and Erase when
 * one entry is appended or removed, and dropped when content changes wholesale. Destruction and
 * deep copying walk the tree with explicit work lists, so call depth does not grow with tree
 * depth.
 */
#include "common/workspace_node.h"

#include <functional>
#include <utility>

namespace tolvan {

namespace {

// Nodes with fewer entries are searched by a plain scan; an index would cost more than it
// saves and most nodes of a setting document hold a handful of keys.
constexpr size_t kIndexThreshold = 16;

// The std::hash value is cut to 32 bits and stored beside each slot, so most probes skip the
// string comparison.
uint32_t HashName(std::string_view name) {
  return static_cast<uint32_t>(std::hash<std::string_view>{}(name));
}

// Only A to Z are folded; every other byte, including non-ASCII ones, must match exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// ---- NamePositionIndex ----------------------------------------------------------------

template <class NameAt>
int NamePositionIndex::Find(std::string_view name, NameAt name_at) const {
  // Each slot holds position + 1, and 0 marks an empty slot. Probing is linear from hash & mask,
  // which needs a power-of-two table size. The loop ends because Insert keeps at least half the
  // slots empty.
  if (slots_.empty()) return -1;
  const uint32_t hash = HashName(name);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint32_t slot = slots_[i];
    if (slot == 0) return -1;
    if (hashes_[i] == hash && name_at(slot - 1) == name) return static_cast<int>(slot - 1);
  }
}

template <class NameAt>
void NamePositionIndex::Rebuild(size_t count, NameAt name_at) {
  // Capacity is the smallest power of two, at least 16, that is no less than twice the count. For
  // example, count 20 gives 16, 32, then 64.
  size_t capacity = 16;
  while (capacity < count * 2) capacity *= 2;
  slots_.assign(capacity, 0);
  hashes_.assign(capacity, 0);
  entries_ = 0;
  for (size_t p = 0; p < count; ++p) {
    std::string_view name = name_at(static_cast<uint32_t>(p));
    // With duplicate names only the lowest position is indexed, so Find agrees with the linear
    // scan, which also returns the first match.
    if (Find(name, name_at) < 0) Insert(name, static_cast<uint32_t>(p));  // first one wins
  }
}

void NamePositionIndex::Insert(std::string_view name, uint32_t position) {
  // Grows before passing half full: with 16 slots and 8 entries, (8 + 1) * 2 = 18 > 16, so the
  // table becomes 32 slots first.
  if ((entries_ + 1) * 2 > slots_.size()) Grow();
  const uint32_t hash = HashName(name);
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = position + 1;
  hashes_[i] = hash;
  ++entries_;
}

// Mirrors a vector erase: every stored position above the erased one drops by one. This takes a
// full pass over all slots.
void NamePositionIndex::Erase(uint32_t position) {
  const size_t mask = slots_.size() - 1;
  size_t hole = slots_.size();
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i] == position + 1) hole = i;
    if (slots_[i] > position + 1) --slots_[i];
  }
  if (hole == slots_.size()) return;  // a duplicate name that was never indexed
  // Backward-shift deletion keeps every probe chain unbroken.
  slots_[hole] = 0;
  --entries_;
  for (size_t j = (hole + 1) & mask; slots_[j] != 0; j = (j + 1) & mask) {
    size_t home = hashes_[j] & mask;
    // The entry at j may fill the hole only if its home lies outside the cyclic range (hole, j].
    // With mask 15, hole 14 and j 1 after wrapping, that means home 2..14.
    bool movable = (hole <= j) ? (home <= hole || home > j) : (home <= hole && home > j);
    if (movable) {
      slots_[hole] = slots_[j];
      hashes_[hole] = hashes_[j];
      slots_[j] = 0;
      hole = j;
    }
  }
}

void NamePositionIndex::Grow() {
  std::vector<uint32_t> old_slots = std::move(slots_);
  std::vector<uint32_t> old_hashes = std::move(hashes_);
  // Entries are reinserted by their stored hashes, so no name is hashed again; entries_ is
  // unchanged.
  size_t capacity = old_slots.empty() ? 16 : old_slots.size() * 2;
  slots_.assign(capacity, 0);
  hashes_.assign(capacity, 0);
  const size_t mask = capacity - 1;
  for (size_t j = 0; j < old_slots.size(); ++j) {
    if (old_slots[j] == 0) continue;
    size_t i = old_hashes[j] & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = old_slots[j];
    hashes_[i] = old_hashes[j];
  }
}

// ---- CWorkspaceNode -------------------------------------------------------------------

CWorkspaceNode::CWorkspaceNode(const CWorkspaceNode& other) : name_(other.name_) {
  // The name and the whole content are copied; the indexes are not, and are rebuilt on the first
  // lookup.
  CopyContentFrom(other);
}

CWorkspaceNode& CWorkspaceNode::operator=(const CWorkspaceNode& other) {
  if (this != &other) {
    // The copy is built before *this is touched, so a copy that throws leaves this node as it was.
    CWorkspaceNode copy(other);
    *this = std::move(copy);
  }
  return *this;
}

CWorkspaceNode::CWorkspaceNode(CWorkspaceNode&& other) noexcept
    : keys_(std::move(other.keys_)),
      children_(std::move(other.children_)),
      name_(std::move(other.name_)),
      key_index_(std::move(other.key_index_)),
      child_index_(std::move(other.child_index_)) {}

CWorkspaceNode& CWorkspaceNode::operator=(CWorkspaceNode&& other) noexcept {
  if (this != &other) {
    // Tears down the old subtree through the work list before the vector is replaced, since
    // replacing it would destroy children recursively.
    DestroyChildren();
    keys_ = std::move(other.keys_);
    children_ = std::move(other.children_);
    name_ = std::move(other.name_);
    key_index_ = std::move(other.key_index_);
    child_index_ = std::move(other.child_index_);
  }
  return *this;
}

CWorkspaceNode::~CWorkspaceNode() { DestroyChildren(); }

void CWorkspaceNode::DestroyChildren() {
  // Flatten the subtree onto a work list so that each node dies with no children left;
  // the destructor chain then never goes deeper than one level.
  std::vector<std::unique_ptr<CWorkspaceNode>> work = std::move(children_);
  children_.clear();
  child_index_.reset();
  while (!work.empty()) {
    std::unique_ptr<CWorkspaceNode> node = std::move(work.back());
    work.pop_back();
    // The popped node's children are moved to the work list before it dies, so its destructor
    // finds none.
    for (auto& child : node->children_) work.push_back(std::move(child));
    node->children_.clear();
  }
}

void CWorkspaceNode::DropIndexes() {
  key_index_.reset();
  child_index_.reset();
}

const NamePositionIndex* CWorkspaceNode::KeyIndex() const {
  // Below the threshold no index is kept and callers scan linearly. The index is mutable cache, so
  // a const lookup may build it. An index with zero entries counts as absent and is rebuilt.
  if (keys_.size() < kIndexThreshold) return nullptr;
  if (!key_index_ || key_index_->Entries() == 0) {
    key_index_ = std::make_unique<NamePositionIndex>();
    key_index_->Rebuild(keys_.size(), [this](uint32_t p) -> std::string_view { return keys_[p].name; });
  }
  return key_index_.get();
}

const NamePositionIndex* CWorkspaceNode::ChildIndex() const {
  if (children_.size() < kIndexThreshold) return nullptr;
  if (!child_index_ || child_index_->Entries() == 0) {
    child_index_ = std::make_unique<NamePositionIndex>();
    child_index_->Rebuild(children_.size(),
                          [this](uint32_t p) -> std::string_view { return children_[p]->name_; });
  }
  return child_index_.get();
}

// The match is exact and case-sensitive; the first key of that name wins.
int CWorkspaceNode::FindKey(std::string_view name) const {
  if (const NamePositionIndex* index = KeyIndex()) {
    return index->Find(name, [this](uint32_t p) -> std::string_view { return keys_[p].name; });
  }
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

int CWorkspaceNode::FindKeyIgnoreCase(std::string_view name) const {
  // Always scans linearly, because the index is keyed by the exact name's hash and cannot match
  // other cases.
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (EqualsIgnoreCase(keys_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

void CWorkspaceNode::SetKey(std::string_view name, std::string_view value) {
  int at = FindKey(name);
  // An existing key keeps its position; only its value changes.
  if (at >= 0) {
    keys_[at].value.assign(value);
    return;
  }
  keys_.push_back(CKeyData{std::string(name), std::string(value)});
  // A new key is appended and indexed only if an index already exists; otherwise it is picked up
  // on the next build.
  if (key_index_ && key_index_->Entries() != 0) {
    key_index_->Insert(keys_.back().name, static_cast<uint32_t>(keys_.size() - 1));
  }
}

bool CWorkspaceNode::DeleteKey(std::string_view name) {
  int at = FindKey(name);
  if (at < 0) return false;
  // Later keys shift down one place; Erase renumbers their indexed positions to match.
  keys_.erase(keys_.begin() + at);
  if (key_index_ && key_index_->Entries() != 0) key_index_->Erase(static_cast<uint32_t>(at));
  return true;
}

int CWorkspaceNode::FindChild(std::string_view name) const {
  if (const NamePositionIndex* index = ChildIndex()) {
    return index->Find(name,
                       [this](uint32_t p) -> std::string_view { return children_[p]->name_; });
  }
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i]->name_ == name) return static_cast<int>(i);
  }
  return -1;
}

CWorkspaceNode& CWorkspaceNode::AppendChild(std::string_view name) {
  // Does not check whether the name already exists; FindOrAppendChild is the call that does.
  children_.push_back(std::make_unique<CWorkspaceNode>(std::string(name)));
  if (child_index_ && child_index_->Entries() != 0) {
    child_index_->Insert(children_.back()->name_, static_cast<uint32_t>(children_.size() - 1));
  }
  return *children_.back();
}

CWorkspaceNode& CWorkspaceNode::FindOrAppendChild(std::string_view name) {
  int at = FindChild(name);
  if (at >= 0) return *children_[at];
  return AppendChild(name);
}

void CWorkspaceNode::RemoveChildAt(size_t index) {
  std::unique_ptr<CWorkspaceNode> gone = TakeChildAt(index);
  // `gone` dies here; its destructor flattens its own subtree.
}

std::unique_ptr<CWorkspaceNode> CWorkspaceNode::TakeChildAt(size_t index) {
  // index must be below ChildCount(); the later children shift down, and Erase renumbers them in
  // the index.
  std::unique_ptr<CWorkspaceNode> taken = std::move(children_[index]);
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
  if (child_index_ && child_index_->Entries() != 0) {
    child_index_->Erase(static_cast<uint32_t>(index));
  }
  return taken;
}

void CWorkspaceNode::Clear() {
  // Keys and children go, but the name stays.
  DestroyChildren();
  keys_.clear();
  DropIndexes();
}

void CWorkspaceNode::TakeContentOf(CWorkspaceNode&& other) {
  // Neither node's name changes, and `other` is left empty. Both indexes are dropped because every
  // position changed.
  if (this == &other) return;
  DestroyChildren();
  keys_ = std::move(other.keys_);
  children_ = std::move(other.children_);
  other.keys_.clear();
  other.children_.clear();
  DropIndexes();
  other.DropIndexes();
}

void CWorkspaceNode::CopyContentFrom(const CWorkspaceNode& other) {
  if (this == &other) return;
  // Build the copy aside first: `other` may lie inside this node's subtree.
  CWorkspaceNode copy;
  copy.keys_ = other.keys_;
  // The work list pairs each source node with its new copy, so trees of any depth are copied
  // without recursion. Each child is appended in source order, so order is kept whatever order the
  // subtrees are filled in.
  std::vector<std::pair<const CWorkspaceNode*, CWorkspaceNode*>> work;
  work.emplace_back(&other, &copy);
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    to->children_.reserve(from->children_.size());
    for (const auto& child : from->children_) {
      auto made = std::make_unique<CWorkspaceNode>(child->name_);
      made->keys_ = child->keys_;
      work.emplace_back(child.get(), made.get());
      to->children_.push_back(std::move(made));
    }
  }
  // Moving the finished copy in replaces the old content and drops this node's indexes.
  TakeContentOf(std::move(copy));
}

}  // namespace tolvan
