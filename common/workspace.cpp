/*
 * Holds one document as a node tree behind a recursive lock and moves it to and from the XML
 * dialect through the reader and writer. Path text is split on the separator by Walk, which
 * Resolve uses to find or create the node an accessor names plus its final component. Each load
 * empties the tree first; load and save turn a parser or writer exception into -1 or an empty text
 * and record its description for GetLastError. The export and import helpers copy a subtree
 * through a temporary document, so at most one document lock is held at a time.
 */
#include "common/workspace.h"

#include "common/workspace_xml_reader.h"
#include "common/workspace_xml_writer.h"

namespace tolvan {

namespace {

// Walks `text` from `node`: every component followed by "::" names a child (created when
// missing); the remainder is the leaf.
CWorkspaceNode* Walk(CWorkspaceNode* node, std::string_view text, std::string_view* leaf) {
  // Example: "A::B::k" finds or creates child A, then its child B, and leaves "k" as the leaf;
  // text with no separator returns the node unchanged with the whole text as the leaf.
  for (;;) {
    size_t separator = text.find(kPathSeparator);
    if (separator == std::string_view::npos) break;
    node = &node->FindOrAppendChild(text.substr(0, separator));
    text.remove_prefix(separator + kPathSeparator.size());
  }
  *leaf = text;
  return node;
}

}  // namespace

CWorkspace::CWorkspace(std::string_view type)
    : root_(std::string(type.empty() ? kDefaultWorkspaceType : type)),
      type_(type.empty() ? kDefaultWorkspaceType : type) {}

CWorkspace::~CWorkspace() = default;

CWorkspaceNode& CWorkspace::Resolve(std::string_view path, std::string_view leaf_path,
                                    std::string_view* leaf) {
  // A leading "::" is the root itself, never a child with an empty name.
  if (path.substr(0, kPathSeparator.size()) == kPathSeparator) {
    path.remove_prefix(kPathSeparator.size());
  }
  std::string_view rest;
  CWorkspaceNode* node = Walk(&root_, path, &rest);
  // An accessor path always ends with "::"; a remainder would be a child named by it.
  if (!rest.empty()) node = &node->FindOrAppendChild(rest);
  return *Walk(node, leaf_path, leaf);
}

std::string CWorkspace::GetLastError() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return last_error_;
}

void CWorkspace::SetLastError(std::string text) { last_error_ = std::move(text); }

int CWorkspace::LoadFile(const std::string& file_name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The tree is emptied before reading, so on a parse error only the nodes read before the error
  // remain.
  root_.Clear();
  try {
    CWorkspaceXMLReader::LoadFile(root_, file_name, type_);
  } catch (const CXMLTextParserException& e) {
    SetLastError(e.Describe());
    return -1;
  }
  SetLastError({});
  return 0;
}

int CWorkspace::LoadText(std::string_view text) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  root_.Clear();
  try {
    CWorkspaceXMLReader::LoadText(root_, text, type_);
  } catch (const CXMLTextParserException& e) {
    // Text has no file name, so the parser's character position is added to locate the error.
    SetLastError(e.Describe() + " (position " + std::to_string(e.GetPosition()) + ")");
    return -1;
  }
  SetLastError({});
  return 0;
}

int CWorkspace::LoadUtf8Text(std::string_view text) { return LoadText(text); }

int CWorkspace::SaveFile(const std::string& file_name, std::string_view path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string_view leaf;
  Resolve(path, {}, &leaf);
  try {
    CWorkspaceXMLWriter::ToFile(root_, file_name, type_);
  } catch (const CWorkspaceXMLWriterException& e) {
    // The file name is appended only when the writer's detail does not already contain it, so it
    // never appears twice.
    SetLastError(e.GetDetail().find(file_name) == std::string::npos
                     ? e.Describe() + " (" + file_name + ")"
                     : e.Describe());
    return -1;
  }
  SetLastError({});
  return 0;
}

std::string CWorkspace::SaveText(std::string_view path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string_view leaf;
  Resolve(path, {}, &leaf);
  try {
    std::string text = CWorkspaceXMLWriter::ToText(root_, type_);
    SetLastError({});
    return text;
  } catch (const CWorkspaceXMLWriterException& e) {
    SetLastError(e.Describe());
    return {};
  }
}

std::string CWorkspace::SaveUtf8Text(std::string_view path) { return SaveText(path); }

CWorkspaceAccess CWorkspace::GetAccess(std::string_view path) {
  return CWorkspaceAccess(this, path);
}

std::string ExportWorkspaceNode(const CWorkspaceAccess& node, std::string_view type) {
  // Example: a node at "Rules::R1::" with an empty type gives a document of type "R1" whose root
  // has one child "R1" holding the copy.
  std::string name = type.empty() ? node.GetNodeName() : std::string(type);
  CWorkspace temporary(name);
  CWorkspaceAccess target = temporary.GetAccess({}).GetChild(name);
  target.CopyFrom(node);
  return temporary.SaveText();
}

int ImportWorkspaceNode(const CWorkspaceAccess& node, std::string_view text) {
  CWorkspace temporary;
  int result = temporary.LoadText(text);
  if (result != 0) return result;
  // The first child is copied under the temporary's lock and assigned after that lock is released,
  // so the target's lock is never taken while it is held; an empty root returns 0 with the target
  // untouched.
  CWorkspaceNode first;
  {
    std::lock_guard<std::recursive_mutex> lock(temporary.Mutex());
    if (temporary.Root().ChildCount() == 0) return result;
    first.CopyContentFrom(temporary.Root().ChildAt(0));
  }
  node.AssignContent(std::move(first));
  return result;
}

}  // namespace tolvan
