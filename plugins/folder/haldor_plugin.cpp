/*
 * CHaldorPlugin keeps one rule's texts and lists in its own fields between two host callbacks, and
 * fills a rule in through the dialogs. PreClearOldRule copies the old rule's title, description,
 * path list and file list into the saved_ fields. InitRule writes those fields into the fresh
 * rule, so the two must run in that order on the same object. ExecPluginUI asks for a folder and
 * stores it, with a trailing "*", as the first path element. It then regenerates the texts when
 * they are empty or the rule is new, and lets the administrator edit them. Init, Close and
 * BuildRule only report success.
 */
#include "plugins/folder/haldor_plugin.h"

#include <algorithm>

#include "plugins/folder/folder_review.h"

namespace tolvan::haldor {

CHaldorPlugin::CHaldorPlugin(std::unique_ptr<HaldorDialogs> dialogs)
    : dialogs_(std::move(dialogs)) {}

int CHaldorPlugin::Init(const CWorkspaceAccess&) { return plugin::kResultSuccess; }

void CHaldorPlugin::Close() {}

int CHaldorPlugin::PreClearOldRule(const CProtectRule& old_rule, const CProtectRule&) {
  saved_title_ = GetRuleText(old_rule, layout::kTitle);
  saved_info_ = GetRuleText(old_rule, layout::kInfo);
  saved_paths_ = GetRuleListItems(old_rule, layout::kProtectPathList);
  saved_files_ = GetRuleListItems(old_rule, layout::kProtectFileList);
  return plugin::kResultSuccess;
}

int CHaldorPlugin::InitRule(const CProtectRule& rule, const CProtectRule&, int) {
  // A new rule arrives without PreClearOldRule: its texts are emptied here and filled in
  // by ExecPluginUI.
  SetRuleText(rule, layout::kTitle, saved_title_);
  SetRuleText(rule, layout::kInfo, saved_info_);
  CWorkspaceStringList paths = GetRuleList(rule, layout::kProtectPathList);
  // Items are appended to whatever the fresh rule already lists, not put in its place. With these
  // arguments, Add leaves out an item the list already holds in another letter case: in the test,
  // "/srv/one.txt" is not added beside "/SRV/ONE.TXT".
  for (const std::string& path : saved_paths_) paths.Add(path, 1, 1);
  CWorkspaceStringList files = GetRuleList(rule, layout::kProtectFileList);
  for (const std::string& file : saved_files_) files.Add(file, 1, 1);
  return plugin::kResultSuccess;
}

int CHaldorPlugin::ExecPluginUI(void* parent_window, const CProtectRule& rule, int new_rule) {
  // The check comes before any dialog is built, so without a window system AskPath is never
  // called. The test sees -1 here.
  if (!dialogs_ || !dialogs_->Available()) return plugin::kResultFailure;
  CWorkspaceStringList paths = GetRuleList(rule, layout::kProtectPathList);
  std::string initial;
  if (new_rule == 0 && paths.GetCount() > 0) {
    initial = paths.GetAt(0);
    initial.erase(std::remove(initial.begin(), initial.end(), '*'), initial.end());
  }
  std::optional<std::string> folder = dialogs_->AskPath(parent_window, initial);
  if (!folder) return plugin::kResultCancelled;
  std::string path = WithSeparator(*folder);
  if (paths.GetCount() == 0) {
    paths.Add(path + "*");
  } else {
    paths.SetAt(0, path + "*");
  }
  // The tests show 1 choosing the "保護フォルダ" title with the folder name, and 0 the "隔離フォルダ" texts.
  int accept_service = GetRuleInt(rule, layout::kAcceptService);
  // On a re-initialised rule, texts that are not empty are kept even when the folder has just
  // changed.
  if (GetRuleText(rule, layout::kTitle).empty() || new_rule != 0) {
    SetRuleText(rule, layout::kTitle, RuleTitle(path, accept_service));
  }
  if (GetRuleText(rule, layout::kInfo).empty() || new_rule != 0) {
    SetRuleText(rule, layout::kInfo, RuleInfo(path, accept_service));
  }
  std::string name = GetRuleText(rule, layout::kTitle);
  std::string info = GetRuleText(rule, layout::kInfo);
  // Cancelling here returns kResultCancelled, but the path list and any regenerated texts were
  // already written to the rule above.
  if (!dialogs_->AskInfo(parent_window, &name, &info)) return plugin::kResultCancelled;
  SetRuleText(rule, layout::kTitle, name);
  SetRuleText(rule, layout::kInfo, info);
  return plugin::kResultSuccess;
}

int CHaldorPlugin::BuildRule(const CProtectRule&, int) { return plugin::kResultSuccess; }

}  // namespace tolvan::haldor
