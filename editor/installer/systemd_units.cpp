/*
 * Carries out the installer's unit steps with the service host's unit functions, all against the
 * same unit places: each step keeps its last error text for LastError, and the progress lines from
 * writing and removing units go to the prompt as notes.
 */
#include "editor/installer/systemd_units.h"

namespace tolvan {

namespace {

std::string_view Name(InstallerUnit unit) {
  return unit == InstallerUnit::kFilter ? kFilterServiceName : kServiceName;
}

}  // namespace

SystemdUnits::SystemdUnits(UnitPlaces places, std::string runtime_folder, bool defer_start,
                           InstallerPrompt* prompt)
    : places_(std::move(places)),
      runtime_folder_(std::move(runtime_folder)),
      defer_start_(defer_start),
      prompt_(prompt) {}

void SystemdUnits::Report(const std::vector<std::string>& messages) {
  for (const std::string& m : messages) prompt_->Note(m);
}

// The service's unit comes with the registry's unit, so disabling the service disables both; when
// the first fails, the second is not tried and the first result is returned.
int SystemdUnits::Disable(InstallerUnit unit) {
  int result = DisableUnit(places_, Name(unit), &error_);
  if (result == 0 && unit == InstallerUnit::kService) {
    result = DisableUnit(places_, kRegistryServiceName, &error_);
  }
  return result;
}

int SystemdUnits::Delete(InstallerUnit unit) {
  std::vector<std::string> messages;
  int result = RemoveUnit(places_, Name(unit), &messages, &error_);
  Report(messages);
  return result;
}

// A unit is enabled only once it has been written; its messages are reported either way, so a
// failed write still shows its progress lines.
int SystemdUnits::Create(InstallerUnit unit) {
  std::vector<std::string> messages;
  int result = unit == InstallerUnit::kFilter
                   ? WriteFilterUnit(places_, &messages, &error_)
                   : WriteServiceUnits(places_, runtime_folder_, &messages, &error_);
  if (result == 0) {
    if (unit == InstallerUnit::kFilter) {
      result = EnableUnits(places_, {kFilterServiceName}, &messages, &error_);
    } else {
      result = EnableUnits(places_, {kRegistryServiceName, kServiceName}, &messages, &error_);
    }
  }
  Report(messages);
  return result;
}

int SystemdUnits::Start(InstallerUnit unit) {
  if (StartUnit(places_, Name(unit), &error_) == 0) return 0;
  // Without deferral a failed start returns -1; with deferral the error is noted and 0 is
  // returned, so the install goes on.
  if (!defer_start_) return -1;
  prompt_->Note(error_ + ": " + UnitFileName(Name(unit)) + " starts at the next boot under systemd");
  return 0;
}

}  // namespace tolvan
