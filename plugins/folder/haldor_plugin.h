// CHaldorPlugin: the folder protection plug-in's object. It carries the administrator's
// folder and texts from PreClearOldRule to InitRule when a rule is re-initialised, and in
// ExecPluginUI asks for the folder and the rule's name and description through
// HaldorDialogs (Qt in Haldor.so, a fake in tests) and fills the rule in.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/skeleton/plugin_skeleton.h"

namespace tolvan::haldor {

class HaldorDialogs {
 public:
  virtual ~HaldorDialogs() = default;
  // False when no dialog can be shown (no window system in the process).
  virtual bool Available() = 0;
  // The path dialog starting with `initial`; the checked path with its separator, or
  // nothing when cancelled. `parent` is the editor's window (may be null).
  virtual std::optional<std::string> AskPath(void* parent, const std::string& initial) = 0;
  // The information dialog; false when cancelled, else *name and *info hold the texts.
  virtual bool AskInfo(void* parent, std::string* name, std::string* info) = 0;
};

class CHaldorPlugin : public plugin::CPluginSkeleton {
 public:
  explicit CHaldorPlugin(std::unique_ptr<HaldorDialogs> dialogs);

  int Init(const CWorkspaceAccess& environment) override;
  void Close() override;
  int PreClearOldRule(const CProtectRule& old_rule, const CProtectRule& template_rule) override;
  int InitRule(const CProtectRule& rule, const CProtectRule& template_rule,
               int new_rule) override;
  int ExecPluginUI(void* parent_window, const CProtectRule& rule, int new_rule) override;
  int BuildRule(const CProtectRule& rule, int new_rule) override;

 private:
  std::unique_ptr<HaldorDialogs> dialogs_;
  std::string saved_title_;
  std::string saved_info_;
  std::vector<std::string> saved_paths_;
  std::vector<std::string> saved_files_;
};

}  // namespace tolvan::haldor
