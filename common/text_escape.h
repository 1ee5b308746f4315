// Single-pass text escaping by a table of (escaped, plain) pairs.
//
// The XML dialect escapes key values with "&lt;", "&gt;", "&amp;"; the event log uses its own
// table ("&cr;", "&lf;", ...). Both directions scan left to right once: at each step the
// earliest occurrence of any search text wins (the first pair in table order on a tie), its
// replacement is appended and the scan resumes after the match, so replaced text is never
// scanned again and any text survives an escape followed by an unescape.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

struct CTextEscapeItem {
  std::string escaped;
  std::string plain;
};

class CTextEscape {
 public:
  // Appends a pair; pairs are tried in the order they were added. A pair with an empty
  // text on one side is ignored in the direction that would search for the empty text.
  void AddPair(std::string_view escaped, std::string_view plain);

  std::string Escape(std::string_view text) const;
  std::string Unescape(std::string_view text) const;

  // The same, appending to `out` (no temporary for the common case of a long document).
  void EscapeTo(std::string_view text, std::string& out) const;
  void UnescapeTo(std::string_view text, std::string& out) const;

  // The table of the XML dialect: "&lt;", "&gt;", "&amp;" in that order.
  static const CTextEscape& Xml();

 private:
  struct Direction {
    std::vector<std::pair<std::string, std::string>> pairs;  // (search, replacement)
    bool first_byte[256] = {};
  };
  static void Add(Direction& d, std::string_view search, std::string_view replacement);
  static void Run(const Direction& d, std::string_view text, std::string& out);

  Direction escape_;
  Direction unescape_;
};

}  // namespace tolvan
