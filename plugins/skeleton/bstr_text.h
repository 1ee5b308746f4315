// UTF-8 texts to and from the boundary's BSTRs, and an owner that frees a BSTR with the
// boundary's allocator. The conversion is common/utf16's; nothing else converts here.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "plugins/skeleton/bstr/bstr.h"

namespace tolvan::plugin {

struct BstrFree {
  void operator()(char16_t* text) const { SysFreeString(text); }
};
using BstrPtr = std::unique_ptr<char16_t, BstrFree>;

// A new BSTR holding `utf8` as UTF-16; null only when memory runs out.
BSTR NewBstr(std::string_view utf8);

// The UTF-8 text of `text` (null reads as empty). Unpaired surrogates become U+FFFD,
// except the lone surrogates that stand for raw bytes (see common/utf16.h).
std::string BstrToUtf8(BSTR text);

}  // namespace tolvan::plugin
