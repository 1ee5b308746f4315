// CInstallerException: why an install or uninstall step failed, in the text the
// administrator is shown, and whether the steps done so far are to be undone (the silent
// uninstall after a failed install).
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace tolvan {

class CInstallerException : public std::exception {
 public:
  CInstallerException(std::string_view text, bool roll_back) : text_(text), roll_back_(roll_back) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& GetText() const { return text_; }
  bool IsRollBack() const { return roll_back_; }

 private:
  std::string text_;
  bool roll_back_;
};

}  // namespace tolvan
