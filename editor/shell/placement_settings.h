// The window placement values in the user's QSettings (~/.config/Orvantis/
// TolvanRuleEditor.conf), group "WindowStat".
#pragma once

#include <QSettings>

#include "editor/shell/window_placement.h"

namespace tolvan::shell {

class QSettingsPlacementStore : public PlacementStore {
 public:
  // The application's own settings (organisation and application name set on the app).
  QSettingsPlacementStore();
  // A settings file of its own (tests).
  explicit QSettingsPlacementStore(const QString& file);

  int ReadInt(std::string_view name, int fallback) override;
  void WriteInt(std::string_view name, int value) override;
  void Sync() { settings_.sync(); }

 private:
  QSettings settings_;
};

}  // namespace tolvan::shell
