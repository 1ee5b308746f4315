// CProtectRuleBuilder: turns a template into a finished protection rule. On the calling
// (main) thread it applies the template (with the plug-in's load and hooks) and runs the
// plug-in's dialog; the slow part, the plug-in's rule building and the automatic searches
// for the programs that open the protected files, runs on this object's worker thread
// behind the progress display, whose cancel button sets the worker's stop event.
//
// The worker builds a private copy of the rule, which is copied back only when it
// finished without error: whatever the main thread's event loop runs meanwhile (a
// modal dialog still paints and dispatches) never sees a half-built rule, and a failure
// leaves the rule as the template made it. Every failure, of any kind, ends the worker
// with an error and sets the done event, so the main thread never waits forever.
// Errors reach the caller as CProtectRuleBuilderException (text and cancelled flag).
//
// One builder serves one Build at a time; each use constructs a fresh one.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/protect_rule.h"
#include "common/sync_event.h"
#include "common/thread_skeleton.h"
#include "common/workspace.h"
#include "editor/builder/build_progress.h"
#include "editor/builder/extension_program_find.h"
#include "editor/templates/template_application.h"

namespace tolvan::builder {

class CProtectRuleBuilder : public CThreadSkeleton {
 public:
  // `progress` and the sources' objects outlive the builder.
  CProtectRuleBuilder(BuildProgress& progress, ProgramSources sources);
  ~CProtectRuleBuilder() override;

  // Makes `target` (an item of application.rules) the rule of `template_name`, fills its
  // accepted programs as the template asks, and checks the result. `parent_window` (may
  // be null) is where the plug-in's dialog appears. Throws CProtectRuleBuilderException.
  void Build(const TemplateApplication& application, std::string_view template_name,
             const CProtectRule& target, void* parent_window, int new_rule);

  // The folders the last search by protect path could not read (for a caller's log).
  size_t FoldersSkipped() const { return folders_skipped_; }

 protected:
  void Run() override;

 private:
  // Runs the worker on a copy of `rule` and waits; copies the result back on success.
  void RunWorker(const CProtectRule& rule, int new_rule);
  // The worker's steps; throw CProtectRuleBuilderException.
  void WorkerBody();
  void SearchByProtectPath();
  void SearchByProtectExtension();
  void FindPrograms(const std::vector<std::string>& extensions, CExtensionProgramFind* find);
  void AddAcceptPrograms(const std::vector<std::string>& programs);
  void ThrowIfCancelled() const;

  BuildProgress& progress_;
  ProgramSources sources_;
  CSyncEvent done_{true, false};
  TemplatePluginHost* host_ = nullptr;    // the caller's plug-in host, unloaded at the end
  TemplatePluginHost* plugin_ = nullptr;  // the host while it holds this build's plug-in

  // Handed to the worker before it starts and read back after done_ (the start and the
  // done event order every access).
  std::unique_ptr<CWorkspace> working_document_;
  CProtectRule working_;
  int new_rule_ = 0;
  std::string error_;
  bool cancelled_ = false;
  size_t folders_skipped_ = 0;
};

}  // namespace tolvan::builder
