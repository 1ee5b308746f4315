/*
 * Serializes a CWorkspaceNode tree into the workspace XML dialect and writes it to a file. ToText
 * checks the type and writes the header. It then walks the tree depth-first with an explicit stack
 * of (node, next child index) pairs. Each node's opening line and keys are written when it is
 * first reached, and its closing line when its children run out. ToFile builds the whole text
 * first, so a refused tree never touches the file, then hands it to an atomic write.
 */
#include "common/workspace_xml_writer.h"

#include <cstring>
#include <utility>
#include <vector>

#include "common/text_escape.h"
#include "common/xml_text_parser.h"
#include "platform/atomic_file.h"

namespace tolvan {

namespace {

constexpr std::string_view kHeaderStart =
    "<?xml version=\"1.0\"?>\r\n<!--Orvantis CWorkspace class.-->\r\n<CWorkspaceClass type=\"";
constexpr std::string_view kHeaderEnd = "\">\r\n";
constexpr std::string_view kNodeStart = "<Subnode name=\"";
constexpr std::string_view kNodeStartEnd = "\">\r\n";
constexpr std::string_view kKeyStart = "\t<Key name=\"";
constexpr std::string_view kKeyMiddle = "\">";
constexpr std::string_view kKeyEnd = "</Key>\r\n";
constexpr std::string_view kNodeEnd = "</Subnode>\r\n";
constexpr std::string_view kFooter = "</CWorkspaceClass>\r\n";

// Refuses names the reader could not read back. The too-long message shows only the first 64
// bytes, followed by "...".
void CheckName(std::string_view name) {
  if (name.size() > kMaxXmlNameBytes) {
    throw CWorkspaceXMLWriterException(xml_message::kNameTooLong,
                                       std::string(name.substr(0, 64)) + "...");
  }
  for (char c : name) {
    if (c == '"' || c == '<' || c == '>' || c == '\t' || c == '\0') {
      throw CWorkspaceXMLWriterException(xml_message::kUnwritableName, std::string(name));
    }
  }
}

// Keys are written right after the opening line, so they always come before children. Children are
// added later by the walk in ToText. A refused key throws after the node line is already in `out`.
void AppendNodeStart(std::string& out, std::string_view indent, const CWorkspaceNode& node) {
  CheckName(node.GetName());
  out.append(indent);
  out.append(kNodeStart);
  out.append(node.GetName());
  out.append(kNodeStartEnd);
  for (const CKeyData& key : node.Keys()) {
    CheckName(key.name);
    if (std::memchr(key.value.data(), '\0', key.value.size()) != nullptr) {
      throw CWorkspaceXMLWriterException(xml_message::kNulCharacter, key.name);
    }
    out.append(indent);
    out.append(kKeyStart);
    out.append(key.name);
    out.append(kKeyMiddle);
    // Only values are escaped; CheckName keeps names free of the characters that would need it.
    CTextEscape::Xml().EscapeTo(key.value, out);
    out.append(kKeyEnd);
  }
}

}  // namespace

std::string CWorkspaceXMLWriterException::Describe() const {
  if (detail_.empty()) return message_;
  return message_ + " (" + detail_ + ")";
}

std::string CWorkspaceXMLWriter::ToText(const CWorkspaceNode& root, std::string_view type) {
  CheckName(type);
  std::string out;
  out.reserve(4096);
  out.append(kHeaderStart);
  out.append(type);
  out.append(kHeaderEnd);

  // Each entry: a node whose start and keys are written, and the next child to write.
  std::vector<std::pair<const CWorkspaceNode*, size_t>> stack;
  std::string indent = "\t";
  AppendNodeStart(out, indent, root);
  stack.emplace_back(&root, 0);
  while (!stack.empty()) {
    // `next` is advanced before the push below, because emplace_back may reallocate and leave this
    // reference dangling.
    auto& [node, next] = stack.back();
    if (next < node->ChildCount()) {
      const CWorkspaceNode& child = node->ChildAt(next++);
      // The stack counts the root, so a tree at most kMaxXmlDepth nodes deep is accepted. With 64
      // entries on the stack, a 65th level throws.
      if (stack.size() >= kMaxXmlDepth) {
        throw CWorkspaceXMLWriterException(xml_message::kTooDeep, child.GetName());
      }
      // One tab per level. The root sits at one tab and its keys share that indent.
      indent.push_back('\t');
      AppendNodeStart(out, indent, child);
      stack.emplace_back(&child, 0);
    } else {
      out.append(indent);
      out.append(kNodeEnd);
      indent.pop_back();
      stack.pop_back();
    }
    // Checked on every step, so an oversized tree stops early instead of being built in full.
    if (out.size() > kMaxXmlDocumentBytes) {
      throw CWorkspaceXMLWriterException(xml_message::kTooLarge);
    }
  }
  out.append(kFooter);
  // The footer alone can push a text just under the limit over it.
  if (out.size() > kMaxXmlDocumentBytes) throw CWorkspaceXMLWriterException(xml_message::kTooLarge);
  return out;
}

void CWorkspaceXMLWriter::ToFile(const CWorkspaceNode& root, const std::string& file_name,
                                 std::string_view type) {
  // Texts in memory are already UTF-8, the encoding of the file.
  std::string text = ToText(root, type);
  std::string error;
  platform::FileStep step = platform::FileStep::kNone;
  // The step reported by the write decides whether an open or a write failure is reported. The
  // system's reason becomes the detail.
  if (platform::WriteFileAtomically(file_name, text, &error, &step) != 0) {
    throw CWorkspaceXMLWriterException(
        step == platform::FileStep::kOpen ? xml_message::kFileOpen : xml_message::kFileWrite,
        error);
  }
}

}  // namespace tolvan
