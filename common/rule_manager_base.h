// CRuleManagerBase: the holder of one setting document and the accessors on its parts (the
// Setting node, the rule list, the blacklist and the exclusion list). The service's rule
// file manager and its runtime rule copy derive from it; judges read rules through it.
//
// The operations take the document's lock for their own duration only. Callers that need
// several reads to agree (a count, then the rules) hold GetDocument().Mutex() around them
// or the lock of the derived manager.
#pragma once

#include <ctime>
#include <string_view>

#include "common/protect_rule.h"
#include "common/workspace.h"
#include "common/workspace_list_access.h"
#include "common/workspace_string_list.h"

namespace tolvan {

class CRuleManagerBase {
 public:
  CRuleManagerBase();
  CRuleManagerBase(const CRuleManagerBase&) = delete;
  CRuleManagerBase& operator=(const CRuleManagerBase&) = delete;

  // Number of rules.
  virtual int GetRuleCount() const;
  // The rule at `index` in rule order; std::invalid_argument outside 0..count-1.
  virtual void GetRule(int index, CProtectRule& rule) const;
  // Position of the first rule whose Name equals `name` exactly (case-sensitive); -1 when
  // none.
  virtual int FindRule(std::string_view name) const;
  virtual CWorkspaceStringList GetBlockProgramList() const;
  virtual CWorkspaceStringList GetExclusionProgramList() const;
  virtual ~CRuleManagerBase();

  // The document and its Setting:: node (global options, LastUpdate).
  CWorkspace& GetDocument() { return document_; }
  CWorkspaceAccess GetSetting() const { return setting_; }

 protected:
  CWorkspace document_;
  CWorkspaceAccess setting_;
  CWorkspaceListAccess rule_list_;
  CWorkspaceStringList block_program_list_;
  CWorkspaceStringList exclusion_program_list_;
};

// Swaps the documents of `live` and `fresh` (their accessors stay valid). `fresh` must be
// private to the caller, so that taking both documents' locks cannot deadlock.
void SwapRuleDocuments(CRuleManagerBase& live, CRuleManagerBase& fresh);

// Position in `rules` of the first rule whose text `key` (its default applied) equals
// `value` exactly; -1 when none.
int FindRuleByText(const CWorkspaceListAccess& rules, const layout::RuleTextKey& key,
                   std::string_view value);

// Setting::GlobalOption::UnloadProtect of the document whose Setting:: node is `setting`.
int32_t GetGlobalUnloadProtect(const CWorkspaceAccess& setting);
void SetGlobalUnloadProtect(const CWorkspaceAccess& setting, int32_t value);

// `when` as local time in the LastUpdate format ("2026/12/12 14:05:09").
std::string FormatLastUpdate(std::time_t when);
// Writes Setting::LastUpdate = FormatLastUpdate(when).
void StampLastUpdate(const CWorkspaceAccess& setting, std::time_t when);

}  // namespace tolvan
