/*
 * Builds the editor's main window: a side bar of page buttons beside a header band over a stack of
 * pages (two rule pages, the setting view, the event log), plus menus and a tool bar. A side bar
 * choice shows the matching page and its header texts, and Repaint mirrors the setting manager's
 * modified state onto the side bar. A close first cancels an open editing dialog, asks to save
 * unsaved changes, writes the window placement and emits Closed.
 */
#include "editor/shell/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "common/setting_layout.h"
#include "editor/logview/log_view.h"
#include "editor/shell/about_dialog.h"
#include "editor/shell/manual.h"
#include "editor/shell/rule_page_factory.h"
#include "editor/shell/setting_view.h"
#include "editor/shell/shell_texts.h"
#include "editor/logview/qt_text.h"

namespace tolvan::shell {

namespace {

// How soon a close waits for an open dialog to end.
constexpr int kCloseRetryMs = 20;

// Indexed like kPages by the button loop, so it needs an entry for each page.
constexpr QStyle::StandardPixmap kPageIcons[] = {QStyle::SP_DirIcon, QStyle::SP_MessageBoxWarning,
                                                 QStyle::SP_FileDialogListView, QStyle::SP_FileDialogContentsView};

// Runs an edit command of the focused control (line edits, text boxes) when it has one;
// a control without it (a list, a button) is left alone.
void RunEditCommand(const char* method) {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) return;
  // indexOfMethod takes the full signature, so "copy" is looked up as "copy()".
  QByteArray signature = QByteArray(method) + "()";
  if (focus->metaObject()->indexOfMethod(signature.constData()) < 0) return;
  QMetaObject::invokeMethod(focus, method);
}

}  // namespace

CMainFrame::CMainFrame(EditorContext& context, PlacementStore& placement, QWidget* parent)
    : QMainWindow(parent), context_(context), placement_(placement), launch_(LaunchWithXdgOpen) {
  setWindowTitle(Q(kWindowTitle));
  setWindowIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));

  auto* central = new QWidget(this);
  auto* row = new QHBoxLayout(central);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  side_bar_ = new CSideBar(central);
  row->addWidget(side_bar_);
  auto* column = new QVBoxLayout();
  column->setSpacing(0);
  header_ = new CHeaderBar(central);
  header_->SetTexts(kStartingTitle, kStartingDescription);
  column->addWidget(header_);
  stack_ = new QStackedWidget(central);
  column->addWidget(stack_, 1);
  row->addLayout(column, 1);
  setCentralWidget(central);

  // Stack order is page order: rule pages 0 and 1, the setting view 2, the log view 3; ShowPage
  // uses one index for the stack, the side bar and kPages. Each rule page calls Repaint back, so
  // its edits update the side bar's mark.
  for (std::string_view rule_type : {layout::kRuleTypeLeakGuard, layout::kRuleTypeSystemGuard})
    stack_->addWidget(CreateRulePage(rule_type, context_, stack_, [this] { Repaint(); }));
  setting_view_ = new CSettingView(context_.settings, context_.prompts, stack_);
  stack_->addWidget(setting_view_);
  log_view_ = new logview::CLogView(context_.log, context_.log, context_.prompts, stack_);
  stack_->addWidget(log_view_);
  for (size_t i = 0; i < kPages.size(); ++i) side_bar_->AddButton(Q(kPages[i].title), style()->standardIcon(kPageIcons[i]));
  connect(side_bar_, &CSideBar::PageChosen, this, &CMainFrame::ShowPage);

  BuildMenus();
  statusBar()->showMessage(Q(kStatusReady));
  // ShowPage sets the stack page, the side bar's current button and the header texts together;
  // Repaint then shows whether the loaded settings are already modified.
  ShowPage(kPageLeakGuard);
  Repaint();
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::BuildMenus() {
  QMenu* file = menuBar()->addMenu(Q(kMenuFile));
  // section keeps the text before the first tab, so a menu text that carries its key after a tab
  // shows without it; the key is set as a shortcut instead.
  save_ = file->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), Q(kMenuSave).section('\t', 0, 0));
  save_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  save_->setIconText(Q(kToolSave));
  connect(save_, &QAction::triggered, this, &CMainFrame::OnSave);
  file->addSeparator();
  exit_ = file->addAction(Q(kMenuExit));
  // Exit goes through close(), so it takes the same path as closing the window: closeEvent's
  // prompt and the placement write.
  connect(exit_, &QAction::triggered, this, &QWidget::close);

  QMenu* edit = menuBar()->addMenu(Q(kMenuEdit));
  struct EditCommand {
    int command;
    std::string_view text;
    const char* method;
    QList<QKeySequence> keys;
  };
  const EditCommand edits[] = {
      {kCommandUndo, kMenuUndo, "undo", {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}},
      {kCommandCut, kMenuCut, "cut", {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)}},
      {kCommandCopy, kMenuCopy, "copy", {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}},
      {kCommandPaste, kMenuPaste, "paste", {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}},
  };
  for (const EditCommand& command : edits) {
    QAction* action = edit->addAction(Q(command.text).section('\t', 0, 0));
    action->setShortcuts(command.keys);
    // The name is copied out because command ends with the loop; the literal it points to lives
    // on.
    const char* method = command.method;
    connect(action, &QAction::triggered, this, [method] { RunEditCommand(method); });
    edit_actions_[command.command] = action;
  }

  QMenu* help = menuBar()->addMenu(Q(kMenuHelp));
  manual_ = help->addAction(style()->standardIcon(QStyle::SP_DialogHelpButton), Q(kMenuManual).section('\t', 0, 0));
  manual_->setShortcut(QKeySequence(Qt::Key_F1));
  manual_->setIconText(Q(kToolManual));
  connect(manual_, &QAction::triggered, this, &CMainFrame::OnManual);
  help->addSeparator();
  about_ = help->addAction(Q(kMenuAbout));
  connect(about_, &QAction::triggered, this, &CMainFrame::OnAbout);

  QToolBar* tools = addToolBar(Q(kToolSave));
  tools->setMovable(false);
  tools->setIconSize(QSize(24, 24));
  tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The tool bar reuses the menu's actions, so shortcuts, icons and handlers are shared.
  tools->addAction(save_);
  tools->addSeparator();
  tools->addAction(manual_);
}

