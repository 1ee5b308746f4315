#include "editor/shell/setting_view.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <memory>

#include "editor/pages/page_messages.h"
#include "editor/pages/running_program_dialog.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/shell/anti_rootkit_dialog.h"
#include "editor/shell/setting_texts.h"
#include "editor/logview/qt_text.h"

namespace tolvan::shell {

namespace {


constexpr int kDescriptionRole = Qt::UserRole + 1;

// Icon on the left, the title in bold, the description below it in grey.
class EntryDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    base.icon = QIcon();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &base, painter);
    QRect area = option.rect.adjusted(8, 6, -8, -6);
    QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    icon.paint(painter, QRect(area.left(), area.top(), 32, 32));
    QRect text = area.adjusted(44, 0, 0, 0);
    QFont bold = option.font;
    bold.setBold(true);
    painter->save();
    painter->setFont(bold);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    QRect below = text.adjusted(0, QFontMetrics(bold).height() + 4, 0, 0);
    painter->drawText(below, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, index.data(kDescriptionRole).toString());
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(400, QFontMetrics(option.font).height() * 3 + 20);
  }
};

constexpr QStyle::StandardPixmap kIcons[] = {QStyle::SP_DialogYesButton, QStyle::SP_DialogNoButton,
                                              QStyle::SP_MessageBoxWarning, QStyle::SP_BrowserReload};

}  // namespace

CSettingView::CSettingView(CSettingManager& manager, EditorPrompts& prompts, QWidget* parent)
    : QWidget(parent), manager_(manager), prompts_(prompts), runner_([](QDialog& dialog) { return dialog.exec(); }) {
  auto* layout = new QVBoxLayout(this);
  entries_.setItemDelegate(new EntryDelegate(&entries_));
  entries_.setSelectionMode(QAbstractItemView::SingleSelection);
  entries_.setUniformItemSizes(true);
  for (size_t i = 0; i < kSettingEntries.size(); ++i) {
    auto* item = new QListWidgetItem(style()->standardIcon(kIcons[i]), Q(kSettingEntries[i].title), &entries_);
    item->setData(kDescriptionRole, Q(kSettingEntries[i].description));
  }
  // A click chooses an entry, and so does activation (Enter, or the style's activating
  // click). Where the style activates on a single click, that click also reports
  // itemClicked: it is taken once, as the activation, so the dialog does not open twice.
  connect(&entries_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (entries_.style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, &entries_)) return;
    OnEntry(entries_.row(item));
  });
  connect(&entries_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { OnEntry(entries_.row(item)); });
  layout->addWidget(&entries_);
  // "実行中のプログラムを追加" of the exclusion dialog: the running-program picker of the
  // rule pages, adding to the exclusion list, run like every dialog of this page.
  picker_ = [this](QWidget* parent, const CWorkspaceStringList& list) {
    pages::CRunningProgramSelect select(list, pages::MessageBoxMessages(), pages::SystemRunningPrograms(), parent);
    runner_(select);
  };
}

void CSettingView::OnEntry(int number) {
  if (number == kEntryOnlineUpdate) {
    prompts_.Show(kOnlineUpdateTitle, kOnlineUpdateText, EditorPrompts::Icon::kInformation);
    return;
  }
  if (number < kEntryExclusion || number > kEntryUnloadProtect) return;
  CProtectRuleEditor edit(manager_);
  edit.BeginEdit();
  std::unique_ptr<QDialog> dialog;
  if (number == kEntryExclusion) {
    auto list = std::make_unique<CExclusionProgramSettingDialog>(manager_, this);
    if (picker_) list->SetRunningPicker(picker_);
    dialog = std::move(list);
  } else if (number == kEntryBlackList) {
    dialog = std::make_unique<CBlockProgramSettingDialog>(manager_, this);
  } else {
    dialog = std::make_unique<CAntiRootkitSettingDialog>(manager_, this);
  }
  if (runner_(*dialog) == 1) edit.EndEdit();
  // Leaving the scope rolls back an edit that was not ended.
}

}  // namespace tolvan::shell
