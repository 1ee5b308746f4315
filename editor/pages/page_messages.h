// PageMessages: the questions, notes and beeps of the rule pages and their dialogs. The
// pages decide what to say; this says it (message boxes and the system beep), so a test
// answers the questions itself and records what was shown.
#pragma once

#include <string_view>

class QWidget;

namespace tolvan::pages {

class PageMessages {
 public:
  virtual ~PageMessages() = default;
  // An OK/Cancel question with the question icon; true only for OK.
  virtual bool Ask(QWidget* parent, std::string_view title, std::string_view text) = 0;
  // A note with the information icon.
  virtual void Inform(QWidget* parent, std::string_view title, std::string_view text) = 0;
  // A note with the exclamation icon.
  virtual void Warn(QWidget* parent, std::string_view title, std::string_view text) = 0;
  // A command without a valid selection.
  virtual void Beep() = 0;
};

// Message boxes over `parent` and QApplication::beep.
PageMessages& MessageBoxMessages();

}  // namespace tolvan::pages
