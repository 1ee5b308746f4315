/*
 * Builds a protect rule, doing the slow part on a worker thread. Build applies the template and
 * runs the plug-in's UI on the calling thread. RunWorker then copies the target into a private
 * workspace, starts the thread and blocks in the progress's Run until done_ is set. The worker
 * lets the plug-in build, then adds the programs found by protect path and by extension to the
 * copy's accept list. Errors and cancellation come back through error_ and cancelled_, set before
 * done_, and are rethrown on the calling thread. Only a successful run copies the working rule
 * over the target.
 */
#include "editor/builder/protect_rule_builder.h"

#include <exception>
#include <new>

#include "common/setting_layout.h"
#include "editor/builder/builder_texts.h"
#include "editor/builder/folder_extension_find.h"
#include "editor/plugins/plugin_texts.h"

namespace tolvan::builder {
namespace {

// The cancelled flag tells a user's cancel apart from a failure.
[[noreturn]] void Fail(std::string_view text, bool cancelled = false) {
  throw CProtectRuleBuilderException(text, cancelled);
}

// The node the worker's private copy of the rule lives in.
constexpr const char* kWorkingRuleNode = "ProtectRule";

}  // namespace

CProtectRuleBuilder::CProtectRuleBuilder(BuildProgress& progress, ProgramSources sources)
    : progress_(progress), sources_(std::move(sources)) {}

CProtectRuleBuilder::~CProtectRuleBuilder() {
  Stop();
  // The plug-in served this one rule creation.
  if (host_ != nullptr && host_->IsLoaded()) host_->Unload();
}

void CProtectRuleBuilder::Build(const TemplateApplication& application,
                                std::string_view template_name, const CProtectRule& target,
                                void* parent_window, int new_rule) {
  void* parent = progress_.ParentWindow(parent_window);
  // Template, plug-in load, naming, copy, expansion and the plug-in's init hook.
  host_ = application.plugin;
  ApplyTemplate(application, template_name, target, new_rule);
  plugin_ = application.plugin != nullptr && application.plugin->IsLoaded()
                ? application.plugin
                : nullptr;
  if (plugin_ != nullptr) {
    int result = plugin_->ExecPluginUI(parent, target, new_rule);
    // kPluginEntryAbsent counts as success, while kPluginUICancelled becomes a cancellation rather
    // than an error.
    if (result == kPluginUICancelled) Fail(editor::kPluginCancelled, true);
    if (result != 0 && result != kPluginEntryAbsent) Fail(plugin_->GetLastErrorText());
  }
  RunWorker(target, new_rule);
  CheckBuiltRule(target);
}

void CProtectRuleBuilder::RunWorker(const CProtectRule& rule, int new_rule) {
  // Each run gets a fresh workspace, so the worker never writes the caller's rule directly.
  working_document_ = std::make_unique<CWorkspace>();
  working_ = CProtectRule(working_document_->GetAccess(kWorkingRuleNode));
  working_.CopyFrom(rule);
  new_rule_ = new_rule;
  error_.clear();
  cancelled_ = false;
  folders_skipped_ = 0;
  // done_ is reset before Start; a done left set from earlier would end the progress wait at once.
  done_.Reset();
  if (Start() != 0) Fail(kTextInternalError);
  progress_.Run(StopEvent(), done_, kCaptionRunning, kProgressDelayMs, true);
  // This wait does not depend on how the progress's Run returned.
  done_.Wait(kWaitInfinite);
  // error_ and cancelled_ are read only after the thread has ended.
  WaitForEnd(kWaitInfinite);
  if (!error_.empty() || cancelled_) Fail(error_, cancelled_);
  // The target is cleared and refilled only on success; a failure leaves it as it was.
  rule.Clear();
  rule.CopyFrom(working_);
}

void CProtectRuleBuilder::Run() {
  // Every exception is caught here, so none leaves the thread and done_ is always set.
  try {
    WorkerBody();
  } catch (const CProtectRuleBuilderException& error) {
    error_ = error.GetText();
    cancelled_ = error.IsCancelledByUser();
  } catch (...) {
    // Out of memory or anything unforeseen: the build fails, the main thread goes on.
    error_ = std::string(kTextInternalError);
  }
  // A cancel that carries no text gets kTextCancelled, so the caller always has a message.
  if (error_.empty() && cancelled_) error_ = std::string(kTextCancelled);
  done_.Set();
}

void CProtectRuleBuilder::WorkerBody() {
  if (plugin_ != nullptr) {
    progress_.SetHeading(editor::kPluginProgressTitle);
    progress_.SetDetail(editor::kPluginProgressText);
    int result = plugin_->BuildRule(working_, new_rule_);
    if (result != 0 && result != kPluginEntryAbsent) Fail(plugin_->GetLastErrorText());
  }
  // Both searches may run, and each adds its programs to the same accept list.
  if (GetRuleInt(working_, layout::kAutoAcceptProgramSetupByProtectPath) != 0) {
    SearchByProtectPath();
  }
  if (GetRuleInt(working_, layout::kAutoAcceptProgramSetupByProtectExtension) != 0) {
    SearchByProtectExtension();
  }
  progress_.SetHeading(kHeadingDone);
  progress_.SetDetail("");
}

void CProtectRuleBuilder::ThrowIfCancelled() const {
  if (stop_event_.IsSet()) Fail(kTextCancelled, true);
}

void CProtectRuleBuilder::SearchByProtectPath() {
  progress_.SetHeading(kHeadingScanFolders);
  CFolderExtensionFind folders(progress_, stop_event_);
  for (const std::string& path : GetRuleListItems(working_, layout::kProtectPathList)) {
    // Scan returns at once when the stop event is set, and the check below turns that into a
    // thrown cancel after each path.
    folders.Scan(path);
    ThrowIfCancelled();
  }
  progress_.SetHeading(kHeadingFindPrograms);
  CExtensionProgramFind find(sources_);
  FindPrograms(folders.Extensions(), &find);
  AddAcceptPrograms(find.Programs());
}

void CProtectRuleBuilder::SearchByProtectExtension() {
  progress_.SetHeading(kHeadingFindPrograms);
  CExtensionProgramFind find(sources_);
  FindPrograms(GetRuleListItems(working_, layout::kProtectFileList), &find);
  AddAcceptPrograms(find.Programs());
}

void CProtectRuleBuilder::FindPrograms(const std::vector<std::string>& extensions,
                                       CExtensionProgramFind* find) {
  // The desktop's databases are read once, before the first extension, and that reading
  // answers a cancel too.
  if (sources_.desktop != nullptr && !extensions.empty()) {
    // Load is given a callback that returns false once the stop event is set.
    sources_.desktop->Load([this] { return !stop_event_.IsSet(); });
    ThrowIfCancelled();
  }
  std::string detail;
  for (const std::string& extension : extensions) {
    detail.assign(kDetailExtension);
    detail += extension;
    progress_.SetDetail(detail);
    find->Find(extension);
    ThrowIfCancelled();
  }
}

void CProtectRuleBuilder::AddAcceptPrograms(const std::vector<std::string>& programs) {
  CWorkspaceStringList accepted = GetRuleList(working_, layout::kAcceptProgramList);
  for (const std::string& program : programs) {
    // A program already in the list is not added a second time.
    if (accepted.Find(program, 1) < 0) accepted.Add(program);
  }
}

}  // namespace tolvan::builder
