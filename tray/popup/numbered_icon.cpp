/*
 * Returns one of the icons built into the program's Qt resources by number, registering those
 * resources on first use.
 */
#include "tray/popup/numbered_icon.h"

#include <QString>

// Q_INIT_RESOURCE cannot be called inside a namespace, so the call sits in this file-scope helper.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace tolvan::popup {

QIcon NumberedIcon(int number) {
  static bool loaded = (InitIconResources(), true);
  (void)loaded;
  return QIcon(QStringLiteral(":/tolvan/icons/%1.svg").arg(number));
}

}  // namespace tolvan::popup
