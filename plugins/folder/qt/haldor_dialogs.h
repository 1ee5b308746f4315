// Haldor's two dialogs in Qt Widgets, and QtHaldorDialogs, which runs them for
// CHaldorPlugin. The dialogs only show and collect texts: the checks of the path are
// ReviewPath's (folder_review.h), whose questions become message boxes here.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "plugins/folder/folder_review.h"
#include "plugins/folder/haldor_plugin.h"

class QLineEdit;

namespace tolvan::haldor {

// Message boxes for ReviewPath (exclamation icon).
class MessageBoxPrompter : public PathPrompter {
 public:
  explicit MessageBoxPrompter(QWidget* parent) : parent_(parent) {}
  void Warn(std::string_view title, std::string_view text) override;
  bool Confirm(std::string_view title, std::string_view text) override;

 private:
  QWidget* parent_;
};

// "フォルダの選択 - 保護フォルダの作成": the folder path, with a browse button. OK ends the
// dialog only when ReviewPath keeps the path.
class CPathSelectDialog : public QDialog {
 public:
  CPathSelectDialog(QWidget* parent, FolderFacts facts, PathPrompter* prompter = nullptr);
  void SetPath(const std::string& path);
  // The kept path (with its separator) after OK.
  const std::string& Path() const { return path_; }
  QLineEdit* PathEdit() const { return edit_; }
  void accept() override;

 private:
  void Browse();

  FolderFacts facts_;
  std::unique_ptr<PathPrompter> own_prompter_;
  PathPrompter* prompter_;
  QLineEdit* edit_;
  std::string path_;
};

// "情報の設定 - 保護フォルダの作成": the rule's name and description. OK with an empty
// name says "名前を入力してください" and stays.
class CSetInfoDialog : public QDialog {
 public:
  CSetInfoDialog(QWidget* parent, const std::string& name, const std::string& info,
                 PathPrompter* prompter = nullptr);
  std::string Name() const;
  std::string Info() const;
  QLineEdit* NameEdit() const { return name_; }
  void accept() override;

 private:
  std::unique_ptr<PathPrompter> own_prompter_;
  PathPrompter* prompter_;
  QLineEdit* name_;
  QLineEdit* info_;
};

class QtHaldorDialogs : public HaldorDialogs {
 public:
  bool Available() override;
  std::optional<std::string> AskPath(void* parent, const std::string& initial) override;
  bool AskInfo(void* parent, std::string* name, std::string* info) override;
};

}  // namespace tolvan::haldor
