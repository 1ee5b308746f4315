// SystemdUnits: the installer's service manager on this platform. The filter's unit, the
// service's unit (with the registry's and the runtime folder's entry) are written through
// the one unit writer of the service host, below a root folder ("/" for this machine, a
// scratch root for an image), enabled and started with systemctl.
#pragma once

#include <string>

#include "editor/installer/installer_ports.h"
#include "service/host/service_units.h"

namespace tolvan {

class SystemdUnits : public InstallerServiceManager {
 public:
  // `runtime_folder`: the folder the tmpfiles.d entry makes at boot. `defer_start`: where
  // systemd does not run (an image, a chroot, a machine booted otherwise), Start only says
  // the service starts at the next boot under systemd, as Debian's maintainer scripts do;
  // otherwise it fails.
  SystemdUnits(UnitPlaces places, std::string runtime_folder, bool defer_start,
               InstallerPrompt* prompt);

  int Disable(InstallerUnit unit) override;
  int Delete(InstallerUnit unit) override;
  int Create(InstallerUnit unit) override;
  int Start(InstallerUnit unit) override;
  std::string LastError() const override { return error_; }

 private:
  void Report(const std::vector<std::string>& messages);

  UnitPlaces places_;
  std::string runtime_folder_;
  bool defer_start_;
  InstallerPrompt* prompt_;
  std::string error_;
};

}  // namespace tolvan