QAction* CMainFrame::action(int command) {
  switch (command) {
    case kCommandSave:
      return save_;
    case kCommandExit:
      return exit_;
    case kCommandManual:
      return manual_;
    case kCommandAbout:
      return about_;
    default: {
      auto edit = edit_actions_.find(command);
      return edit == edit_actions_.end() ? nullptr : edit->second;
    }
  }
}

void CMainFrame::ShowPage(int page) {
  // An index out of range, such as -1 or kPages.size(), is ignored and the current page stays.
  if (page < 0 || page >= static_cast<int>(kPages.size())) return;
  stack_->setCurrentIndex(page);
  side_bar_->SetCurrent(page);
  header_->SetTexts(kPages[static_cast<size_t>(page)].title, kPages[static_cast<size_t>(page)].description);
}

void CMainFrame::OnSave() {
  // With no unsaved changes the save is skipped, so Ctrl+S on unchanged settings sends nothing.
  if (!context_.settings.IsModified()) return;
  context_.settings.Save();
}

void CMainFrame::OnManual() {
  // An empty string means the manual opened; otherwise it holds the reason, shown as a warning.
  std::string error = OpenManual(context_.program_folder, launch_);
  if (!error.empty()) context_.prompts.Show(kManualTitle, error, EditorPrompts::Icon::kWarning);
}

void CMainFrame::OnAbout() {
  AboutDialog about(context_.program_folder, this);
  about.exec();
}

void CMainFrame::BringToFront() {
  // A minimized window is restored first, since raising it alone leaves it minimized.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void CMainFrame::ShowError(std::string_view title, std::string_view text) {
  context_.prompts.Show(title, text, EditorPrompts::Icon::kStop);
}

bool CMainFrame::ConfirmReplaceUnreadFile(std::string_view text) {
  return context_.prompts.AskYesNo(kTitleSaveSetting, text);
}

void CMainFrame::Repaint() { side_bar_->SetModified(context_.settings.IsModified()); }

// kSystemDefault gives 900x620 at the system's position; kNormal and kMaximized both set the
// normal rectangle first, so a maximized window un-maximizes back to it.
void CMainFrame::RestorePlacement(int screen_width, int screen_height) {
  WindowPlacement placement = ReadPlacement(placement_);
  PlacementUse use = DecidePlacement(placement, screen_width, screen_height);
  switch (use) {
    case PlacementUse::kSystemDefault:
      resize(900, 620);
      break;
    case PlacementUse::kNormal:
    case PlacementUse::kMaximized: {
      PlacementRect rect = NormalRect(placement, screen_width, screen_height);
      setGeometry(rect.x, rect.y, rect.width, rect.height);
      if (use == PlacementUse::kMaximized) setWindowState(windowState() | Qt::WindowMaximized);
      break;
    }
  }
}

void CMainFrame::SavePlacement() {
  WindowPlacement placement;
  // While the window is maximized or minimized, geometry() is not the normal size, so
  // normalGeometry() is stored; an invalid one falls back to geometry().
  QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
  if (!normal.isValid()) normal = geometry();
  placement.left = normal.left();
  placement.top = normal.top();
  // right and bottom are left plus width and top plus height: left 100 with width 900 gives right
  // 1000.
  placement.right = normal.left() + normal.width();
  placement.bottom = normal.top() + normal.height();
  // The maximized origin is written only when maximized; otherwise those fields keep their
  // constructed values.
  if (isMaximized()) {
    placement.max_left = geometry().left();
    placement.max_top = geometry().top();
  }
  placement.zoomed = isMaximized() ? 1 : 0;
  WritePlacement(placement_, placement);
  placement_written_ = true;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // A close that comes while a dialog still holds its change open (the quit request, with
  // the exclusion list or a rule open): the dialog is cancelled first, so that its change
  // rolls back when its loop ends, and the close comes again. Otherwise the save prompt
  // would save the half-made change with the committed ones.
  QWidget* modal = QApplication::activeModalWidget();
  if (context_.settings.GetTransactionDepth() > 0 && modal != nullptr && modal != this) {
    event->ignore();
    modal->close();
    // Each retry runs closeEvent again, so the close repeats every 20 ms until no transaction is
    // open or no other modal remains.
    QTimer::singleShot(kCloseRetryMs, this, &QWidget::close);
    return;
  }
  // With forgotten_ set, the save prompt is skipped and the changes are dropped.
  if (!forgotten_ && context_.settings.IsModified()) {
    // No closes without saving; yes closes once Save() returns 0; only a failed save keeps the
    // window open.
    if (context_.prompts.AskYesNo(kWindowTitle, kSaveAskText) && context_.settings.Save() != 0) {
      // The save failed and its reason was shown: the window and the changes stay.
      event->ignore();
      return;
    }
  }
  // The placement is written on each accepted close, whatever the save answer, before Closed is
  // emitted.
  SavePlacement();
  event->accept();
  emit Closed();
}

}  // namespace tolvan::shell
