// CSelectListButton: the popup's answer list. Four items of 60 pixels, each an icon, a
// bold title and two lines of description, drawn in #0066AA when highlighted and #808080
// otherwise on white, framed and divided by #808080 lines. The pointer highlights the item
// under it (hand pointer); an item is chosen by pressing and releasing the left button on
// the same item. From the keyboard: Tab reaches the list, the arrow keys move the
// highlight, Space chooses.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <vector>

namespace tolvan::popup {

class CSelectListButton : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kItemHeight = 60;

  explicit CSelectListButton(QWidget* parent = nullptr);

  void AddItem(const QString& title, const QString& description, const QIcon& icon);
  int ItemCount() const { return static_cast<int>(items_.size()); }
  // The item at vertical position y, -1 for none.
  int ItemAt(int y) const;
  int highlighted() const { return highlighted_; }
  int chosen() const { return chosen_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // An item was chosen (index 0 to 3).
  void Chosen(int item);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  struct Item {
    QString title;
    QString description;
    QIcon icon;
  };
  void Highlight(int item);
  void Choose(int item);

  std::vector<Item> items_;
  int highlighted_ = -1;
  int pressed_ = -1;
  int chosen_ = -1;
};

}  // namespace tolvan::popup
