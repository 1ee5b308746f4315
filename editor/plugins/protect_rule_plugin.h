// CProtectRulePlugin: the editor's host of one rule plug-in, for one rule creation.
//
// Load finds the plug-in the template names (EditInfo::Plugin::PluginPath) only below the
// program folder's template tree, copies it into sealed memory, verifies that copy's
// signature (PluginFileSign) and loads the very same copy, so no file can be swapped in
// between. An unverified plug-in runs only when the administrator confirms the warning.
// Before any plug-in code runs, the run guard puts the editor's unsaved settings on disk.
//
// The steps pass the rule as the XML text of a document with one node "ProtectRule" and
// copy the node of a returned document over the rule. Results are the plug-in's, with
// -1000 for a step the plug-in does not export and -1 for a document that cannot be read
// back (null, larger than kMaxDocumentBytes, or not parsable). The host is not thread-safe:
// the editor calls it from one thread at a time, and unloads it (or destroys it) when the
// rule builder goes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/protect_rule.h"
#include "editor/plugins/plugin_environment.h"
#include "editor/plugins/plugin_prompt.h"
#include "editor/plugins/plugin_run_guard.h"
#include "platform/plugin_file.h"
#include "plugins/skeleton/plugin_abi.h"

namespace tolvan::editor {

class CProtectRulePlugin {
 public:
  // A plug-in file larger than this is not loaded.
  static constexpr size_t kMaxPluginBytes = size_t{256} << 20;
  // A document (or error text) returned larger than this, in UTF-16 code units, is not read.
  static constexpr size_t kMaxDocumentUnits = size_t{32} << 20;
  static constexpr size_t kMaxErrorUnits = 64 * 1024;

  // `prompt` answers the unsigned-plug-in warning; `guard` (may be null) saves the
  // settings before plug-in code runs. Both outlive the host. The public key is the one
  // compiled in unless a test gives another.
  CProtectRulePlugin(PluginFolders folders, PluginPrompt* prompt, PluginRunGuard* guard,
                     std::string public_key_pem = {});
  CProtectRulePlugin(const CProtectRulePlugin&) = delete;
  CProtectRulePlugin& operator=(const CProtectRulePlugin&) = delete;
  ~CProtectRulePlugin();

  // 0 when the plug-in of `template_rule` is loaded and initialised; -1 otherwise (already
  // loaded, no PluginPath, a path leading out of the template tree, the warning refused,
  // the settings not saved, load failure, no InitPlugin or ClosePlugin, InitPlugin
  // failure). LoadError() says why, for the log; the administrator sees kPluginLoadFailed.
  int Load(const CProtectRule& template_rule);
  // ClosePlugin, then unmap. Nothing when none is loaded.
  void Unload();
  bool IsLoaded() const { return object_.IsOpen(); }
  const std::string& LoadError() const { return load_error_; }

  int PreClearOldRule(const CProtectRule& old_rule, const CProtectRule& template_rule);
  int InitRule(const CProtectRule& rule, const CProtectRule& template_rule, int new_rule);
  int ExecPluginUI(void* parent_window, const CProtectRule& rule, int new_rule);
  int BuildRule(const CProtectRule& rule, int new_rule);
  // The plug-in's error text, or kPluginStandardError when it has none.
  std::string GetLastErrorText();

 private:
  struct EntryPoints {
    plugin::InitPluginFn init_plugin = nullptr;
    plugin::ClosePluginFn close_plugin = nullptr;
    plugin::PreClearOldRuleFn pre_clear_old_rule = nullptr;
    plugin::InitRuleFn init_rule = nullptr;
    plugin::ExecPluginUIFn exec_plugin_ui = nullptr;
    plugin::BuildRuleFn build_rule = nullptr;
    plugin::GetLastErrorInfoFn get_last_error_info = nullptr;
  };

  int Fail(std::string reason);
  // Opens the plug-in file below the template tree and returns its sealed copy, or -1.
  int OpenSealedPlugin(const std::string& plugin_path);
  // Calls `call` with the rule's document as an in-and-out string; reads it back on 0.
  template <typename Call>
  int RunInOutStep(const CProtectRule& rule, bool read_back, Call call);

  PluginFolders folders_;
  PluginPrompt* prompt_;
  PluginRunGuard* guard_;
  std::string public_key_pem_;
  platform::SharedObject object_;
  EntryPoints entry_;
  std::string load_error_;
};

// The document text of `rule`: one node "ProtectRule" holding a copy of it.
std::string RuleDocumentText(const CProtectRule& rule);

}  // namespace tolvan::editor
