// CPluginSkeleton: the base of every rule plug-in object, and the entry points' work.
//
// A plug-in derives one class from CPluginSkeleton, overrides the steps it implements and
// exports the seven entry points with TOLVAN_PLUGIN_EXPORTS (plugin_exports.h). The entry
// points keep the plug-in object as a singleton in one module-global pointer, turn the
// boundary's UTF-16 documents into CWorkspace documents and back, and keep the ownership
// rules of plugin_abi.h whatever the object does.
//
// Only the eight-slot form is built here (destructor, Init, Close, PreClearOldRule,
// InitRule, ExecPluginUI, BuildRule, GetLastErrorInfo): every plug-in of this system uses
// it. The older seven-slot form, which lacks PreClearOldRule, served only binary
// compatibility with plug-ins built against it, and there are none here.
#pragma once

#include <string>

#include "common/protect_rule.h"
#include "common/workspace_access.h"
#include "plugins/skeleton/plugin_abi.h"

namespace tolvan::plugin {

class CPluginSkeleton {
 public:
  virtual ~CPluginSkeleton() = default;
  // `environment` is an accessor on the node "Environment".
  virtual int Init(const CWorkspaceAccess& environment) = 0;
  virtual void Close() = 0;
  virtual int PreClearOldRule(const CProtectRule& old_rule, const CProtectRule& template_rule);
  virtual int InitRule(const CProtectRule& rule, const CProtectRule& template_rule,
                       int new_rule);
  virtual int ExecPluginUI(void* parent_window, const CProtectRule& rule, int new_rule);
  virtual int BuildRule(const CProtectRule& rule, int new_rule);
  virtual std::string GetLastErrorInfo();
};

// Makes the plug-in object; null when it cannot be made.
using PluginFactory = CPluginSkeleton* (*)();

// The entry points' work, called by the exports of plugin_exports.h. The rule steps expect
// an object made by a successful InitPlugin; without one they free the in-and-out string
// and return kResultFailure rather than crash.
int RunInitPlugin(BSTR environment, PluginFactory factory);
void RunClosePlugin();
int RunPreClearOldRule(BSTR* old_rule, BSTR template_rule);
int RunInitRule(BSTR* rule, BSTR template_rule, int new_rule);
int RunExecPluginUI(void* parent_window, BSTR* rule, int new_rule);
int RunBuildRule(BSTR* rule, int new_rule);
BSTR RunGetLastErrorInfo();

// The module's plug-in object (null when none); for tests of a plug-in class.
CPluginSkeleton* CurrentPluginObject();

}  // namespace tolvan::plugin
