/*
 * Turns a .desktop file's text into a DesktopEntry. ParseDesktopEntry walks the lines with
 * ForEachKeyFileLine and keeps only the [Desktop Entry] group. It unescapes the values, splits
 * MimeType with SplitKeyFileList, and hands the unescaped Exec value to SplitExecLine, which
 * strips field codes through RemoveFieldCodes. ExecProgramWord then picks the program word out of
 * the split words.
 */
#include "platform/desktop_entry.h"

namespace tolvan::platform {
namespace {

// Only the exact texts "true" and "1" count; "True" or "yes" give false.
bool IsTrue(std::string_view value) { return value == "true" || value == "1"; }

// A field code of the Exec rules: removed (with its word when it stands alone).
bool IsFieldCodeLetter(char c) {
  // Any letter not listed here after a '%' is not a field code and stays in the word.
  switch (c) {
    case 'f': case 'F': case 'u': case 'U': case 'd': case 'D': case 'n': case 'N':
    case 'i': case 'c': case 'k': case 'v': case 'm':
      return true;
    default:
      return false;
  }
}

// Removes field codes from one word; "%%" becomes "%". A word that was only field codes
// becomes empty and is dropped by the caller.
std::string RemoveFieldCodes(const std::string& word, bool* had_code) {
  std::string out;
  out.reserve(word.size());
  for (size_t i = 0; i < word.size(); ++i) {
    // A '%' that ends the word is copied as it is. Worked: "100%%" gives "100%", and "%%F" gives
    // the text "%F", because the second '%' pairs with the first.
    if (word[i] == '%' && i + 1 < word.size()) {
      char next = word[i + 1];
      if (next == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if (IsFieldCodeLetter(next)) {
        *had_code = true;
        ++i;
        continue;
      }
    }
    out.push_back(word[i]);
  }
  return out;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string UnescapeKeyFileString(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    char next = value[++i];
    switch (next) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default:  // kept for the next layer (Exec quoting, list separators)
        out.push_back('\\');
        out.push_back(next);
    }
  }
  return out;
}

std::vector<std::string> SplitKeyFileList(std::string_view value) {
  std::vector<std::string> items;
  std::string item;
  for (size_t i = 0; i < value.size(); ++i) {
    // A "\;" turns into ';' before the item is unescaped. Worked: "a\;b;;c;" gives "a;b" and "c";
    // the empty pieces between ";;" and after the last ';' are dropped.
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
      item.push_back(';');
      ++i;
    } else if (value[i] == ';') {
      if (!item.empty()) items.push_back(UnescapeKeyFileString(item));
      item.clear();
    } else {
      item.push_back(value[i]);
    }
  }
  if (!item.empty()) items.push_back(UnescapeKeyFileString(item));
  return items;
}

// Words end at unquoted spaces, tabs and newlines, and quoted and unquoted parts join, so a"b c"d
// gives the one word "ab cd".
std::optional<std::vector<std::string>> SplitExecLine(std::string_view exec) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  bool had_code = false;
  auto finish = [&] {
    if (!in_word) return;
    bool code = false;
    // A word with any quoted part keeps its '%' sequences as written; only unquoted words lose
    // their field codes.
    std::string cleaned = quoted ? word : RemoveFieldCodes(word, &code);
    // A word that was nothing but field codes leaves no trace; "" stays an empty word.
    if (!(code && cleaned.empty())) words.push_back(cleaned);
    had_code = had_code || code;
    word.clear();
    in_word = false;
    quoted = false;
  };
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      finish();
      continue;
    }
    if (c == '"') {
      // A quoted word (or part of one): up to the next unescaped quote.
      in_word = true;
      quoted = true;
      size_t j = i + 1;
      // Inside quotes, a backslash is dropped only before ", `, $ or another backslash; before
      // anything else both characters are kept.
      for (; j < exec.size() && exec[j] != '"'; ++j) {
        if (exec[j] == '\\' && j + 1 < exec.size() &&
            (exec[j + 1] == '"' || exec[j + 1] == '`' || exec[j + 1] == '$' ||
             exec[j + 1] == '\\')) {
          ++j;
        }
        word.push_back(exec[j]);
      }
      if (j >= exec.size()) return std::nullopt;  // unbalanced quote
      i = j;
      continue;
    }
    in_word = true;
    word.push_back(c);
  }
  finish();
  (void)had_code;
  return words;
}

std::string ExecProgramWord(const std::vector<std::string>& words) {
  if (words.empty()) return "";
  size_t i = 0;
  // The settings skipped after env are words that hold '=' but do not start with it, so "=x" ends
  // the run. Worked: env LANG=C docwriter gives docwriter, and env A=1 gives empty.
  if (words[0] == "env" || words[0] == "/usr/bin/env") {
    i = 1;
    while (i < words.size() && words[i].find('=') != std::string::npos &&
           words[i].front() != '=') {
      ++i;
    }
  }
  return i < words.size() ? words[i] : "";
}

std::optional<DesktopEntry> ParseDesktopEntry(std::string_view text) {
  DesktopEntry entry;
  bool found = false, in_entry = false;
  bool seen_type = false, seen_exec = false, seen_try = false, seen_mime = false;
  bool seen_no_display = false, seen_hidden = false;
  ForEachKeyFileLine(text, [&](std::string_view line) {
    // ForEachKeyFileLine skips empty lines, so the line always has a first character.
    if (line.front() == '[') {
      // A header after [Desktop Entry] ends the walk, so later groups such as [Desktop Action new]
      // cannot override its keys.
      if (found && in_entry) return false;  // the entry group ended
      in_entry = line == "[Desktop Entry]";
      found = found || in_entry;
      return true;
    }
    if (!in_entry) return true;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return true;
    // Trimming lets "Type = Application" count; a localized key such as Exec[ja] stays a distinct
    // key and falls to the ignored branch.
    std::string_view key = TrimBlanks(line.substr(0, equals));
    std::string_view value = TrimBlanks(line.substr(equals + 1));
    if (key == "Type" && !seen_type) {
      entry.type = UnescapeKeyFileString(value);
      seen_type = true;
    } else if (key == "Exec" && !seen_exec) {
      // The key is marked seen even when splitting fails, so an unbalanced first Exec leaves exec
      // empty instead of letting a later Exec count.
      seen_exec = true;
      auto words = SplitExecLine(UnescapeKeyFileString(value));
      if (words) entry.exec = std::move(*words);
    } else if (key == "TryExec" && !seen_try) {
      entry.try_exec = UnescapeKeyFileString(value);
      seen_try = true;
    } else if (key == "MimeType" && !seen_mime) {
      entry.mime_types = SplitKeyFileList(value);
      seen_mime = true;
    } else if (key == "NoDisplay" && !seen_no_display) {
      entry.no_display = IsTrue(value);
      seen_no_display = true;
    } else if (key == "Hidden" && !seen_hidden) {
      entry.hidden = IsTrue(value);
      seen_hidden = true;
    } else {
      // The texts a program is described by; the first of each counts.
      std::string* text = key == "Name"          ? &entry.name
                          : key == "Name[ja]"    ? &entry.name_ja
                          : key == "Comment"     ? &entry.comment
                          : key == "Comment[ja]" ? &entry.comment_ja
                          : key == "Icon"        ? &entry.icon
                                                 : nullptr;
      // The first non-empty value wins, so an empty first value lets a later repeat of the key
      // fill it.
      if (text != nullptr && text->empty()) *text = UnescapeKeyFileString(value);
    }
    return true;
  });
  if (!found) return std::nullopt;
  return entry;
}

}  // namespace tolvan::platform
