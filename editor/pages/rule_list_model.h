// RuleListModel and RuleItemDelegate: the owner-drawn rule list of a rule page as a
// virtual list. The model holds the page's RuleListEntry values (text only, computed once
// per refill) and makes an icon only when a row is drawn, cached per icon path; the
// delegate draws each row in one fixed height: the icon, the title in bold, the
// description and the protection summary. Thousands of rules cost one small struct each.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>
#include <vector>

#include "editor/pages/rule_list_format.h"

namespace tolvan::pages {

class RuleListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { kTitleRole = Qt::DisplayRole, kDescriptionRole = Qt::UserRole + 1, kSummaryRole };

  // `template_folder`: program folder + "Template/", where icon paths lead.
  explicit RuleListModel(QString template_folder, QObject* parent = nullptr);

  void SetEntries(std::vector<RuleListEntry> entries);
  const std::vector<RuleListEntry>& Entries() const { return entries_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QIcon IconFor(const std::string& icon_path) const;

  QString template_folder_;
  std::vector<RuleListEntry> entries_;
  mutable QHash<QString, QIcon> icons_;
};

class RuleItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static constexpr int kIconSize = 32;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tolvan::pages
