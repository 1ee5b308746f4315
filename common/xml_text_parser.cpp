/*
 * Tokenizes the workspace XML dialect. Parse trims the input and refuses oversized text or text
 * with NUL. It then alternates ReadTag and ReadData until the offset reaches the end, and finally
 * calls OnEnd. ReadTag sends declarations and comments to OnOtherTag, end tags to OnEndTag, and
 * start tags with options split by SplitTag to OnStartTag. A self-closing tag produces both a
 * start and an end. Only data after a start tag reaches OnData. options_, data_ and tag_copy_ are
 * reused for each token, which is why views last only for one callback.
 */
#include "common/xml_text_parser.h"

#include <cstring>

#include "common/text_escape.h"

namespace tolvan {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// A tag name must begin with a letter. Bytes of multi-byte characters count as letters;
// the tree builder then rejects names outside the dialect with its own message.
bool IsLetter(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0x80;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    char b = prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

std::string CXMLTextParserException::Describe() const {
  if (detail_.empty()) return message_;
  return message_ + " (" + detail_ + ")";
}

CXMLTextParser::~CXMLTextParser() = default;

void CXMLTextParser::OnStartTag(std::string_view, const CTagOptionArray&) {}
void CXMLTextParser::OnEndTag(std::string_view) {}
void CXMLTextParser::OnOtherTag(std::string_view) {}
void CXMLTextParser::OnData(std::string_view) {}

void CXMLTextParser::Fail(const char* message) const {
  throw CXMLTextParserException(message, static_cast<int>(offset_));
}

void CXMLTextParser::Parse(std::string_view text) {
  offset_ = 0;
  // Checked on the untrimmed length. text_ is cleared so the reported position is 0.
  if (text.size() > kMaxXmlDocumentBytes) {
    text_ = {};
    Fail(xml_message::kTooLarge);
  }
  text_ = Trim(text);
  if (const void* nul = std::memchr(text_.data(), '\0', text_.size())) {
    // Points the exception's position at the NUL itself.
    offset_ = static_cast<size_t>(static_cast<const char*>(nul) - text_.data());
    Fail(xml_message::kNulCharacter);
  }
  while (offset_ < text_.size()) {
    bool matters = ReadTag();
    ReadData(matters);
  }
  OnEnd();
}

bool CXMLTextParser::ReadTag() {
  if (text_[offset_] != '<') Fail(xml_message::kBadCharacter);
  // Checked first because "<![CDATA[" begins with '!' and would otherwise be passed to OnOtherTag.
  if (StartsWithIgnoreCase(text_.substr(offset_), "<![CDATA[")) Fail(xml_message::kCdata);
  size_t close = text_.find('>', offset_ + 1);
  if (close == std::string_view::npos) Fail(xml_message::kBadTag);
  std::string_view tag = Trim(text_.substr(offset_ + 1, close - offset_ - 1));
  // Advanced before any callback, so Consumed() reports the end of this tag.
  offset_ = close + 1;
  if (tag.empty()) Fail(xml_message::kBadTag);
  if (tag[0] == '?' || tag[0] == '!') {
    OnOtherTag(tag);
    return false;
  }
  if (!IsLetter(tag[0]) && tag[0] != '/') Fail(xml_message::kBadTag);
  if (tag[0] == '/') {
    OnEndTag(tag.substr(1));
    return false;
  }
  std::string_view name;
  // For example, `Key name="x"/` becomes `Key name="x"`, which is reported as a start tag and then
  // an end tag.
  if (tag.back() == '/') {
    tag.remove_suffix(1);
    SplitTag(tag, &name);
    OnStartTag(name, options_);
    OnEndTag(name);
    return false;
  }
  SplitTag(tag, &name);
  OnStartTag(name, options_);
  return true;
}

void CXMLTextParser::ReadData(bool matters) {
  // Nothing lies between this tag and the next one.
  if (offset_ >= text_.size() || text_[offset_] == '<') return;
  size_t next = text_.find('<', offset_);
  // Because the input is trimmed, only non-blank text after the last tag gets here.
  if (next == std::string_view::npos) Fail(xml_message::kBadData);
  std::string_view data = text_.substr(offset_, next - offset_);
  offset_ = next;
  // Text after end, self-closing and other tags is skipped, but it is still consumed.
  if (!matters) return;
  // Data without '&' is passed as a view of the input, with no copy.
  if (data.find('&') == std::string_view::npos) {
    OnData(data);
    return;
  }
  data_.clear();
  CTextEscape::Xml().UnescapeTo(data, data_);
  OnData(data_);
}

// The name runs up to the first space, then name="value" pairs follow. For `Key name="a b"`, the
// name is "Key", the option name is "name" and the value is "a b". Searching resumes after the
// closing quote, so a space or '=' inside a value is kept. Text with no '=' after the last pair is
// ignored, and values are not unescaped.
void CXMLTextParser::SplitTag(std::string_view tag, std::string_view* name) {
  options_.clear();
  // Tabs count as spaces inside a tag. Only a tag that holds one pays for a copy.
  std::string_view rest = tag;
  if (tag.find('\t') != std::string_view::npos) {
    tag_copy_.assign(tag);
    for (char& c : tag_copy_) {
      if (c == '\t') c = ' ';
    }
    // From here on, the name and options point into tag_copy_, which the next tag with a tab
    // overwrites.
    rest = tag_copy_;
  }
  size_t space = rest.find(' ');
  if (space == std::string_view::npos) {
    *name = rest;
    return;
  }
  *name = rest.substr(0, space);
  rest.remove_prefix(space);
  for (;;) {
    size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return;
    std::string_view option_name = Trim(rest.substr(0, equals));
    size_t open = rest.find('"', equals + 1);
    if (open == std::string_view::npos) Fail(xml_message::kBadTag);
    size_t close = rest.find('"', open + 1);
    if (close == std::string_view::npos) Fail(xml_message::kBadTag);
    options_.push_back(CTagOption{option_name, rest.substr(open + 1, close - open - 1)});
    rest.remove_prefix(close + 1);
  }
}

}  // namespace tolvan
