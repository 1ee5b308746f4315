/*
 * Shows the installer's warnings, notes and questions on text streams: question texts are looked
 * up in the preset answers, which also serve as the answer when there is no terminal or input
 * ends, and "\r\n" line ends are turned into plain ones before printing.
 */
#include "editor/installer/terminal_prompt.h"

#include "editor/installer/installer_texts.h"

namespace tolvan {

std::map<std::string, bool> NonInteractiveAnswers() {
  return {{std::string(kTextReuseRules), true},
          {std::string(kTextStopProtection), true},
          {std::string(kTextDeleteRules), false}};
}

std::string TerminalText(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the '\r' of a "\r\n" pair is skipped: "a\r\nb" becomes "a\nb", while a lone '\r' stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  return plain;
}

TerminalPrompt::TerminalPrompt(bool interactive, std::map<std::string, bool> presets, FILE* in,
                               FILE* out)
    : interactive_(interactive), presets_(std::move(presets)), in_(in), out_(out) {}

void TerminalPrompt::ShowWarning(std::string_view title, std::string_view text) {
  std::fprintf(out_, "%.*s: %s\n", static_cast<int>(title.size()), title.data(),
               TerminalText(text).c_str());
}

bool TerminalPrompt::AskYesNo(std::string_view title, std::string_view text) {
  auto preset = presets_.find(std::string(text));
  // A text with no preset falls back to no.
  bool fallback = preset != presets_.end() && preset->second;
  std::fprintf(out_, "%.*s: %s", static_cast<int>(title.size()), title.data(),
               TerminalText(text).c_str());
  if (!interactive_) {
    std::fprintf(out_, " -> %s\n", fallback ? "yes" : "no");
    return fallback;
  }
  for (;;) {
    std::fprintf(out_, " [y/n] ");
    std::fflush(out_);
    char line[64];
    // End of input or a read error takes the fallback answer and prints it, so a closed stdin
    // cannot keep the loop asking.
    if (std::fgets(line, sizeof(line), in_) == nullptr) {
      std::fprintf(out_, "-> %s\n", fallback ? "yes" : "no");
      return fallback;
    }
    // Only the first character counts, so "yes" and "Yup" both mean yes; any other line asks
    // again.
    if (line[0] == 'y' || line[0] == 'Y') return true;
    if (line[0] == 'n' || line[0] == 'N') return false;
  }
}

void TerminalPrompt::Note(std::string_view text) {
  std::fprintf(out_, "Tolvan: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(out_);
}

}  // namespace tolvan
