// One .desktop file as the program search reads it: the [Desktop Entry] group of the key
// file, its string escapes (\s \n \t \r \\) and string lists (';' with "\;"), and the Exec
// line split into words by the Desktop Entry rules: double-quoted words with the escapes
// \" \` \$ \\ inside, field codes (%f %F %u %U %i %c %k and the deprecated ones) removed,
// "%%" a percent sign. Pure text work: the files are read by the caller.
//
// Every input may come from a user's home, so the parser bounds its work by the text's
// length, never fails loudly, and reports an Exec line it cannot split (an unbalanced
// quote) as having no program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tolvan::platform {

struct DesktopEntry {
  std::string type;                     // "Application", "Link", …
  std::vector<std::string> exec;        // the Exec line's words, field codes removed
  std::string try_exec;
  std::vector<std::string> mime_types;  // MimeType=, in order
  bool no_display = false;
  bool hidden = false;
  // Name= and Comment=, and their Japanese forms Name[ja]= and Comment[ja]=.
  std::string name, name_ja;
  std::string comment, comment_ja;
  std::string icon;  // Icon=
};

// The [Desktop Entry] group of `text`; nothing when the text has none. Keys with a locale
// are ignored but for Name[ja] and Comment[ja]; the first of a repeated key counts.
std::optional<DesktopEntry> ParseDesktopEntry(std::string_view text);

// The words of an Exec value (already unescaped as a key-file string); nothing when the
// quoting is unbalanced.
std::optional<std::vector<std::string>> SplitExecLine(std::string_view exec);

// The word of `words` that names the program: the first, or the one after "env" and its
// NAME=VALUE settings. Empty when there is none.
std::string ExecProgramWord(const std::vector<std::string>& words);

// Calls `each(line)` for every line of `text` with its surrounding blanks and a trailing
// CR removed, skipping empty lines and comments ('#'); an `each` returning bool stops the
// walk with false. The
// line walk of every key-file-like format the desktop uses (.desktop, mimeapps.list,
// the MIME database's line files).
template <typename Each>
void ForEachKeyFileLine(std::string_view text, Each each) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    if (line.empty() || line.front() == '#') continue;
    if constexpr (std::is_same_v<decltype(each(line)), bool>) {
      if (!each(line)) return;
    } else {
      each(line);
    }
  }
}

// `text` without blanks (spaces, tabs) at either end.
std::string_view TrimBlanks(std::string_view text);

// A key-file string value with its escapes undone.
std::string UnescapeKeyFileString(std::string_view value);
// A key-file string list: split at unescaped ';', each item unescaped, empty items dropped.
std::vector<std::string> SplitKeyFileList(std::string_view value);

}  // namespace tolvan::platform
