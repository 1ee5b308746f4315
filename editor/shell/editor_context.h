// EditorContext: what every page of the editor reaches: the setting manager, the template
// catalogue, the event log, the prompts and the program folder. Owned by the application;
// the pages hold it by reference.
#pragma once

#include <string>

#include "editor/logview/editor_prompts.h"
#include "editor/logview/log_manager.h"
#include "editor/settings/setting_manager.h"
#include "editor/templates/template_manager.h"

namespace tolvan::shell {

struct EditorContext {
  CSettingManager& settings;
  CProtectRuleTemplateManager& templates;
  logview::CLogManager& log;
  EditorPrompts& prompts;
  std::string program_folder;  // with a trailing '/'
};

}  // namespace tolvan::shell
