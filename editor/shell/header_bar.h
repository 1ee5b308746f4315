// CHeaderBar: the band above the page with the page's title (large, bold) and its
// description.
#pragma once

#include <QLabel>
#include <QWidget>
#include <string_view>

namespace tolvan::shell {

class CHeaderBar : public QWidget {
  Q_OBJECT

 public:
  explicit CHeaderBar(QWidget* parent = nullptr);
  void SetTexts(std::string_view title, std::string_view description);
  QString title() const { return title_.text(); }
  QString description() const { return description_.text(); }

 private:
  QLabel title_;
  QLabel description_;
};

}  // namespace tolvan::shell
