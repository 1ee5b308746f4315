// CXMLTextParser: the tokenizer of the workspace XML dialect. It knows tags, declarations
// and comments, the three character entities and nothing else of XML; anything outside the
// dialect is an error with a fixed message (the texts below are the system's own). A
// subclass receives the tags and data through four callbacks.
//
// The parser walks its input by offset: no copy of the rest of the text is made per token,
// and it never reads past the input. Input holding a NUL byte or longer than
// kMaxXmlDocumentBytes is refused before parsing starts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

// Limits shared by the reader and the writer, so that whatever is written can be read.
inline constexpr size_t kMaxXmlDocumentBytes = 8u * 1024 * 1024;
inline constexpr size_t kMaxXmlDepth = 64;
inline constexpr size_t kMaxXmlNameBytes = 1024;

// Messages of the dialect, written once.
namespace xml_message {
inline constexpr const char* kFileOpen = "ファイルのオープンに失敗しました";
inline constexpr const char* kBadCharacter = "異常な文字を検出しました";
inline constexpr const char* kCdata = "CDATAセクションは非対応です";
inline constexpr const char* kBadTag = "異常なタグを検出しました";
inline constexpr const char* kBadData = "異常なデータを検出しました";
inline constexpr const char* kTagInKey = "Key内にタグは記述できません";
inline constexpr const char* kBadSubnode = "無効なSubnodeタグです";
inline constexpr const char* kDuplicateSubnode = "同名のSubnodeが存在します";
inline constexpr const char* kNoFirstSubnode = "最初のSubnodeが存在しません";
inline constexpr const char* kBadKey = "無効なKeyタグです";
inline constexpr const char* kTypeMismatch = "ワークスペース名が異なります、ロードできません";
inline constexpr const char* kBadWorkspaceClass = "無効なCWorkspaceClassタグです";
inline constexpr const char* kUnknownTag = "無効なタグです";
inline constexpr const char* kBadEndTag = "無効な終了タグです";
inline constexpr const char* kUnbalancedSubnode = "Subnodeタグの対応が異常です";
inline constexpr const char* kStrayData = "無効なデータです";
inline constexpr const char* kUnclosedSubnode = "Subnodeが閉じていません";
// Limits and failures beyond the dialect's own list, in the same style.
inline constexpr const char* kNulCharacter = "NUL文字を検出しました";
inline constexpr const char* kTooLarge = "ファイルが大きすぎます";
inline constexpr const char* kTooDeep = "Subnodeの階層が深すぎます";
inline constexpr const char* kNameTooLong = "名前が長すぎます";
inline constexpr const char* kFileRead = "ファイルの読み込みに失敗しました";
inline constexpr const char* kFileWrite = "ファイルの書き込みに失敗しました";
inline constexpr const char* kUnwritableName = "書き込めない名前です";
}  // namespace xml_message

// A parse failure: the dialect's message, the position (bytes of the trimmed input consumed
// when the error was found) and, for file errors, the file and the system's reason.
class CXMLTextParserException {
 public:
  CXMLTextParserException(std::string message, int position, std::string detail = {})
      : message_(std::move(message)), position_(position), detail_(std::move(detail)) {}
  const std::string& GetMessage() const { return message_; }
  int GetPosition() const { return position_; }
  const std::string& GetDetail() const { return detail_; }
  // Message, then the detail in parentheses when there is one.
  std::string Describe() const;

 private:
  std::string message_;
  int position_;
  std::string detail_;
};

// One attribute of a tag. Views into the parsed text, valid during the callback only.
struct CTagOption {
  std::string_view name;
  std::string_view value;
};
using CTagOptionArray = std::vector<CTagOption>;

class CXMLTextParser {
 public:
  CXMLTextParser() = default;
  virtual ~CXMLTextParser();

  // Parses `text`; throws CXMLTextParserException.
  void Parse(std::string_view text);

 protected:
  // Callbacks; the views are valid during the call only.
  virtual void OnStartTag(std::string_view name, const CTagOptionArray& options);
  virtual void OnEndTag(std::string_view name);
  virtual void OnOtherTag(std::string_view text);
  virtual void OnData(std::string_view text);

  // Throws the message at the current position.
  [[noreturn]] void Fail(const char* message) const;
  // Called at the end of the text, before Parse returns.
  virtual void OnEnd() {}
  // Bytes of the trimmed input consumed so far (during a callback: up to the end of the
  // tag or data being reported), so that a subclass can tell where in the text it is.
  size_t Consumed() const { return offset_; }

 private:
  // Reads one tag; returns whether the data after it matters.
  bool ReadTag();
  void ReadData(bool matters);
  void SplitTag(std::string_view tag, std::string_view* name);

  std::string_view text_;  // the trimmed input
  size_t offset_ = 0;      // start of the remaining text
  CTagOptionArray options_;
  std::string data_;      // unescaped data
  std::string tag_copy_;  // a tag with its tabs turned into spaces
};

}  // namespace tolvan
