/*
 * Splits path text into file name, extension, folder and drive, and recognizes root shapes, with
 * '/' and '\' both taken as separators; the name parts are views into the caller's text, while the
 * drive is a new string.
 */
#include "service/scanner/path_text.h"

namespace tolvan {
namespace {

size_t LastSeparator(std::string_view path) { return path.find_last_of("/\\"); }

}  // namespace

std::string_view FileNameOf(std::string_view path) {
  size_t pos = LastSeparator(path);
  // For "C:\Dir\x.txt" the last separator is at 6, so the name is "x.txt"; a path ending in a
  // separator gives an empty name.
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string_view ExtensionOf(std::string_view path) {
  size_t pos = path.rfind('.');
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string_view DirectoryOf(std::string_view path) {
  size_t pos = LastSeparator(path);
  // The separator is kept: "C:\Dir\x.txt" gives "C:\Dir\".
  return pos == std::string_view::npos ? std::string_view() : path.substr(0, pos + 1);
}

std::string DriveOf(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return {};
  return std::string{path[0], ':'};
}

void AppendSeparator(std::string* text) {
  if (text->empty() || IsPathSeparator(text->back())) return;
  // Only the first character picks the separator: "/home" gets '/', while "C:\Dir" and "C:" get
  // '\'.
  text->push_back((*text)[0] == '/' ? '/' : '\\');
}

bool IsRootShape(std::string_view path) {
  if (path == "/") return true;
  // Sizes 2 and 3 admit "C:" and "C:\"; the third character is not looked at.
  if (path.size() < 2 || path.size() > 3 || path[1] != ':') return false;
  char c = path[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace tolvan
