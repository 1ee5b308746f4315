/*
 * Reads and writes window placement integers in a QSettings store, each under the key "group/name"
 * with the placement group.
 */
#include "editor/shell/placement_settings.h"

namespace tolvan::shell {

namespace {
QString Key(std::string_view name) {
  return QString::fromUtf8(kPlacementGroup.data(), static_cast<int>(kPlacementGroup.size())) + "/" +
         QString::fromUtf8(name.data(), static_cast<int>(name.size()));
}
}  // namespace

QSettingsPlacementStore::QSettingsPlacementStore() = default;

QSettingsPlacementStore::QSettingsPlacementStore(const QString& file) : settings_(file, QSettings::IniFormat) {}

int QSettingsPlacementStore::ReadInt(std::string_view name, int fallback) {
  bool ok = false;
  // Text that is not a number or does not fit an int, such as "abc", an empty value or
  // -99999999999999, sets ok to false and the fallback is returned.
  int value = settings_.value(Key(name)).toInt(&ok);
  return ok ? value : fallback;
}

void QSettingsPlacementStore::WriteInt(std::string_view name, int value) { settings_.setValue(Key(name), value); }

}  // namespace tolvan::shell
