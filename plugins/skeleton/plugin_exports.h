// TOLVAN_PLUGIN_EXPORTS(factory): defines the seven exported entry points of a plug-in
// shared object, each forwarding to the skeleton's work. `factory` is a function
// returning a new plug-in object (CPluginSkeleton*). Use it once, in one source file of
// the plug-in, outside any namespace.
#pragma once

#include "plugins/skeleton/plugin_skeleton.h"

#define TOLVAN_PLUGIN_API extern "C" __attribute__((visibility("default")))

#define TOLVAN_PLUGIN_EXPORTS(factory)                                               \
  TOLVAN_PLUGIN_API int InitPlugin(BSTR environment) {                              \
    return ::tolvan::plugin::RunInitPlugin(environment, factory);                   \
  }                                                                                 \
  TOLVAN_PLUGIN_API void ClosePlugin() { ::tolvan::plugin::RunClosePlugin(); }      \
  TOLVAN_PLUGIN_API int PreClearOldRule(BSTR* old_rule, BSTR template_rule) {       \
    return ::tolvan::plugin::RunPreClearOldRule(old_rule, template_rule);           \
  }                                                                                 \
  TOLVAN_PLUGIN_API int InitRule(BSTR* rule, BSTR template_rule, int new_rule) {    \
    return ::tolvan::plugin::RunInitRule(rule, template_rule, new_rule);            \
  }                                                                                 \
  TOLVAN_PLUGIN_API int ExecPluginUI(void* parent_window, BSTR* rule, int new_rule) { \
    return ::tolvan::plugin::RunExecPluginUI(parent_window, rule, new_rule);        \
  }                                                                                 \
  TOLVAN_PLUGIN_API int BuildRule(BSTR* rule, int new_rule) {                       \
    return ::tolvan::plugin::RunBuildRule(rule, new_rule);                          \
  }                                                                                 \
  TOLVAN_PLUGIN_API BSTR GetLastErrorInfo() { return ::tolvan::plugin::RunGetLastErrorInfo(); }
