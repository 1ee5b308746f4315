/*
 * Reads and writes one node of a document through a stored path, always ending in the separator,
 * taking the document's lock for each call. LockNode is the shared step: it locks, resolves the
 * path plus any key or child components through the document (creating missing nodes), and returns
 * the node together with the lock, which is held until the result goes out of scope. Typed values
 * are stored as decimal text; the reads parse them with saturating integer conversion. A null
 * document makes every operation do nothing and return the default or zero.
 */
#include "common/workspace_access.h"

#include <limits>

#include "common/workspace.h"

namespace tolvan {

namespace {

bool IsRootPath(std::string_view path) { return path.empty() || path == kPathSeparator; }

bool IsConversionBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// Examples: "" and "::" both become "::", the root; "A" becomes "A::"; "::A::" becomes "A::".
CWorkspaceAccess::CWorkspaceAccess(CWorkspace* workspace, std::string_view path)
    : path_(path), workspace_(workspace) {
  if (path_.size() < 2 || path_.compare(path_.size() - 2, 2, kPathSeparator) != 0) {
    path_.append(kPathSeparator);
  }
  // "::X::" (a child path built on the root accessor) names the root's child X.
  if (path_.size() > 2 && path_.compare(0, 2, kPathSeparator) == 0) path_.erase(0, 2);
}

CWorkspaceAccess::~CWorkspaceAccess() = default;

// The returned node pointer is valid only while the returned lock lives; a null document yields no
// lock and a null node.
CWorkspaceAccess::LockedNode CWorkspaceAccess::LockNode(std::string_view key) const {
  LockedNode locked;
  if (!workspace_) return locked;
  locked.lock = std::unique_lock<std::recursive_mutex>(workspace_->Mutex());
  locked.node = &workspace_->Resolve(path_, key, &locked.leaf);
  return locked;
}

// From the root, "X" gives "X::"; from "A::", it gives "A::X::".
std::string CWorkspaceAccess::ChildPath(std::string_view name) const {
  std::string path = IsRootPath(path_) ? std::string() : path_;
  path.append(name);
  path.append(kPathSeparator);
  return path;
}

void CWorkspaceAccess::Clear() const {
  if (LockedNode n = LockNode(); n.node) n.node->Clear();
}

void CWorkspaceAccess::AssignContent(CWorkspaceNode&& content) const {
  if (LockedNode n = LockNode(); n.node) n.node->TakeContentOf(std::move(content));
}

void CWorkspaceAccess::CopyFrom(const CWorkspaceAccess& source) const {
  if (!workspace_) return;
  // The snapshot is taken under the source's lock alone, and put in under this
  // document's lock alone: the two locks are never held together.
  CWorkspaceNode snapshot;
  if (LockedNode from = source.LockNode(); from.node) snapshot.CopyContentFrom(*from.node);
  AssignContent(std::move(snapshot));
}

CWorkspaceAccess CWorkspaceAccess::GetChild(std::string_view name) const {
  return CWorkspaceAccess(workspace_, ChildPath(name));
}

std::string CWorkspaceAccess::GetNodeName() const {
  std::string_view path = path_;
  if (path.size() >= 2 && path.substr(path.size() - 2) == kPathSeparator) {
    path.remove_suffix(2);
  }
  // Example: "A::B::" is cut to "A::B" and the text after its last colon, "B", is returned; the
  // root's "::" gives "".
  size_t colon = path.rfind(':');
  if (colon == std::string_view::npos) return std::string(path);
  return std::string(path.substr(colon + 1));
}

void CWorkspaceAccess::SetString(std::string_view key, std::string_view value) const {
  if (LockedNode n = LockNode(key); n.node) n.node->SetKey(n.leaf, value);
}

void CWorkspaceAccess::SetInt(std::string_view key, int32_t value) const {
  SetString(key, std::to_string(value));
}

void CWorkspaceAccess::SetInt64(std::string_view key, int64_t value) const {
  SetString(key, std::to_string(value));
}

void CWorkspaceAccess::SetUInt(std::string_view key, uint32_t value) const {
  SetString(key, std::to_string(value));
}

std::string CWorkspaceAccess::GetString(std::string_view key, std::string_view default_value,
                                        int ignore_case) const {
  // Because resolving creates missing nodes, a read through this accessor can add empty nodes even
  // when the key is absent.
  LockedNode n = LockNode(key);
  if (!n.node) return std::string(default_value);
  int at = ignore_case ? n.node->FindKeyIgnoreCase(n.leaf) : n.node->FindKey(n.leaf);
  if (at < 0) return std::string(default_value);
  return n.node->Keys()[static_cast<size_t>(at)].value;
}

// Leading blanks and one sign are skipped, digits are read until the first non-digit, and no
// digits gives 0. Example: "-9223372036854775808" reaches a magnitude of exactly kLimit on its
// last digit and returns the minimum; the same digits without the sign return the maximum.
int64_t CWorkspaceAccess::ParseInt64(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsConversionBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate the magnitude as unsigned and saturate once past the signed range.
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Checks before multiplying: magnitude * 10 + digit would exceed kLimit exactly when magnitude
    // is greater than (kLimit - digit) / 10, so the sum is never computed past its range.
    if (magnitude > (kLimit - digit) / 10) {
      magnitude = kLimit + 1;  // saturated; stays so for the remaining digits
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (negative) {
    if (magnitude >= kLimit) return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(magnitude);
  }
  if (magnitude >= kLimit) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(magnitude);
}

int32_t CWorkspaceAccess::ParseInt32(std::string_view text) {
  int64_t value = ParseInt64(text);
  // Values past the 32-bit range clamp: "3000000000" gives 2147483647.
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The typed reads turn the default into text and convert whatever GetString returns, so
// the default applies exactly when the key is missing.
int32_t CWorkspaceAccess::GetInt(std::string_view key, int32_t default_value,
                                 int ignore_case) const {
  return ParseInt32(GetString(key, std::to_string(default_value), ignore_case));
}

int64_t CWorkspaceAccess::GetInt64(std::string_view key, int64_t default_value,
                                   int ignore_case) const {
  return ParseInt64(GetString(key, std::to_string(default_value), ignore_case));
}

uint32_t CWorkspaceAccess::GetUInt(std::string_view key, uint32_t default_value,
                                   int ignore_case) const {
  // Parsed as 64-bit and then cast, so every uint32_t default converts back unchanged; the cast
  // keeps the low 32 bits of any parsed value.
  return static_cast<uint32_t>(
      ParseInt64(GetString(key, std::to_string(default_value), ignore_case)));
}

void CWorkspaceAccess::DeleteKey(std::string_view key) const {
  if (LockedNode n = LockNode(key); n.node) n.node->DeleteKey(n.leaf);
}

int CWorkspaceAccess::GetKeyCount() const {
  LockedNode n = LockNode();
  return n.node ? static_cast<int>(n.node->Keys().size()) : 0;
}

int CWorkspaceAccess::GetKeyNames(std::vector<std::string>& names) const {
  names.clear();
  if (LockedNode n = LockNode(); n.node) {
    names.reserve(n.node->Keys().size());
    for (const CKeyData& key : n.node->Keys()) names.push_back(key.name);
  }
  return static_cast<int>(names.size());
}

void CWorkspaceAccess::GetKeys(CKeyDataArray& keys) const {
  keys.clear();
  // The keys are copied under the lock, so the caller gets a snapshot that later writes do not
  // change.
  if (LockedNode n = LockNode(); n.node) keys = n.node->Keys();
}

void CWorkspaceAccess::DeleteChild(std::string_view name) const {
  if (!name.empty()) {
    LockedNode n = LockNode();
    if (!n.node) return;
    int at = n.node->FindChild(name);
    if (at >= 0) n.node->RemoveChildAt(static_cast<size_t>(at));
    return;
  }
  if (IsRootPath(path_)) {
    Clear();  // the root cannot leave its document; it is emptied instead
    return;
  }
  // Remove this accessor's own node from its parent.
  std::string_view path = path_;
  path.remove_suffix(kPathSeparator.size());
  size_t separator = path.rfind(kPathSeparator);
  std::string_view parent_path =
      separator == std::string_view::npos ? std::string_view() : path.substr(0, separator + 2);
  std::string_view own_name =
      separator == std::string_view::npos ? path : path.substr(separator + 2);
  CWorkspaceAccess(workspace_, parent_path).DeleteChild(own_name);
}

int CWorkspaceAccess::GetChildCount() const {
  LockedNode n = LockNode();
  return n.node ? static_cast<int>(n.node->ChildCount()) : 0;
}

int CWorkspaceAccess::GetChildNames(std::vector<std::string>& names) const {
  names.clear();
  if (LockedNode n = LockNode(); n.node) {
    names.reserve(n.node->ChildCount());
    // Names are listed in the node's child order.
    for (size_t i = 0; i < n.node->ChildCount(); ++i) names.push_back(n.node->ChildAt(i).GetName());
  }
  return static_cast<int>(names.size());
}

}  // namespace tolvan
