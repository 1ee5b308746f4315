/*
 * Keeps one search table per direction, built from (escaped, plain) pairs, and rewrites text in
 * one pass from left to right. The pass appends runs of unmatched text and the replacements to an
 * output string. Xml builds one shared table on first use.
 */
#include "common/text_escape.h"

#include <cstring>

namespace tolvan {

void CTextEscape::AddPair(std::string_view escaped, std::string_view plain) {
  Add(escape_, plain, escaped);
  Add(unescape_, escaped, plain);
}

void CTextEscape::Add(Direction& d, std::string_view search, std::string_view replacement) {
  if (search.empty()) return;  // an empty search text would match everywhere
  d.pairs.emplace_back(std::string(search), std::string(replacement));
  // first_byte lets Run skip any position where no search text can start, without trying each
  // pair.
  d.first_byte[static_cast<unsigned char>(search[0])] = true;
}

void CTextEscape::Run(const Direction& d, std::string_view text, std::string& out) {
  size_t copied = 0;  // text before this offset is already in `out`
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    if (!d.first_byte[static_cast<unsigned char>(text[pos])]) {
      ++pos;
      continue;
    }
    const std::pair<std::string, std::string>* hit = nullptr;
    for (const auto& pair : d.pairs) {
      // compare clamps the length at the end of the text, so a search text that runs past the end
      // simply fails to match.
      if (text.compare(pos, pair.first.size(), pair.first) == 0) {
        hit = &pair;
        break;
      }
    }
    if (hit == nullptr) {
      ++pos;
      continue;
    }
    // The unmatched text since the last replacement goes into `out` in one append, and then
    // `copied` moves past the match.
    out.append(text.data() + copied, pos - copied);
    out.append(hit->second);
    pos += hit->first.size();
    copied = pos;
  }
  out.append(text.data() + copied, n - copied);
}

std::string CTextEscape::Escape(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  Run(escape_, text, out);
  return out;
}

std::string CTextEscape::Unescape(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  Run(unescape_, text, out);
  return out;
}

void CTextEscape::EscapeTo(std::string_view text, std::string& out) const {
  Run(escape_, text, out);
}

void CTextEscape::UnescapeTo(std::string_view text, std::string& out) const {
  Run(unescape_, text, out);
}

const CTextEscape& CTextEscape::Xml() {
  // A function-local static is built once, on the first call, and C++11 makes that first build
  // thread-safe.
  static const CTextEscape table = [] {
    CTextEscape t;
    t.AddPair("&lt;", "<");
    t.AddPair("&gt;", ">");
    t.AddPair("&amp;", "&");
    return t;
  }();
  return table;
}

}  // namespace tolvan
