// CSideBar: the column on the left of the main window. One CSideBarButton per page (the
// chosen one stays down) and, while the settings hold unsaved changes, the red two-line
// note near the bottom edge.
#pragma once

#include <QToolButton>
#include <QWidget>
#include <functional>
#include <vector>

namespace tolvan::shell {

class CSideBarButton : public QToolButton {
  Q_OBJECT

 public:
  CSideBarButton(const QString& text, const QIcon& icon, QWidget* parent);
};

class CSideBar : public QWidget {
  Q_OBJECT

 public:
  explicit CSideBar(QWidget* parent = nullptr);

  void AddButton(const QString& text, const QIcon& icon);
  void SetCurrent(int page);
  int current() const { return current_; }
  void SetModified(bool modified);
  bool modified() const { return modified_; }
  CSideBarButton* button(int page) { return buttons_.at(static_cast<size_t>(page)); }

 signals:
  void PageChosen(int page);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<CSideBarButton*> buttons_;
  int current_ = -1;
  bool modified_ = false;
};

}  // namespace tolvan::shell
