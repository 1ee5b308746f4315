// What the installer's sequences ask of the machine, each behind a small interface so the
// sequences run the same against the real machine and against the fakes of the tests:
// the service manager (the units of the filter and the service), the administrator
// (warnings, questions, progress), the desktop sessions (the trays and the processes of
// the program folder) and the default rule set's builder.
#pragma once

#include <string>
#include <string_view>

namespace tolvan {

class CSettingManager;

enum class InstallerUnit { kFilter, kService };

class InstallerServiceManager {
 public:
  virtual ~InstallerServiceManager() = default;
  // Start type "disabled"; a unit that is not there counts as done. 0 or -1.
  virtual int Disable(InstallerUnit unit) = 0;
  // Stops and deletes the unit; one that is not there counts as deleted. 0 or -1.
  virtual int Delete(InstallerUnit unit) = 0;
  // Writes and enables the unit (with the service come the registry's unit and the
  // runtime folder's entry). 0 or -1.
  virtual int Create(InstallerUnit unit) = 0;
  // Asks for the start without waiting for it. -1 only when the service manager cannot be
  // reached.
  virtual int Start(InstallerUnit unit) = 0;
  // Why the last call failed, for the terminal.
  virtual std::string LastError() const = 0;
};

class InstallerPrompt {
 public:
  virtual ~InstallerPrompt() = default;
  // A failure, with the warning icon.
  virtual void ShowWarning(std::string_view title, std::string_view text) = 0;
  // A Yes/No question; true for Yes.
  virtual bool AskYesNo(std::string_view title, std::string_view text) = 0;
  // A line of progress or a note for the terminal.
  virtual void Note(std::string_view text) = 0;
};

class InstallerSessions {
 public:
  virtual ~InstallerSessions() = default;
  // Sends the registered quit request to every user's tray.
  virtual void TellTraysToEnd() = 0;
  // Ends every process running `program` (an absolute path), except this process.
  virtual void EndProcesses(const std::string& program) = 0;
  // The tray's start at log-on (the autostart entry): written, or removed. 0 or -1.
  virtual int AddTrayAutostart() = 0;
  virtual int RemoveTrayAutostart() = 0;
};

class DefaultRuleBuilder {
 public:
  virtual ~DefaultRuleBuilder() = default;
  // Creates one rule from `template_name` in `settings` inside a transaction of its own
  // (rolled back on failure). Throws CProtectRuleBuilderException.
  virtual void Build(CSettingManager& settings, std::string_view template_name) = 0;
};

}  // namespace tolvan
