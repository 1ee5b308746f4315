// TerminalPrompt: the administrator's side of the installer on a terminal. Warnings and
// notes go to standard error; a question is asked on the terminal when there is one and
// answering is allowed, and otherwise takes its preset answer (the package's maintainer
// scripts: keep earlier rules, stop protection, keep the settings and the log).
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "editor/installer/installer_ports.h"

namespace tolvan {

class TerminalPrompt : public InstallerPrompt {
 public:
  // `interactive`: questions are asked on `in` (may still fall back to the preset answer
  // when `in` ends). `presets`: the answer for each question text.
  TerminalPrompt(bool interactive, std::map<std::string, bool> presets, FILE* in, FILE* out);

  void ShowWarning(std::string_view title, std::string_view text) override;
  bool AskYesNo(std::string_view title, std::string_view text) override;
  void Note(std::string_view text) override;

 private:
  bool interactive_;
  std::map<std::string, bool> presets_;
  FILE* in_;
  FILE* out_;
};

// The answers of a run without questions.
std::map<std::string, bool> NonInteractiveAnswers();

// A text with its "\r\n" line ends shown as plain line ends.
std::string TerminalText(std::string_view text);

}  // namespace tolvan
