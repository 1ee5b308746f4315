// CRunningProgramSelect: "実行中のプログラムを追加", the running-program picker of the accept
// page (and of the global exclusion list). It lists the programs of the running processes
// and the titles of their desktop windows, refreshed at opening, every second and when a
// check box changes ("終了したプログラムを表示" on, "常駐プログラムを表示" off at start); "追加"
// appends the selected programs to the target list and says what it did, and stays open.
// Where the desktop gives no window list (Wayland, no display) a note says what is shown.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "common/workspace_string_list.h"
#include "editor/pages/running_program_list.h"
#include "platform/desktop_windows.h"

class QCheckBox;
class QLabel;
class QTimer;
class QTreeWidget;

namespace tolvan::pages {

class PageMessages;
class ProgramIconLoader;

// Where the picker reads processes and windows.
class RunningProgramSource {
 public:
  virtual ~RunningProgramSource() = default;
  virtual std::vector<RunningProcess> Processes() = 0;
  virtual std::vector<DesktopWindow> Windows() = 0;
  virtual platform::WindowListSource WindowSource() const = 0;
};

// /proc and the X11 desktop of this session.
std::unique_ptr<RunningProgramSource> SystemRunningPrograms();

class CRunningProgramSelect : public QDialog {
  Q_OBJECT

 public:
  CRunningProgramSelect(const CWorkspaceStringList& target, PageMessages& messages,
                        std::unique_ptr<RunningProgramSource> source, QWidget* parent = nullptr);

  void Refresh();
  // "追加": beeps without a selected row.
  void OnAdd();

  QTreeWidget* programs() const { return programs_; }
  QCheckBox* show_ended() const { return show_ended_; }
  QCheckBox* show_resident() const { return show_resident_; }
  QLabel* window_note() const { return note_; }
  QTimer* timer() const { return timer_; }

 private:
  CWorkspaceStringList target_;
  PageMessages& messages_;
  std::unique_ptr<RunningProgramSource> source_;
  CRunningProcessFinder finder_;
  QTreeWidget* programs_ = nullptr;
  QCheckBox* show_ended_ = nullptr;
  QCheckBox* show_resident_ = nullptr;
  QLabel* note_ = nullptr;
  QTimer* timer_ = nullptr;
  ProgramIconLoader* icons_ = nullptr;
};

}  // namespace tolvan::pages
