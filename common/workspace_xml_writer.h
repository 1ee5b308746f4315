// CWorkspaceXMLWriter: writes a workspace tree in the XML dialect, byte for byte:
//
//   <?xml version="1.0"?>CRLF
//   <!--Orvantis CWorkspace class.-->CRLF
//   <CWorkspaceClass type="T">CRLF
//   TAB<Subnode name="T">CRLF                 (the root, named with the type)
//   TAB TAB<Key name="k">escaped value</Key>CRLF
//   TAB TAB<Subnode name="child">CRLF ... TAB TAB</Subnode>CRLF
//   TAB</Subnode>CRLF
//   </CWorkspaceClass>CRLF
//
// Only key values are escaped ("&lt;", "&gt;", "&amp;"); names and the type are written as
// they are. Whatever the reader could not read back is refused with the writer's exception
// instead of being written: a name or type holding '"', '<', '>', TAB or NUL, a name longer
// than kMaxXmlNameBytes, a value holding NUL, a tree deeper than kMaxXmlDepth, a text
// larger than kMaxXmlDocumentBytes. The tree is walked with an explicit stack.
#pragma once

#include <string>
#include <string_view>

#include "common/workspace_node.h"

namespace tolvan {

class CWorkspaceXMLWriterException {
 public:
  explicit CWorkspaceXMLWriterException(std::string message, std::string detail = {})
      : message_(std::move(message)), detail_(std::move(detail)) {}
  const std::string& GetMessage() const { return message_; }
  const std::string& GetDetail() const { return detail_; }
  std::string Describe() const;

 private:
  std::string message_;
  std::string detail_;
};

class CWorkspaceXMLWriter {
 public:
  // The text form of `root` as a document of type `type`. Throws on an unwritable tree.
  static std::string ToText(const CWorkspaceNode& root, std::string_view type);
  // Writes the text form to `file_name` (UTF-8, no byte-order mark), replacing the file
  // atomically. Throws on an unwritable tree or a file error; the old file then stays.
  static void ToFile(const CWorkspaceNode& root, const std::string& file_name,
                     std::string_view type);
};

}  // namespace tolvan
