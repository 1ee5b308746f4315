// UTF-8 <-> UTF-16 conversion and the one upper-case table for UTF-16 code units.
//
// Texts are UTF-8 in the programs and UTF-16 (char16_t, little-endian on the wire) on the
// filter port and across the plug-in boundary; every conversion between the two goes
// through here. Linux file names are bytes and need not be valid UTF-8, so a byte that is
// not part of a valid UTF-8 sequence travels as the lone surrogate U+DC80 + byte and turns
// back into the same byte on the way out: every name survives the round trip and two
// different names never become the same UTF-16 text.
//
// The upper-case table maps each UTF-16 code unit to exactly one code unit (Unicode's
// simple upper-case mapping within the Basic Multilingual Plane; surrogates map to
// themselves). Rule patterns are upper-cased with it when they are built and request paths
// are compared through it, so both sides must use this one table.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tolvan {

// Converts UTF-8 to UTF-16 into `out` without allocating. Returns the number of code units
// the whole text needs; when that is more than out.size(), only the first out.size() units
// were written (never a half surrogate pair).
size_t Utf8ToUtf16(std::string_view in, std::span<char16_t> out);

// Converts UTF-16 to UTF-8 into `out` without allocating. Returns the number of bytes the
// whole text needs; when that is more than out.size(), only whole characters that fit were
// written. A lone surrogate U+DC80..U+DCFF becomes its raw byte; any other unpaired
// surrogate becomes U+FFFD.
size_t Utf16ToUtf8(std::u16string_view in, std::span<char> out);

std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

// The shared 1:1 upper-case table, indexed by code unit.
extern const char16_t* const kUtf16UpcaseTable;

inline char16_t Utf16Upcase(char16_t unit) { return kUtf16UpcaseTable[unit]; }
void Utf16UpcaseInPlace(std::span<char16_t> text);
std::u16string Utf16Upcase(std::u16string_view text);

}  // namespace tolvan
