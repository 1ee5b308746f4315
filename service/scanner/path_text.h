// The small text operations on paths that the scanner uses: the name parts of a path,
// its drive, separators, and comparison ignoring case.
//
// Paths reach the scanner in two forms: POSIX paths ("/home/a/x.txt") and Windows-form
// paths ("C:\Dir\x.txt") from settings written elsewhere; both '/' and '\' separate
// names. Case is folded for ASCII letters only, the same way everywhere a program path
// is compared, so a path that matches one list matches every list the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvan {

inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

inline char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Equal ignoring the case of ASCII letters.
inline bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// `text` begins with `prefix`, ignoring case.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Text after the last separator; the whole text when there is none.
std::string_view FileNameOf(std::string_view path);

// Text after the last full stop of the whole path; the whole path when there is none.
// ("C:\Dir.lnk\file" has the extension "lnk\file": callers rely on that literal rule.)
std::string_view ExtensionOf(std::string_view path);

// Text up to and including the last separator; empty when there is none.
std::string_view DirectoryOf(std::string_view path);

// "X:" when the second character is ':'; else empty.
std::string DriveOf(std::string_view path);

// Appends a separator unless `text` is empty or already ends with one: '/' after a path
// that begins with '/', '\' after any other.
void AppendSeparator(std::string* text);

// The shape of a root: "/" itself, or a text of at most 3 characters that begins with a
// letter and a colon ("C:", "C:\"). Roots are folders that exist without asking the disk.
bool IsRootShape(std::string_view path);

}  // namespace tolvan
