// TemplatePluginHost: what applying a template asks of the rule plug-in host. The host
// itself (loading, signature check, the entry points) lives with the plug-ins; template
// application only needs these calls, so it can be tested with a stand-in and runs the
// same whichever host is plugged in. Results follow the host: 0 success, -1000 "entry
// point absent" (counts as success), anything else a failure whose text GetLastErrorText
// gives.
#pragma once

#include <string>

#include "common/protect_rule.h"

namespace tolvan {

inline constexpr int kPluginEntryAbsent = -1000;
// ExecPluginUI's result when the user cancelled the plug-in's dialog.
inline constexpr int kPluginUICancelled = -100;

class TemplatePluginHost {
 public:
  virtual ~TemplatePluginHost() = default;
  // Loads and initialises the plug-in named by the template's EditInfo::Plugin. 0 or -1.
  virtual int Load(const CProtectRule& template_rule) = 0;
  virtual int IsLoaded() = 0;
  // The rule as it was before a re-initialisation, and its template.
  virtual int PreClearOldRule(const CProtectRule& old_rule, const CProtectRule& template_rule) = 0;
  // The rule just copied from the template (in and out).
  virtual int InitRule(const CProtectRule& rule, const CProtectRule& template_rule,
                       int new_rule) = 0;
  // The plug-in's own dialog, with the parent window (may be null); -100 when the user
  // cancelled it. The rule builder calls it on the main thread.
  virtual int ExecPluginUI(void* parent_window, const CProtectRule& rule, int new_rule) {
    (void)parent_window, (void)rule, (void)new_rule;
    return kPluginEntryAbsent;
  }
  // The plug-in's rule building (in and out); the rule builder calls it on its worker
  // while the main thread waits, so never two threads at once.
  virtual int BuildRule(const CProtectRule& rule, int new_rule) {
    (void)rule, (void)new_rule;
    return kPluginEntryAbsent;
  }
  virtual std::string GetLastErrorText() = 0;
  // Ends the plug-in's use for this rule creation (the rule builder, when it goes).
  virtual void Unload() {}
};

}  // namespace tolvan
