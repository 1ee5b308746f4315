/*
 * Loads a rule plug-in named by a template, checks its signature and drives its exported steps.
 * Load opens the plug-in path beneath the template folder, makes a sealed copy and verifies that
 * copy, asking the prompt when verification fails. It then has the guard save settings, maps the
 * copy, looks up its entry points and calls InitPlugin with the environment document. Each step
 * passes a rule as XML text in a BSTR that the plug-in may replace, and where read back, loads the
 * answer into the rule; Unload calls ClosePlugin and closes the object.
 */
#include "editor/plugins/protect_rule_plugin.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "common/workspace.h"
#include "editor/plugins/file_sign.h"
#include "editor/plugins/plugin_texts.h"
#include "plugins/skeleton/bstr_text.h"

namespace tolvan::editor {

namespace {

// Closes a descriptor when leaving scope; negative values are ignored, so failed opens need no
// special path.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Templates written for the other platform name their plug-in with backslashes.
std::string WithForwardSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

template <typename Fn>
Fn Lookup(const platform::SharedObject& object, const char* name) {
  // Casts the symbol's address to the entry point's type; an entry found null is treated below as
  // not exported.
  return reinterpret_cast<Fn>(object.Symbol(name));
}

}  // namespace

std::string RuleDocumentText(const CProtectRule& rule) {
  CWorkspace document;
  // The rule sits under kProtectRuleNode, the node RunInOutStep reads back from the plug-in's
  // answer.
  document.GetAccess(plugin::kProtectRuleNode).CopyFrom(rule);
  return document.SaveText();
}

// An empty key argument selects the compiled key.
CProtectRulePlugin::CProtectRulePlugin(PluginFolders folders, PluginPrompt* prompt,
                                       PluginRunGuard* guard, std::string public_key_pem)
    : folders_(std::move(folders)),
      prompt_(prompt),
      guard_(guard),
      public_key_pem_(public_key_pem.empty() ? CFileSign::LoadKey() : std::move(public_key_pem)) {}

CProtectRulePlugin::~CProtectRulePlugin() { Unload(); }

// Keeps the reason in load_error_ and returns -1, so callers can return Fail(...) directly.
int CProtectRulePlugin::Fail(std::string reason) {
  load_error_ = std::move(reason);
  return -1;
}

int CProtectRulePlugin::OpenSealedPlugin(const std::string& plugin_path) {
  std::string folder = TemplateFolder(folders_);
  // This O_PATH descriptor serves only as the base that the plug-in path is opened beneath.
  FdCloser tree(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (tree.get() < 0) {
    Fail("the template folder cannot be opened: " + folder);
    return -1;
  }
  std::string error;
  FdCloser file(platform::OpenBeneath(tree.get(), WithForwardSlashes(plugin_path), &error));
  if (file.get() < 0) {
    Fail(std::move(error));
    return -1;
  }
  // The sealed descriptor goes to the caller, while FdCloser closes the original file.
  int sealed = platform::SealedCopy(file.get(), kMaxPluginBytes, &error);
  if (sealed < 0) Fail(std::move(error));
  return sealed;
}

int CProtectRulePlugin::Load(const CProtectRule& template_rule) {
  // Cleared first so that a successful Load leaves no stale reason.
  load_error_.clear();
  // A second Load is refused instead of replacing the plug-in already mapped.
  if (IsLoaded()) return Fail("a plug-in is already loaded");
  std::string plugin_path = GetRuleText(template_rule, layout::kPluginPath);
  if (plugin_path.empty()) return Fail("the template names no PluginPath");
  std::string signature = GetRuleText(template_rule, layout::kPluginFileSign);

  FdCloser sealed(OpenSealedPlugin(plugin_path));
  if (sealed.get() < 0) return -1;
  // The copy cannot change any more: what verifies here is what is loaded below.
  int verified = public_key_pem_.empty()
                     ? 0
                     : CFileSign::VerifyFd(sealed.get(), public_key_pem_, signature);
  // Both 0 and -1 from verification ask the administrator; with no prompt, the plug-in is refused.
  if (verified != 1 &&
      (prompt_ == nullptr || !prompt_->ConfirmUnsignedPlugin(kUnsignedPluginWarning))) {
    return Fail("the signature does not verify and running the plug-in was refused");
  }
  // The guard runs after the administrator has agreed and before the object is opened.
  if (guard_ != nullptr) {
    std::string error;
    if (guard_->SaveBeforePluginRuns(&error) != 0) {
      return Fail("the unsaved settings could not be put on disk: " + error);
    }
  }
  std::string error;
  // Opened from the same descriptor that was verified.
  if (object_.Open(sealed.get(), &error) != 0) return Fail(std::move(error));

  entry_.init_plugin = Lookup<plugin::InitPluginFn>(object_, plugin::kInitPluginName);
  entry_.close_plugin = Lookup<plugin::ClosePluginFn>(object_, plugin::kClosePluginName);
  entry_.pre_clear_old_rule =
      Lookup<plugin::PreClearOldRuleFn>(object_, plugin::kPreClearOldRuleName);
  entry_.init_rule = Lookup<plugin::InitRuleFn>(object_, plugin::kInitRuleName);
  entry_.exec_plugin_ui = Lookup<plugin::ExecPluginUIFn>(object_, plugin::kExecPluginUIName);
  entry_.build_rule = Lookup<plugin::BuildRuleFn>(object_, plugin::kBuildRuleName);
  entry_.get_last_error_info =
      Lookup<plugin::GetLastErrorInfoFn>(object_, plugin::kGetLastErrorInfoName);
  // Only these two are required; the step methods answer kResultNotImplemented for any other
  // missing entry.
  if (entry_.init_plugin == nullptr || entry_.close_plugin == nullptr) {
    object_.Close();
    // Reset so that no pointer into the closed object survives.
    entry_ = EntryPoints();
    return Fail("the plug-in lacks InitPlugin or ClosePlugin");
  }

  plugin::BstrPtr environment(plugin::NewBstr(BuildEnvironmentDocument(folders_)));
  if (!environment) {
    object_.Close();
    entry_ = EntryPoints();
    return Fail("out of memory");
  }
  int result = entry_.init_plugin(environment.get());
  // Any other result, not-implemented included, fails; Unload still calls ClosePlugin for whatever
  // InitPlugin set up.
  if (result != plugin::kResultSuccess) {
    Unload();
    return Fail("InitPlugin failed with " + std::to_string(result));
  }
  return 0;
}

void CProtectRulePlugin::Unload() {
  if (!IsLoaded()) return;
  // ClosePlugin runs before the object is closed, while its code is still mapped.
  entry_.close_plugin();
  entry_ = EntryPoints();
  object_.Close();
}

template <typename Call>
int CProtectRulePlugin::RunInOutStep(const CProtectRule& rule, bool read_back, Call call) {
  // Handed over with the call: the plug-in frees it whatever it answers.
  BSTR in_out = plugin::NewBstr(RuleDocumentText(rule));
  // A failed allocation reports -1 before the plug-in is called.
  if (in_out == nullptr) return -1;
  int result = call(&in_out);
  // Step results pass through unchanged; for example, a cancel from ExecPluginUI reaches
  // RunPluginRuleSteps as kResultCancelled. On success, the returned string, which may differ from
  // the one handed in, is owned here.
  if (result != plugin::kResultSuccess) return result;
  plugin::BstrPtr returned(in_out);
  if (!read_back) return 0;
  // A null answer, one longer than kMaxDocumentUnits, or text that does not parse gives -1 and
  // leaves the rule unchanged.
  if (!returned || SysStringLen(returned.get()) > kMaxDocumentUnits) return -1;
  CWorkspace document;
  if (document.LoadText(plugin::BstrToUtf8(returned.get())) != 0) return -1;
  rule.CopyFrom(document.GetAccess(plugin::kProtectRuleNode));
  return 0;
}

int CProtectRulePlugin::PreClearOldRule(const CProtectRule& old_rule,
                                        const CProtectRule& template_rule) {
  // A missing entry answers not-implemented, which RunPluginRuleSteps treats as success.
  if (entry_.pre_clear_old_rule == nullptr) return plugin::kResultNotImplemented;
  plugin::BstrPtr tmpl(plugin::NewBstr(RuleDocumentText(template_rule)));
  if (!tmpl) return -1;
  // Only the result counts: what the plug-in leaves in the old rule's string is freed.
  return RunInOutStep(old_rule, false, [&](BSTR* text) {
    return entry_.pre_clear_old_rule(text, tmpl.get());
  });
}

int CProtectRulePlugin::InitRule(const CProtectRule& rule, const CProtectRule& template_rule,
                                 int new_rule) {
  if (entry_.init_rule == nullptr) return plugin::kResultNotImplemented;
  plugin::BstrPtr tmpl(plugin::NewBstr(RuleDocumentText(template_rule)));
  if (!tmpl) return -1;
  return RunInOutStep(rule, true, [&](BSTR* text) {
    return entry_.init_rule(text, tmpl.get(), new_rule);
  });
}

int CProtectRulePlugin::ExecPluginUI(void* parent_window, const CProtectRule& rule,
                                     int new_rule) {
  if (entry_.exec_plugin_ui == nullptr) return plugin::kResultNotImplemented;
  return RunInOutStep(rule, true, [&](BSTR* text) {
    return entry_.exec_plugin_ui(parent_window, text, new_rule);
  });
}

int CProtectRulePlugin::BuildRule(const CProtectRule& rule, int new_rule) {
  if (entry_.build_rule == nullptr) return plugin::kResultNotImplemented;
  return RunInOutStep(rule, true, [&](BSTR* text) { return entry_.build_rule(text, new_rule); });
}

std::string CProtectRulePlugin::GetLastErrorText() {
  std::string text;
  if (entry_.get_last_error_info != nullptr) {
    plugin::BstrPtr error(entry_.get_last_error_info());
    if (error) {
      // The error text is cut to kMaxErrorUnits by copying that many units into a new string
      // before conversion.
      uint32_t units = std::min<uint32_t>(SysStringLen(error.get()), kMaxErrorUnits);
      plugin::BstrPtr cut(SysAllocStringLen(error.get(), units));
      text = plugin::BstrToUtf8(cut.get());
    }
  }
  // A missing entry, a null answer or an empty text all fall back to the standard error text.
  if (text.empty()) text = std::string(kPluginStandardError);
  return text;
}

}  // namespace tolvan::editor
