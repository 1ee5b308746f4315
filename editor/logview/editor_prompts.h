// EditorPrompts: the questions and notices the editor's pages put to the person (message
// boxes and the beep). The pages decide what to say; the Qt implementation shows it, and
// widget tests give a recording one so nothing blocks.
#pragma once

#include <string_view>

class QWidget;

namespace tolvan {

class EditorPrompts {
 public:
  enum class Icon { kInformation, kWarning, kQuestion, kStop };
  virtual ~EditorPrompts() = default;
  // OK/Cancel; true for OK.
  virtual bool AskOkCancel(std::string_view title, std::string_view text) = 0;
  // Yes/No; true for Yes.
  virtual bool AskYesNo(std::string_view title, std::string_view text) = 0;
  virtual void Show(std::string_view title, std::string_view text, Icon icon) = 0;
  virtual void Beep() = 0;
};

// Message boxes over `parent` (may be null).
class MessageBoxPrompts : public EditorPrompts {
 public:
  explicit MessageBoxPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  bool AskOkCancel(std::string_view title, std::string_view text) override;
  bool AskYesNo(std::string_view title, std::string_view text) override;
  void Show(std::string_view title, std::string_view text, Icon icon) override;
  void Beep() override;

 private:
  QWidget* parent_;
};

}  // namespace tolvan
