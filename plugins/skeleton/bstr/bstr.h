// The length-prefixed UTF-16 strings that cross the plug-in boundary.
//
// A BSTR points at the first UTF-16 code unit; the four bytes before it hold the length in
// bytes, and two zero bytes follow the text. The strings come from this one allocator,
// exported by libTolvanBstr.so, which the editor and every plug-in link: whichever side
// frees a string frees it with the allocator that made it. A null BSTR reads as the empty
// string.
#pragma once

#include <cstdint>

typedef char16_t* BSTR;

#define TOLVAN_BSTR_API extern "C" __attribute__((visibility("default")))

// A new string holding `byte_len` bytes copied from `bytes` (none copied, contents zero,
// when `bytes` is null). Null when the length is beyond what the prefix can hold or memory
// runs out.
TOLVAN_BSTR_API BSTR SysAllocStringByteLen(const char* bytes, uint32_t byte_len);
// A new string of `count` code units copied from `text` (zero when `text` is null).
TOLVAN_BSTR_API BSTR SysAllocStringLen(const char16_t* text, uint32_t count);
// Frees a string of this allocator; null is ignored.
TOLVAN_BSTR_API void SysFreeString(BSTR text);
// The length in bytes held by the prefix; 0 for null.
TOLVAN_BSTR_API uint32_t SysStringByteLen(BSTR text);
// The length in whole code units; 0 for null.
TOLVAN_BSTR_API uint32_t SysStringLen(BSTR text);
