// The four pages of the rule edit dialog. Each shows one part of the live rule: the basic
// page its description (read-only) and the re-initialisation button, the accept page its
// accept program list (changes go to the rule at once), the exclusion and security pages
// their check boxes, read when the page is made and written back by WriteBack().
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "common/protect_rule.h"
#include "editor/pages/rule_edit_texts.h"

class QCheckBox;
class QDialog;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace tolvan::pages {

class PageMessages;
class ProgramIconLoader;

class CRuleEditTemplateDescriptionPage : public QWidget {
  Q_OBJECT

 public:
  CRuleEditTemplateDescriptionPage(const BasicPageTexts& texts, QWidget* parent = nullptr);
  const BasicPageTexts& texts() const { return texts_; }
  QPushButton* reinitialise_button() const { return reinitialise_; }

 private:
  BasicPageTexts texts_;
  QPushButton* reinitialise_ = nullptr;
};

class CRuleEditAcceptPage : public QWidget {
  Q_OBJECT

 public:
  CRuleEditAcceptPage(const CProtectRule& rule, PageMessages& messages,
                      std::function<int(QDialog&)> run_dialog, QWidget* parent = nullptr);

  // "追加" with a path already chosen: appended unless the list holds it (ignoring case).
  void AddProgram(const std::string& path);
  // "削除": every selected entry, from the last row to the first; beeps without one.
  void RemoveSelected();
  // "追加": the executable file dialog.
  void OnAddFile();
  // "実行中のプログラムを追加".
  void OnAddRunning();
  // Rebuilds the list from the rule.
  void Redraw();

  QTreeWidget* programs() const { return programs_; }
  ProgramIconLoader* icons() const { return icons_; }

 private:
  CProtectRule rule_;
  PageMessages& messages_;
  std::function<int(QDialog&)> run_dialog_;
  QTreeWidget* programs_ = nullptr;
  ProgramIconLoader* icons_ = nullptr;
};

class CRuleEditExclusionPage : public QWidget {
  Q_OBJECT

 public:
  CRuleEditExclusionPage(const CProtectRule& rule, QWidget* parent = nullptr);
  ExclusionPageState State() const;
  void WriteBack() const;

  QCheckBox* exclusion_program() const { return exclusion_program_; }
  QCheckBox* service() const { return service_; }
  QCheckBox* explorer() const { return explorer_; }
  QLineEdit* extensions() const { return extensions_; }
  QPlainTextEdit* paths() const { return paths_; }

 private:
  CProtectRule rule_;
  ExclusionPageState read_;
  QCheckBox* exclusion_program_ = nullptr;
  QCheckBox* service_ = nullptr;
  QCheckBox* explorer_ = nullptr;
  QLineEdit* extensions_ = nullptr;
  QPlainTextEdit* paths_ = nullptr;
};

class CRuleEditSecurityPage : public QWidget {
  Q_OBJECT

 public:
  CRuleEditSecurityPage(const CProtectRule& rule, QWidget* parent = nullptr);
  void WriteBack() const;

  QCheckBox* deny_unlisted() const { return deny_unlisted_; }
  QCheckBox* unload_protect() const { return unload_protect_; }

 private:
  CProtectRule rule_;
  QCheckBox* deny_unlisted_ = nullptr;
  QCheckBox* unload_protect_ = nullptr;
};

}  // namespace tolvan::pages
