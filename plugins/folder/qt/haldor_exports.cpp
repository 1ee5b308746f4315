// Haldor.so: the folder protection plug-in's exported entry points.
#include "plugins/folder/haldor_plugin.h"
#include "plugins/folder/qt/haldor_dialogs.h"
#include "plugins/skeleton/plugin_exports.h"

namespace {

tolvan::plugin::CPluginSkeleton* CreateHaldor() {
  return new tolvan::haldor::CHaldorPlugin(std::make_unique<tolvan::haldor::QtHaldorDialogs>());
}

}  // namespace

TOLVAN_PLUGIN_EXPORTS(CreateHaldor)
