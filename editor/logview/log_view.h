// CLogView: the "ログの表示" page. A page header (entry numbers, right-aligned), the list of
// one page (LogTableModel in a QTreeView-like table, full-row selection) and the buttons
// 更新 前へ 次へ 削除 from left to right. LogPager decides; the view shows and asks.
#pragma once

#include <QLabel>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include "editor/logview/editor_prompts.h"
#include "editor/logview/log_manager.h"
#include "editor/logview/log_pager.h"
#include "editor/logview/log_table_model.h"

namespace tolvan::logview {

class CLogView : public QWidget {
  Q_OBJECT

 public:
  CLogView(CLogReader& reader, CLogDeleter& deleter, EditorPrompts& prompts, QWidget* parent = nullptr);

  // The button with that number (kButtonRefresh, …) was pressed.
  void OnButton(int number);
  // Reads the current page (wait cursor, error shown under "ログ読み込みエラー").
  void ReadPage();

  const LogPager& pager() const { return pager_; }
  QLabel& header() { return header_; }
  QTableView& list() { return list_; }
  LogTableModel& model() { return model_; }
  QToolButton* button(int number);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  CLogDeleter& deleter_;
  EditorPrompts& prompts_;
  LogPager pager_;
  LogTableModel model_;
  QLabel header_;
  QTableView list_;
  QToolButton* buttons_[4] = {};
  bool shown_once_ = false;
};

}  // namespace tolvan::logview
