/*
 * Turns the parser's callbacks into a workspace tree. stack_ holds the open Subnode elements: the
 * first must carry the expected type and stands for the target node itself, and each later one
 * becomes a new child of current_. A Key start remembers the name, and the text that follows
 * becomes that key's value in current_. Any break of the dialect ends the load through Fail with
 * its message. LoadFile reads the file under a size limit, drops a byte-order mark and adds the
 * file name to a parse error.
 */
#include "common/workspace_xml_reader.h"

#include "platform/atomic_file.h"

namespace tolvan {

namespace {

constexpr std::string_view kSubnode = "Subnode";
constexpr std::string_view kKey = "Key";
constexpr std::string_view kWorkspaceClass = "CWorkspaceClass";

// Blank text between tags is allowed.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Exactly one attribute with that name; a second attribute or another name is refused.
bool HasOnly(const CTagOptionArray& options, std::string_view name) {
  return options.size() == 1 && options[0].name == name;
}

}  // namespace

CWorkspaceXMLReader::CWorkspaceXMLReader(CWorkspaceNode& target, std::string_view expected_type)
    : target_(&target), expected_type_(expected_type) {}

void CWorkspaceXMLReader::LoadText(CWorkspaceNode& target, std::string_view text,
                                   std::string_view expected_type) {
  CWorkspaceXMLReader reader(target, expected_type);
  reader.Parse(text);
}

void CWorkspaceXMLReader::LoadFile(CWorkspaceNode& target, const std::string& file_name,
                                   std::string_view expected_type) {
  std::string bytes;
  std::string error;
  platform::FileStep step = platform::FileStep::kNone;
  if (platform::ReadWholeFile(file_name, kMaxXmlDocumentBytes, &bytes, &error, &step) != 0) {
    // The step reported by ReadWholeFile picks the message: open, size limit, or any other read
    // failure.
    const char* message = step == platform::FileStep::kOpen     ? xml_message::kFileOpen
                          : step == platform::FileStep::kTooLarge ? xml_message::kTooLarge
                                                                  : xml_message::kFileRead;
    throw CXMLTextParserException(message, 0, error);
  }
  // Files are UTF-8 like the texts in memory. A byte-order mark, which other editors may
  // put in front, is not part of the document.
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  try {
    LoadText(target, text, expected_type);
  } catch (const CXMLTextParserException& e) {
    // The position is kept, counted in the text after the mark; the detail names the file and the
    // position.
    throw CXMLTextParserException(e.GetMessage(), e.GetPosition(),
                                  file_name + ", position " + std::to_string(e.GetPosition()));
  }
}

void CWorkspaceXMLReader::OnStartTag(std::string_view name, const CTagOptionArray& options) {
  if (in_key_) Fail(xml_message::kTagInKey);
  if (name == kSubnode) {
    if (!HasOnly(options, "name")) Fail(xml_message::kBadSubnode);
    std::string_view node_name = options[0].value;
    if (node_name.size() > kMaxXmlNameBytes) Fail(xml_message::kNameTooLong);
    if (stack_.empty()) {
      // The outer Subnode is mapped onto the target, not added as a child, so the document's top
      // level fills the target directly.
      if (node_name != expected_type_) Fail(xml_message::kNoFirstSubnode);
      current_ = target_;
    } else {
      // stack_ counts the outer Subnode too: Nested(kMaxXmlDepth) opens its last Subnode with
      // kMaxXmlDepth-1 open and passes, while one more level fails.
      if (stack_.size() >= kMaxXmlDepth) Fail(xml_message::kTooDeep);
      // A repeated child name is an error rather than a merge, because AppendChild requires a new
      // name.
      if (current_->FindChild(node_name) >= 0) Fail(xml_message::kDuplicateSubnode);
      current_ = &current_->AppendChild(node_name);
    }
    stack_.push_back(current_);
    return;
  }
  if (name == kKey) {
    if (stack_.empty() || !HasOnly(options, "name")) Fail(xml_message::kBadKey);
    if (options[0].value.size() > kMaxXmlNameBytes) Fail(xml_message::kNameTooLong);
    in_key_ = true;
    // The key is created only when OnData delivers its text.
    key_name_.assign(options[0].value);
    return;
  }
  if (name == kWorkspaceClass) {
    if (!stack_.empty() || !HasOnly(options, "type")) Fail(xml_message::kBadWorkspaceClass);
    // Allowed only before the first Subnode, and only with the expected type.
    if (options[0].value != expected_type_) Fail(xml_message::kTypeMismatch);
    return;
  }
  Fail(xml_message::kUnknownTag);
}

void CWorkspaceXMLReader::OnEndTag(std::string_view name) {
  if (name == kSubnode) {
    if (in_key_) Fail(xml_message::kTagInKey);
    if (stack_.empty()) Fail(xml_message::kUnbalancedSubnode);
    stack_.pop_back();
    // After the outer Subnode closes, current_ is null and stack_ is empty, so a later Key fails
    // its stack_ check.
    current_ = stack_.empty() ? nullptr : stack_.back();
    return;
  }
  if (name == kKey) {
    if (!in_key_) Fail(xml_message::kBadEndTag);
    in_key_ = false;
    return;
  }
  if (name == kWorkspaceClass) {
    // The end tag is accepted outside a key without checking that a start tag was seen.
    if (in_key_) Fail(xml_message::kTagInKey);
    return;
  }
  Fail(xml_message::kUnknownTag);
}

// Comments, declarations and other markup are ignored.
void CWorkspaceXMLReader::OnOtherTag(std::string_view) {}

void CWorkspaceXMLReader::OnData(std::string_view text) {
  if (in_key_) {
    // SetKey replaces a key of the same name in place, so a later duplicate wins at the first
    // one's position.
    current_->SetKey(key_name_, text);
    return;
  }
  for (char c : text) {
    // Outside a key, only blanks may appear between tags.
    if (!IsBlank(c)) Fail(xml_message::kStrayData);
  }
}

void CWorkspaceXMLReader::OnEnd() {
  // A text that never opened a Subnode, such as an empty one, passes.
  if (!stack_.empty()) Fail(xml_message::kUnclosedSubnode);
}

}  // namespace tolvan
