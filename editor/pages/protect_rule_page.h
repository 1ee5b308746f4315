// CProtectRulePage: one of the editor's two rule pages, "データ保護の設定" (LeakGuard) or
// "システム保護の設定" (SystemGuard). It shows the rules of its type, filtered by the
// category combo box, in the owner-drawn virtual list, and offers "追加" (the template
// picker), "設定" (the rule edit dialog; also a double click) and "削除". Every change runs
// in an edit transaction of the setting manager; the page keeps no rule data of its own and
// rebuilds the combo box and the list from the document after every change and on Reload.
//
// The main window makes it with the first constructor; the services (catalogue, template
// runner, messages) default to the editor's own and may be given by a test.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string_view>

#include "editor/pages/rule_list_format.h"

class QComboBox;
class QDialog;
class QListView;
class QPushButton;

namespace tolvan {
class CSettingManager;
class CProtectRuleTemplateManager;
}  // namespace tolvan

namespace tolvan::pages {

class PageMessages;
class RuleListModel;
class RuleTemplateRunner;

enum class RuleGuard { kLeakGuard, kSystemGuard };
// "LeakGuard" or "SystemGuard".
std::string_view RuleTypeOf(RuleGuard guard);

struct RulePageServices {
  const CProtectRuleTemplateManager* templates = nullptr;  // loaded catalogue, or the page's own
  RuleTemplateRunner* runner = nullptr;                    // or the editor's template runner
  PageMessages* messages = nullptr;                        // or message boxes
  // Runs a modal dialog and returns its result; QDialog::exec when empty.
  std::function<int(QDialog&)> run_dialog;
};

class CProtectRulePage : public QWidget {
  Q_OBJECT

 public:
  CProtectRulePage(CSettingManager& settings, RuleGuard guard, QWidget* parent = nullptr);
  CProtectRulePage(CSettingManager& settings, RuleGuard guard, RulePageServices services,
                   QWidget* parent = nullptr);
  ~CProtectRulePage() override;

  // Rebuilds the combo box and the list from the settings (after a load).
  void Reload();

  // The commands.
  void OnAdd();
  void OnEdit();
  void OnDelete();

  RuleGuard guard() const { return guard_; }
  QComboBox* categories() const { return categories_; }
  QListView* list() const { return list_; }
  RuleListModel* model() const { return model_; }
  const CProtectRuleTemplateManager& templates() const { return *templates_; }

 signals:
  // The document changed (a rule added, edited or deleted): the main window repaints its
  // unsaved-changes note.
  void settingsChanged();

 private:
  void RebuildCategories();
  void RefillList();
  int RunDialog(QDialog& dialog);

  CSettingManager& settings_;
  RuleGuard guard_;
  RulePageServices services_;
  std::unique_ptr<CProtectRuleTemplateManager> own_templates_;
  std::unique_ptr<RuleTemplateRunner> own_runner_;
  const CProtectRuleTemplateManager* templates_ = nullptr;
  RuleTemplateRunner* runner_ = nullptr;
  PageMessages* messages_ = nullptr;
  std::vector<CategoryChoice> choices_;
  QComboBox* categories_ = nullptr;
  QListView* list_ = nullptr;
  RuleListModel* model_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* delete_ = nullptr;
};

}  // namespace tolvan::pages
