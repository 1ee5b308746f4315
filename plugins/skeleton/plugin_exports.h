// TOLVAN_PLUGIN_EXPORTS(factory): defines all seven exported entry points of a plug-in
// shared object, each forwarding to the skeleton's work. `factory` is a function
// returning a new plug-in object (CPluginSkeleton*). Use it once, in one source file of
// the plug-in, outside any namespace.
#pragma once

#include "plugins/skeleton/plugin_skeleton.h"

#define TOLVAN_PLUGIN_API extern "C" __attribute__((visibility("default")))

// The entry points one at a time, for a plug-in whose export set is smaller: InitPlugin
// and ClosePlugin are required, the host treats any other one that is missing as -1000.
#define TOLVAN_PLUGIN_EXPORT_INIT_CLOSE(factory)                                     \
  TOLVAN_PLUGIN_API int InitPlugin(BSTR environment) {                              \
    return ::tolvan::plugin::RunInitPlugin(environment, factory);                   \
  }                                                                                 \
  TOLVAN_PLUGIN_API void ClosePlugin() { ::tolvan::plugin::RunClosePlugin(); }
#define TOLVAN_PLUGIN_EXPORT_PRE_CLEAR_OLD_RULE()                                    \
  TOLVAN_PLUGIN_API int PreClearOldRule(BSTR* old_rule, BSTR template_rule) {       \
    return ::tolvan::plugin::RunPreClearOldRule(old_rule, template_rule);           \
  }
#define TOLVAN_PLUGIN_EXPORT_INIT_RULE()                                             \
  TOLVAN_PLUGIN_API int InitRule(BSTR* rule, BSTR template_rule, int new_rule) {    \
    return ::tolvan::plugin::RunInitRule(rule, template_rule, new_rule);            \
  }
#define TOLVAN_PLUGIN_EXPORT_EXEC_PLUGIN_UI()                                        \
  TOLVAN_PLUGIN_API int ExecPluginUI(void* parent_window, BSTR* rule, int new_rule) { \
    return ::tolvan::plugin::RunExecPluginUI(parent_window, rule, new_rule);        \
  }
#define TOLVAN_PLUGIN_EXPORT_BUILD_RULE()                                            \
  TOLVAN_PLUGIN_API int BuildRule(BSTR* rule, int new_rule) {                       \
    return ::tolvan::plugin::RunBuildRule(rule, new_rule);                          \
  }
#define TOLVAN_PLUGIN_EXPORT_GET_LAST_ERROR_INFO()                                   \
  TOLVAN_PLUGIN_API BSTR GetLastErrorInfo() { return ::tolvan::plugin::RunGetLastErrorInfo(); }

#define TOLVAN_PLUGIN_EXPORTS(factory)        \
  TOLVAN_PLUGIN_EXPORT_INIT_CLOSE(factory)    \
  TOLVAN_PLUGIN_EXPORT_PRE_CLEAR_OLD_RULE()   \
  TOLVAN_PLUGIN_EXPORT_INIT_RULE()            \
  TOLVAN_PLUGIN_EXPORT_EXEC_PLUGIN_UI()       \
  TOLVAN_PLUGIN_EXPORT_BUILD_RULE()           \
  TOLVAN_PLUGIN_EXPORT_GET_LAST_ERROR_INFO()
