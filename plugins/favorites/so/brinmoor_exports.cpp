// Brinmoor.so: the browser bookmarks plug-in's exported entry points, the export set of a
// bookmarks plug-in (no PreClearOldRule). It searches this machine's accounts.
#include "platform/account_source.h"
#include "plugins/favorites/brinmoor_plugin.h"
#include "plugins/skeleton/plugin_exports.h"

namespace {

const tolvan::platform::SystemAccountSource kAccounts;

tolvan::plugin::CPluginSkeleton* CreateBrinmoor() {
  return new tolvan::brinmoor::CPlugin(&kAccounts, tolvan::brinmoor::DebianBrowserPrograms());
}

}  // namespace

TOLVAN_PLUGIN_EXPORT_INIT_CLOSE(CreateBrinmoor)
TOLVAN_PLUGIN_EXPORT_INIT_RULE()
TOLVAN_PLUGIN_EXPORT_EXEC_PLUGIN_UI()
TOLVAN_PLUGIN_EXPORT_BUILD_RULE()
TOLVAN_PLUGIN_EXPORT_GET_LAST_ERROR_INFO()
