/*
 * Caches program icons per path. Icon answers at once from the cache or with the default icon. On
 * a path's first request it starts a task on a one-thread pool that asks the platform for the icon
 * name and queues Arrived back onto the loader's thread. Arrived builds the icon, stores it, fills
 * in the tree items that ShowIcon registered and emits iconReady. asked_ keeps a path from being
 * looked up twice, even before its answer has landed.
 */
#include "editor/pages/program_icon_loader.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QStyle>
#include <QTreeWidgetItem>

#include "platform/program_description.h"

namespace tolvan::pages {

namespace {

QIcon MakeDefaultIcon() {
  QIcon icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
  if (!icon.isNull()) return icon;
  return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
}

}  // namespace

ProgramIconLoader::ProgramIconLoader(QObject* parent)
    : QObject(parent), default_(MakeDefaultIcon()) {
  // One worker thread, so lookups run one after another.
  pool_.setMaxThreadCount(1);
}

ProgramIconLoader::~ProgramIconLoader() {
  // Drops lookups not yet started and waits for the running one, so no task is still queued
  // against this object after destruction.
  pool_.clear();
  pool_.waitForDone();
}

QIcon ProgramIconLoader::Icon(const QString& path) {
  auto known = icons_.constFind(path);
  if (known != icons_.constEnd()) return *known;
  if (!asked_.contains(path)) {
    asked_.insert(path);
    pool_.start([this, path] {
      QString name = QString::fromStdString(platform::ProgramIconName(path.toStdString()));
      // Queued to the loader's thread; dropped if the loader is gone (the destructor
      // waits for this task first).
      QMetaObject::invokeMethod(this, [this, path, name] { Arrived(path, name); },
                                Qt::QueuedConnection);
    });
  }
  return default_;
}

void ProgramIconLoader::Arrived(const QString& path, const QString& icon_name) {
  QIcon icon;
  if (!icon_name.isEmpty()) {
    if (!QFileInfo(icon_name).isAbsolute()) {
      icon = QIcon::fromTheme(icon_name);
    } else if (QFileInfo(icon_name).isFile()) {
      icon = QIcon(icon_name);
    }
  }
  // With no usable icon from the entry, the theme icon named like the program file is tried, e.g.
  // "editor" for /bin/editor.
  if (icon.isNull()) icon = QIcon::fromTheme(QFileInfo(path).fileName());
  if (icon.isNull()) icon = default_;
  icons_.insert(path, icon);
  for (const auto& [item, column] : waiting_.values(path)) item->setIcon(column, icon);
  waiting_.remove(path);
  emit iconReady(path);
}

void ProgramIconLoader::ShowIcon(QTreeWidgetItem* item, int column, const QString& path) {
  item->setIcon(column, Icon(path));
  // A path already answered gets its final icon now and is not remembered; otherwise the item
  // waits until Arrived fills it in.
  if (!icons_.contains(path)) waiting_.insert(path, {item, column});
}

void ProgramIconLoader::WaitIdle() {
  pool_.waitForDone();
  QCoreApplication::processEvents();
}

}  // namespace tolvan::pages
