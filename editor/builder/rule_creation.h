// Creating a rule from a template through the rule builder, inside one transaction of the
// editor's settings: the template picker, the re-initialisation and the installer's
// default rule set all come here. CreateRuleFromTemplate of template_application.h (the
// call without a progress) is defined here too and uses the default progress and this
// machine's program sources, so its callers get the builder unchanged.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "editor/builder/build_progress.h"
#include "editor/builder/extension_program_find.h"
#include "editor/templates/template_application.h"

namespace tolvan {
class CSettingManager;
}

namespace tolvan::builder {

// What makes the progress display of a build that is given none. The editor's window
// layer installs the Qt progress dialog here once its application object exists; until
// then (and in the installer run without a display) a terminal progress on stderr is used
// when stderr is a terminal, else none.
using ProgressFactory = std::function<std::unique_ptr<BuildProgress>()>;
void SetDefaultProgressFactory(ProgressFactory factory);
std::unique_ptr<BuildProgress> MakeDefaultProgress();

// This machine's sources for the program search: the registry store (read-only, when it
// exists) and this desktop's registrations of the system and every enabled account.
class MachineProgramSources {
 public:
  MachineProgramSources();
  ~MachineProgramSources();
  const ProgramSources& Get() const { return sources_; }

 private:
  struct Owned;
  std::unique_ptr<Owned> owned_;
  ProgramSources sources_;
};

// Adds a rule to `settings`, builds it from `template_name` with the builder, checks it,
// sorts the rule list in template order when `sort` is set, and commits; on any error the
// transaction is rolled back and the CProtectRuleBuilderException goes on. Returns the
// rule's name.
std::string CreateRuleWithBuilder(CSettingManager& settings,
                                  const CProtectRuleTemplateManager& templates,
                                  std::string_view template_name, TemplatePluginHost* plugin,
                                  bool sort, BuildProgress& progress,
                                  const ProgramSources& sources, void* parent_window = nullptr);

// Builds an existing rule again from its template (the re-initialisation): `rule` keeps
// its name. Inside the caller's transaction; throws CProtectRuleBuilderException.
void RebuildRule(const TemplateApplication& application, std::string_view template_name,
                 const CProtectRule& rule, BuildProgress& progress,
                 const ProgramSources& sources, void* parent_window = nullptr);
// The same with the default progress and this machine's program sources.
void RebuildRule(const TemplateApplication& application, std::string_view template_name,
                 const CProtectRule& rule, void* parent_window = nullptr);

}  // namespace tolvan::builder
