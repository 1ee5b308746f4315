// Mossel.so: the mail data plug-in's exported entry points, the export set of a mail data
// plug-in (InitPlugin, ClosePlugin, ExecPluginUI, BuildRule). It searches this machine's
// accounts.
#include "platform/account_source.h"
#include "plugins/maildata/mossel_plugin.h"
#include "plugins/skeleton/plugin_exports.h"

namespace {

const tolvan::platform::SystemAccountSource kAccounts;

tolvan::plugin::CPluginSkeleton* CreateMossel() {
  return new tolvan::mossel::CPlugin(&kAccounts, tolvan::mossel::DebianMailPrograms());
}

}  // namespace

TOLVAN_PLUGIN_EXPORT_INIT_CLOSE(CreateMossel)
TOLVAN_PLUGIN_EXPORT_EXEC_PLUGIN_UI()
TOLVAN_PLUGIN_EXPORT_BUILD_RULE()
