/*
 * Lists running programs for the administrator to add to a program list. SystemSource reads
 * processes and desktop windows, and the finder merges them into program items. Refresh turns the
 * visible items into tree rows at opening, on every timer tick and on each check-box change. OnAdd
 * collects the raw paths of the selected rows, appends them to the target list and reports the
 * result without closing. Each row stores its path bytes in a data role, so matching by path holds
 * for names that are not UTF-8.
 */
#include "editor/pages/running_program_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <set>
#include <string>

#include "editor/pages/page_messages.h"
#include "editor/pages/program_icon_loader.h"
#include "editor/pages/rule_edit_texts.h"
#include "editor/pages/rule_page_texts.h"
#include "editor/pages/shown_text.h"
#include "platform/running_processes.h"

namespace tolvan::pages {

namespace {

class SystemSource : public RunningProgramSource {
 public:
  // The window list is opened once per source and reused by every Windows() call.
  SystemSource() : windows_(platform::OpenDesktopWindows()) {}
  std::vector<RunningProcess> Processes() override {
    std::vector<RunningProcess> processes;
    for (platform::ProcessProgram& program : platform::ListProcessPrograms()) {
      processes.push_back({program.pid, std::move(program.program_path)});
    }
    return processes;
  }
  std::vector<DesktopWindow> Windows() override {
    std::vector<DesktopWindow> windows;
    for (platform::WindowInfo& window : windows_->List()) {
      windows.push_back({window.pid, std::move(window.title)});
    }
    return windows;
  }
  platform::WindowListSource WindowSource() const override { return windows_->Source(); }

