// CWorkspace: one document of the system (the setting document, a template, a packet
// payload): a tree of named nodes holding ordered text keys, with a recursive lock. Nodes
// are reached through CWorkspaceAccess handles with "::" paths; the text form is the XML
// dialect of workspace_xml_writer.h / workspace_xml_reader.h.
//
// Every operation takes the lock for its whole duration. Load and save report failure as
// -1 (or an empty text) and keep the reason, naming the file and the system's reason, for
// GetLastError(); files are written completely or not at all.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "common/workspace_access.h"
#include "common/workspace_node.h"

namespace tolvan {

inline constexpr std::string_view kDefaultWorkspaceType = "CWorkspace";

class CWorkspace {
 public:
  // An empty type gives "CWorkspace"; the root node is named with the type.
  explicit CWorkspace(std::string_view type = {});
  CWorkspace(const CWorkspace&) = delete;
  CWorkspace& operator=(const CWorkspace&) = delete;
  virtual ~CWorkspace();

  // Empties the document, then reads the file in the XML dialect. 0, or -1 with the nodes
  // read before the error left in place and the reason in GetLastError().
  int LoadFile(const std::string& file_name);
  // The same from text in memory.
  int LoadText(std::string_view text);
  // The same from UTF-8 text (pipe packets). Texts in memory are UTF-8 here, so this is
  // LoadText; kept apart because callers name the encoding they hold.
  int LoadUtf8Text(std::string_view text);

  // Writes the whole document to `file_name` atomically (the path is only resolved, which
  // creates it when missing). 0, or -1 with the old file untouched.
  int SaveFile(const std::string& file_name, std::string_view path = {});
  // The whole document as XML text; empty when it cannot be written.
  std::string SaveText(std::string_view path = {});
  std::string SaveUtf8Text(std::string_view path = {});

  // An accessor on `path` of this document.
  CWorkspaceAccess GetAccess(std::string_view path);

  const std::string& GetType() const { return type_; }
  // The reason of the last failed load or save ("" after a success).
  std::string GetLastError() const;

  // The document lock (recursive). Callers that need several operations to be atomic hold
  // it around them; the accessors take it themselves.
  std::recursive_mutex& Mutex() const { return mutex_; }

  // Resolves `path` then `leaf_path` (a key name or child name, possibly with "::"
  // components) from the root, creating missing nodes; returns the node and sets *leaf to
  // the last component. REQUIRES: the caller holds Mutex().
  CWorkspaceNode& Resolve(std::string_view path, std::string_view leaf_path,
                          std::string_view* leaf);
  // The root node. REQUIRES: the caller holds Mutex().
  CWorkspaceNode& Root() { return root_; }

 private:
  friend class CWorkspaceAccess;
  void SetLastError(std::string text);

  CWorkspaceNode root_;
  mutable std::recursive_mutex mutex_;
  std::string type_;
  std::string last_error_;
};

// Subtree export and import (the editor's copy and paste of rules).
// Export: a temporary document of type `type` (the node's own name when empty) whose root
// child of that name holds a copy of `node`; the result is its text ("" on failure).
std::string ExportWorkspaceNode(const CWorkspaceAccess& node, std::string_view type);
// Import: loads `text` as a document of type "CWorkspace"; when that succeeds and its root
// has a child, `node` becomes a copy of the first child. Returns the load's result.
int ImportWorkspaceNode(const CWorkspaceAccess& node, std::string_view text);

}  // namespace tolvan
