/*
 * Supplies Mossel's default mail program paths and an ExecPluginUI with nothing to ask.
 */
#include "plugins/maildata/mossel_plugin.h"

namespace tolvan::mossel {

std::vector<std::string> DebianMailPrograms() {
  return {"/usr/bin/thunderbird", "/usr/lib/thunderbird/thunderbird", "/usr/bin/evolution"};
}

int CPlugin::ExecPluginUI(void*, const CProtectRule&, int) { return plugin::kResultSuccess; }

}  // namespace tolvan::mossel
