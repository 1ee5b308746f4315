// CWorkspaceAccess: a light handle on one node of one workspace document, named by its
// path ("Setting::ProtectRule::ProtectRule_0003::"). It offers typed reads and writes of the
// node's keys and whole-node operations; every operation takes the workspace's lock for its
// whole duration and first resolves the path, creating the nodes of the path that are
// missing (reads included). Accessors are copied by value, hold no lock between calls and
// stay valid across loads of their workspace; the workspace must outlive them.
//
// Like a pointer, an accessor is a handle: its operations are const because they change the
// document, never the handle.
//
// Key names may carry a relative path ("Description::Title"). All values are text: numbers
// are written as decimal text and converted back on read, with the caller's default applying
// only to a missing key.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/workspace_node.h"

namespace tolvan {

class CWorkspace;

// The path separator of accessor paths.
inline constexpr std::string_view kPathSeparator = "::";

class CWorkspaceAccess {
 public:
  // Names nothing; must be assigned before use.
  CWorkspaceAccess() = default;
  // `path` gets a trailing "::" unless it already ends with one; "" names the root.
  CWorkspaceAccess(CWorkspace* workspace, std::string_view path);
  CWorkspaceAccess(const CWorkspaceAccess&) = default;
  CWorkspaceAccess& operator=(const CWorkspaceAccess&) = default;
  virtual ~CWorkspaceAccess();

  // Removes every key and child of the node; the node and its name stay.
  virtual void Clear() const;
  // Replaces this node's keys and children by a copy of the source node's. The source is
  // taken as a snapshot under its own workspace's lock before this workspace is locked, so
  // copies between two documents never deadlock and an overlapping copy (a node into its
  // own child, or the reverse) loses nothing. The node keeps its own name.
  virtual void CopyFrom(const CWorkspaceAccess& source) const;
  // An accessor on the child `name` (created by the first operation through it).
  virtual CWorkspaceAccess GetChild(std::string_view name) const;
  // The last name of the path ("" for the root).
  virtual std::string GetNodeName() const;

  virtual void SetString(std::string_view key, std::string_view value) const;
  virtual void SetInt(std::string_view key, int32_t value) const;
  virtual void SetInt64(std::string_view key, int64_t value) const;
  virtual void SetUInt(std::string_view key, uint32_t value) const;

  // Value of the first key whose name matches (ignoring ASCII case when ignore_case is
  // non-zero); `default_value` when none does. A read never creates a key.
  virtual std::string GetString(std::string_view key, std::string_view default_value = {},
                                int ignore_case = 0) const;
  // Decimal conversion: leading blanks and one sign accepted, stops at the first non-digit,
  // a text not beginning with a number reads 0; values beyond the conversion's width clamp.
  virtual int32_t GetInt(std::string_view key, int32_t default_value = 0,
                         int ignore_case = 0) const;
  virtual int64_t GetInt64(std::string_view key, int64_t default_value = 0,
                           int ignore_case = 0) const;
  // The 64-bit conversion's low 32 bits ("-1" reads 4294967295).
  virtual uint32_t GetUInt(std::string_view key, uint32_t default_value = 0,
                           int ignore_case = 0) const;

  virtual void DeleteKey(std::string_view key) const;
  virtual int GetKeyCount() const;
  // Empties `names`, appends every key name in order, returns the count.
  virtual int GetKeyNames(std::vector<std::string>& names) const;
  // Replaces `keys` by a copy of the node's keys in order.
  virtual void GetKeys(CKeyDataArray& keys) const;
  // Removes the child `name`. With "" removes this node from its parent; on the root
  // accessor that empties the whole document.
  virtual void DeleteChild(std::string_view name) const;
  virtual int GetChildCount() const;
  // Empties `names`, appends every child name in order, returns the count.
  virtual int GetChildNames(std::vector<std::string>& names) const;

  // Replaces the node's keys and children by those of `content` (moved in); the name stays.
  void AssignContent(CWorkspaceNode&& content) const;

  // Path of `name` below this accessor's node: path + name + "::" ("name::" below the root).
  std::string ChildPath(std::string_view name) const;

  const std::string& GetPath() const { return path_; }
  CWorkspace* GetWorkspace() const { return workspace_; }

  // Decimal text conversions shared by the typed reads (and their tests).
  static int64_t ParseInt64(std::string_view text);
  static int32_t ParseInt32(std::string_view text);

 protected:
  // This accessor's node, or the node that holds `key` (a key name with an optional
  // relative path), resolved under the document's lock, which the result keeps until it
  // goes away. `node` is null on an accessor that names no workspace.
  struct LockedNode {
    std::unique_lock<std::recursive_mutex> lock;
    CWorkspaceNode* node = nullptr;
    std::string_view leaf;
  };
  LockedNode LockNode(std::string_view key = {}) const;

 private:
  std::string path_;
  CWorkspace* workspace_ = nullptr;
};

}  // namespace tolvan
