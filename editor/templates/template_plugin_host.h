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
  virtual std::string GetLastErrorText() = 0;
};

}  // namespace tolvan