 private:
  std::unique_ptr<platform::DesktopWindows> windows_;
};

// A row keeps its program's path as the bytes the system gave: a path that is not UTF-8
// would come back from the shown text as another file's name.
constexpr int kPathRole = Qt::UserRole;

std::string PathOf(const QTreeWidgetItem& item) {
  // Reads the bytes kept under kPathRole in column 1, not the shown text of that column.
  return item.data(1, kPathRole).toByteArray().toStdString();
}

}  // namespace

std::unique_ptr<RunningProgramSource> SystemRunningPrograms() {
  return std::make_unique<SystemSource>();
}

CRunningProgramSelect::CRunningProgramSelect(const CWorkspaceStringList& target,
                                             PageMessages& messages,
                                             std::unique_ptr<RunningProgramSource> source,
                                             QWidget* parent)
    : QDialog(parent), target_(target), messages_(messages), source_(std::move(source)) {
  setWindowTitle(ShownText(kRunningTitle));
  icons_ = new ProgramIconLoader(this);
  programs_ = new QTreeWidget(this);
  programs_->setRootIsDecorated(false);
  programs_->setUniformRowHeights(true);
  programs_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  programs_->setHeaderLabels({ShownText(kRunningColumnName), ShownText(kRunningColumnPath),
                              ShownText(kRunningColumnState), ShownText(kRunningColumnWindow)});
  // The four widths come from the texts' table, one for each header label.
  for (int i = 0; i < 4; ++i) programs_->setColumnWidth(i, kRunningColumnWidths[i]);

  show_ended_ = new QCheckBox(ShownText(kShowEnded), this);
  // At start, ended programs are shown and resident ones are hidden.
  show_ended_->setChecked(true);
  show_resident_ = new QCheckBox(ShownText(kShowResident), this);
  show_resident_->setChecked(false);
  // A toggle refreshes at once rather than waiting for the next timer tick.
  connect(show_ended_, &QCheckBox::toggled, this, [this] { Refresh(); });
  connect(show_resident_, &QCheckBox::toggled, this, [this] { Refresh(); });

  // The note label is created in every case, so window_note() is never null. On X11 it is only
  // hidden.
  note_ = new QLabel(this);
  note_->setWordWrap(true);
  switch (source_->WindowSource()) {
    case platform::WindowListSource::kX11:
      note_->hide();
      break;
    case platform::WindowListSource::kXwayland:
      note_->setText(ShownText(kWindowsFromXwayland));
      break;
    case platform::WindowListSource::kNone:
      note_->setText(ShownText(kNoWindowList));
      break;
  }

  auto* buttons = new QDialogButtonBox(this);
  // The add button is wired to OnAdd and never to accept(), so adding leaves the dialog open.
  QPushButton* add = buttons->addButton(ShownText(kButtonAdd), QDialogButtonBox::AcceptRole);
  QPushButton* close = buttons->addButton(ShownText(kButtonClose), QDialogButtonBox::RejectRole);
  add->setDefault(true);
  connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  auto* boxes = new QHBoxLayout;
  boxes->addWidget(show_ended_);
  boxes->addWidget(show_resident_);
  boxes->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(programs_, 1);
  layout->addWidget(note_);
  layout->addLayout(boxes);
  layout->addWidget(buttons);
  resize(960, 420);

  // The timer is made after every widget that Refresh reads. The first Refresh fills the list
  // before the timer starts ticking.
  timer_ = new QTimer(this);
  timer_->setInterval(kRunningRefreshMs);
  connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
  Refresh();
  timer_->start();
}

void CRunningProgramSelect::Refresh() {
  // Visible returns pointers into the finder's items, and they are used only within this call.
  finder_.Refresh(source_->Processes(), source_->Windows());
  std::vector<const RunningProgramItem*> shown =
      finder_.Visible(show_ended_->isChecked(), show_resident_->isChecked());
  auto state_text = [](const RunningProgramItem& program) {
    return ShownText(program.running ? kStateRunning : kStateEnded);
  };
  // The usual refresh: the same programs, some of whose states or window titles changed.
  // The rows are updated where they stand, so the list neither flickers nor loses the
  // administrator's place in it every second.
  bool same_rows = static_cast<int>(shown.size()) == programs_->topLevelItemCount();
  for (size_t i = 0; same_rows && i < shown.size(); ++i) {
    same_rows = PathOf(*programs_->topLevelItem(static_cast<int>(i))) == shown[i]->path;
  }
  if (same_rows) {
    for (size_t i = 0; i < shown.size(); ++i) {
      QTreeWidgetItem* item = programs_->topLevelItem(static_cast<int>(i));
      QString state = state_text(*shown[i]);
      QString window = ShownValue(shown[i]->window_text);
      // Text is set only when it changes, so unchanged cells cause no repaint.
      if (item->text(2) != state) item->setText(2, state);
      if (item->text(3) != window) item->setText(3, window);
    }
    return;
  }
  // Programs came or went: the list is made again with the selection, the current row
  // (kept by path) and the scrolled place as they were.
  std::set<std::string> selected;
  // The selection, current row and scroll positions are captured before clear(), which deletes the
  // old items.
  for (QTreeWidgetItem* item : programs_->selectedItems()) selected.insert(PathOf(*item));
  std::string current = programs_->currentItem() ? PathOf(*programs_->currentItem()) : std::string();
  int scrolled_down = programs_->verticalScrollBar()->value();
  int scrolled_across = programs_->horizontalScrollBar()->value();
  // Called before clear(), which deletes the rows the loader was given.
  icons_->Forget();
  programs_->clear();
  QList<QTreeWidgetItem*> items;
  for (const RunningProgramItem* program : shown) {
    QString path = QString::fromStdString(program->path);
    auto* item = new QTreeWidgetItem({QString::fromStdString(ProgramFileName(program->path)),
                                      path, state_text(*program),
                                      ShownValue(program->window_text)});
    // The raw path bytes are kept beside the shown text, for PathOf and the restore below.
    item->setData(1, kPathRole, QByteArray::fromStdString(program->path));
    icons_->ShowIcon(item, 0, path);
    items.push_back(item);
  }
  programs_->addTopLevelItems(items);
  for (QTreeWidgetItem* item : items) {
    const std::string path = PathOf(*item);
    if (!current.empty() && path == current) {
      // NoUpdate makes the row current without disturbing the selection being restored from
      // `selected`.
      programs_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
    if (selected.count(path) != 0) item->setSelected(true);
  }
  // The scroll bars learn the new length only when the rows are laid out.
  programs_->doItemsLayout();
  // Scroll values beyond the new list's length are clamped by the scroll bar.
  programs_->verticalScrollBar()->setValue(scrolled_down);
  programs_->horizontalScrollBar()->setValue(scrolled_across);
}

void CRunningProgramSelect::OnAdd() {
  std::vector<std::string> paths;
  for (int i = 0; i < programs_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = programs_->topLevelItem(i);
    // Rows are read in shown order, so the paths are appended in the order they appear.
    if (item->isSelected()) paths.push_back(PathOf(*item));
  }
  if (paths.empty()) {
    messages_.Beep();
    return;
  }
  AddProgramsResult result = AddPrograms(target_, paths);
  bool warning = false;
  // The text is built from the result and the number of paths asked for. The warning flag chooses
  // between Warn and Inform.
  std::string text = AddProgramsMessage(result, static_cast<int>(paths.size()), &warning);
  if (warning) {
    messages_.Warn(this, kProgramAddTitle, text);
  } else {
    messages_.Inform(this, kProgramAddTitle, text);
  }
}

}  // namespace tolvan::pages
