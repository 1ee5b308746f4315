// TolvanGuard.so: the self-protection plug-in's exported entry points, the export set of
// a self-protection plug-in (InitPlugin, ClosePlugin, ExecPluginUI, BuildRule).
#include "plugins/self/guard_plugin.h"
#include "plugins/skeleton/plugin_exports.h"

namespace {

tolvan::plugin::CPluginSkeleton* CreateTolvanGuard() {
  return new tolvan::guard::CPlugin(tolvan::guard::DebianSystemMonitors());
}

}  // namespace

TOLVAN_PLUGIN_EXPORT_INIT_CLOSE(CreateTolvanGuard)
TOLVAN_PLUGIN_EXPORT_EXEC_PLUGIN_UI()
TOLVAN_PLUGIN_EXPORT_BUILD_RULE()
