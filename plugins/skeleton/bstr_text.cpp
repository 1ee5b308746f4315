/*
 * NewBstr converts to UTF-16 and copies the result into a BSTR. BstrToUtf8 reads the length from
 * the prefix instead of scanning for a terminator.
 */
#include "plugins/skeleton/bstr_text.h"

#include <cstdint>

#include "common/utf16.h"

namespace tolvan::plugin {

BSTR NewBstr(std::string_view utf8) {
  std::u16string wide = ToUtf16(utf8);
  // Keeps the unit count within uint32_t before the cast.
  if (wide.size() > UINT32_MAX / sizeof(char16_t)) return nullptr;
  return SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
}

std::string BstrToUtf8(BSTR text) {
  if (text == nullptr) return {};
  return ToUtf8(std::u16string_view(text, SysStringLen(text)));
}

}  // namespace tolvan::plugin
