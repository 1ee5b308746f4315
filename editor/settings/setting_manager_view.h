// SettingManagerView: what the setting manager asks of the window layer. The manager
// decides what to say and when; the window shows it (message boxes over the main window)
// and repaints. A headless user (tests, the installer) gives its own or none.
#pragma once

#include <string_view>

namespace tolvan {

class SettingManagerView {
 public:
  virtual ~SettingManagerView() = default;
  // An error under `title`, with the stop icon.
  virtual void ShowError(std::string_view title, std::string_view text) = 0;
  // The settings file on disk could not be read; `text` says why. true when the user
  // agrees that a save replaces it.
  virtual bool ConfirmReplaceUnreadFile(std::string_view text) = 0;
  // The document or the modified flag changed.
  virtual void Repaint() = 0;
};

}  // namespace tolvan
