// ProgramIconLoader: the icons of program files for the accept page and the
// running-program picker, filled in as they arrive. Which icon a program has (the Icon of
// the .desktop entry that runs it) is looked up on a background thread, since it reads
// every application entry of the desktop; the icon itself is made on the GUI thread from
// the icon theme (or the named file), else the theme icon named like the program, else the
// default program icon. Answers are kept per path for the loader's life.
#pragma once

#include <QHash>
#include <QMultiHash>
#include <utility>
#include <QIcon>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

class QTreeWidgetItem;

namespace tolvan::pages {

class ProgramIconLoader : public QObject {
  Q_OBJECT

 public:
  explicit ProgramIconLoader(QObject* parent = nullptr);
  ~ProgramIconLoader() override;

  // The icon known for `path` now (the default icon until the lookup has answered); asks
  // for the lookup the first time.
  QIcon Icon(const QString& path);
  // The icon of a program whose own icon is unknown or not found.
  const QIcon& default_icon() const { return default_; }
  // Shows the icon of `path` in `column` of `item` now, and again when it arrives. The
  // loader remembers the item until then: Forget() before the items are deleted.
  void ShowIcon(QTreeWidgetItem* item, int column, const QString& path);
  void Forget() { waiting_.clear(); }
  // Waits until every lookup asked so far has answered (tests and screenshots).
  void WaitIdle();

 signals:
  void iconReady(const QString& path);

 private:
  void Arrived(const QString& path, const QString& icon_name);

  QIcon default_;
  QThreadPool pool_;
  QHash<QString, QIcon> icons_;
  QSet<QString> asked_;
  QMultiHash<QString, std::pair<QTreeWidgetItem*, int>> waiting_;
};

}  // namespace tolvan::pages
