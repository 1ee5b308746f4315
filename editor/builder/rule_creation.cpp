/*
 * Creates and re-initialises rules through CProtectRuleBuilder, and keeps the process-wide default
 * progress factory. CreateRuleWithBuilder opens an editor transaction, adds a rule and builds it
 * as new (new_rule 1), then sorts if asked and commits. RebuildRule builds an existing rule
 * (new_rule 0) inside the caller's transaction. The overloads without a progress make one with
 * MakeDefaultProgress and a MachineProgramSources that both live only for that call. The factory
 * is a function-local static that is read and replaced only under FactoryLock.
 */
#include "editor/builder/rule_creation.h"

#include <unistd.h>

#include <mutex>

#include "common/rule_manager_base.h"
#include "common/setting_layout.h"
#include "editor/builder/protect_rule_builder.h"
#include "editor/builder/terminal_progress.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/settings/setting_manager.h"
#include "editor/templates/template_sorts.h"
#include "platform/account_source.h"
#include "platform/desktop_associations.h"
#include "platform/registry_store.h"
#include "platform/terminal.h"

namespace tolvan::builder {
namespace {

// Function-local statics are built on first use, so the lock exists before any caller can take it.
std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}

ProgressFactory& Factory() {
  static ProgressFactory factory;  // guarded by FactoryLock()
  return factory;
}

}  // namespace

void SetDefaultProgressFactory(ProgressFactory factory) {
  std::lock_guard<std::mutex> hold(FactoryLock());
  Factory() = std::move(factory);
}

// The factory runs while the lock is held, so it must not call SetDefaultProgressFactory. An empty
// factory, or one that returns null, falls through to the terminal progress or the silent one.
std::unique_ptr<BuildProgress> MakeDefaultProgress() {
  {
    std::lock_guard<std::mutex> hold(FactoryLock());
    if (Factory()) {
      if (std::unique_ptr<BuildProgress> progress = Factory()()) return progress;
    }
  }
  if (platform::IsTerminal(stderr)) return std::make_unique<TerminalProgress>(stderr);
  return std::make_unique<SilentProgress>();
}

// The owned objects live in one heap block, so the pointers placed in sources_ stay valid for as
// long as owned_ does.
struct MachineProgramSources::Owned {
  std::unique_ptr<platform::RegistryStore> registry;
  platform::SystemAccountSource accounts;
  std::unique_ptr<platform::DesktopAssociations> desktop;
};

MachineProgramSources::MachineProgramSources() : owned_(std::make_unique<Owned>()) {
  std::string error;
  // A missing store is no error: nothing was registered with TolvanReg yet.
  owned_->registry = platform::RegistryStore::Open(platform::RegistryStore::DefaultPath(),
                                                   platform::RegistryStore::Mode::kReadOnly,
                                                   &error);
  // As root (the installer) the environment may be the calling user's: the system's own.
  platform::DesktopRoots roots = geteuid() == 0 ? platform::DesktopRoots::ForSystem(&owned_->accounts)
                                                : platform::DesktopRoots::FromEnvironment(&owned_->accounts);
  // search_path is copied before roots is moved into DesktopAssociations; after the move its value
  // could no longer be relied on.
  sources_.search_path = roots.search_path;
  owned_->desktop = std::make_unique<platform::DesktopAssociations>(std::move(roots));
  sources_.registry = owned_->registry.get();
  sources_.desktop = owned_->desktop.get();
}

MachineProgramSources::~MachineProgramSources() = default;

std::string CreateRuleWithBuilder(CSettingManager& settings,
                                  const CProtectRuleTemplateManager& templates,
                                  std::string_view template_name, TemplatePluginHost* plugin,
                                  bool sort, BuildProgress& progress,
                                  const ProgramSources& sources, void* parent_window) {
  // A throw from Build or Sort skips EndEdit, so nothing of the new rule is committed.
  CProtectRuleEditor editor(settings);  // rolls the transaction back if anything throws
  editor.BeginEdit();
  CProtectRule rule = editor.AddRule();
  TemplateApplication application{templates, editor.GetRuleList(), plugin};
  {
    // The builder sits in its own scope so that it is destroyed, along with its worker and
    // plug-in, before the rule is read and committed.
    CProtectRuleBuilder builder(progress, sources);
    builder.Build(application, template_name, rule, parent_window, 1);
  }
  // The name is read from the built rule before sorting, so it is the template's (or plug-in's)
  // name.
  std::string name = GetRuleText(rule, layout::kName);
  if (sort) editor.GetRuleList().Sort(CWorkspaceListAccessProtectRuleSort());
  editor.EndEdit();
  return name;
}

void RebuildRule(const TemplateApplication& application, std::string_view template_name,
                 const CProtectRule& rule, BuildProgress& progress,
                 const ProgramSources& sources, void* parent_window) {
  CProtectRuleBuilder builder(progress, sources);
  // new_rule 0 marks a re-initialisation of an existing rule; the test shows such a rule keeping
  // its changed name.
  builder.Build(application, template_name, rule, parent_window, 0);
}

void RebuildRule(const TemplateApplication& application, std::string_view template_name,
                 const CProtectRule& rule, void* parent_window) {
  // The progress and sources outlive the builder because both are destroyed only after the inner
  // call returns.
  std::unique_ptr<BuildProgress> progress = MakeDefaultProgress();
  MachineProgramSources sources;
  RebuildRule(application, template_name, rule, *progress, sources.Get(), parent_window);
}

}  // namespace tolvan::builder

namespace tolvan {

std::string CreateRuleFromTemplate(CSettingManager& settings,
                                   const CProtectRuleTemplateManager& templates,
                                   std::string_view template_name, TemplatePluginHost* plugin,
                                   bool sort) {
  // Each call makes its own progress and sources, so the factory and this machine's registrations
  // are read again every time.
  std::unique_ptr<builder::BuildProgress> progress = builder::MakeDefaultProgress();
  builder::MachineProgramSources sources;
  return builder::CreateRuleWithBuilder(settings, templates, template_name, plugin, sort,
                                        *progress, sources.Get());
}

}  // namespace tolvan
