#include "plugins/skeleton/bstr/bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

// Header in front of the text: the byte length, then the text starts 4 bytes later.
constexpr size_t kPrefix = sizeof(uint32_t);
constexpr size_t kTerminator = sizeof(char16_t);
// The prefix is a 32-bit count; keep room for the header and terminator in any size_t.
constexpr uint32_t kMaxByteLen = 0x7FFFFFF0u;

uint32_t* PrefixOf(BSTR text) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}

}  // namespace

BSTR SysAllocStringByteLen(const char* bytes, uint32_t byte_len) {
  if (byte_len > kMaxByteLen) return nullptr;
  // Rounded up to whole code units so that the terminator stays aligned.
  size_t text_room = (static_cast<size_t>(byte_len) + 1) & ~static_cast<size_t>(1);
  char* block = static_cast<char*>(std::malloc(kPrefix + text_room + kTerminator));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &byte_len, kPrefix);
  char* text = block + kPrefix;
  if (bytes != nullptr) {
    std::memcpy(text, bytes, byte_len);
  } else {
    std::memset(text, 0, byte_len);
  }
  std::memset(text + byte_len, 0, text_room - byte_len + kTerminator);
  return reinterpret_cast<BSTR>(text);
}

BSTR SysAllocStringLen(const char16_t* text, uint32_t count) {
  if (count > kMaxByteLen / sizeof(char16_t)) return nullptr;
  return SysAllocStringByteLen(reinterpret_cast<const char*>(text),
                               count * static_cast<uint32_t>(sizeof(char16_t)));
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  std::free(PrefixOf(text));
}

uint32_t SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t len;
  std::memcpy(&len, PrefixOf(text), kPrefix);
  return len;
}

uint32_t SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(char16_t); }
