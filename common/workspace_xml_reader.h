// CWorkspaceXMLReader: builds a workspace tree from the XML dialect. Nodes and keys go
// straight into the target node, so a failed load keeps what was read before the error.
// Nesting deeper than kMaxXmlDepth, names longer than kMaxXmlNameBytes and files larger
// than kMaxXmlDocumentBytes are refused with a parser error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/workspace_node.h"
#include "common/xml_text_parser.h"

namespace tolvan {

class CWorkspaceXMLReader : public CXMLTextParser {
 public:
  // `target` must be empty; the first subnode must be named `expected_type`.
  CWorkspaceXMLReader(CWorkspaceNode& target, std::string_view expected_type);

  // Both throw CXMLTextParserException.
  static void LoadText(CWorkspaceNode& target, std::string_view text,
                       std::string_view expected_type);
  // A file that cannot be opened or read is reported with the dialect's message and, as
  // detail, the file name and the system's reason.
  static void LoadFile(CWorkspaceNode& target, const std::string& file_name,
                       std::string_view expected_type);

 protected:
  void OnStartTag(std::string_view name, const CTagOptionArray& options) override;
  void OnEndTag(std::string_view name) override;
  void OnOtherTag(std::string_view text) override;
  void OnData(std::string_view text) override;
  void OnEnd() override;

 private:
  CWorkspaceNode* target_;
  CWorkspaceNode* current_ = nullptr;
  std::vector<CWorkspaceNode*> stack_;  // open nodes, newest last
  std::string key_name_;
  bool in_key_ = false;
  std::string expected_type_;
};

}  // namespace tolvan
