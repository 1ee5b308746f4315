// The two faces of the rule file that other parts of the service use.
//
// CRuleReaderWriter: the whole setting, copied out (GetSetting, the scanner's working copy)
// and in (SetSetting), and a reload from the file at every scanner start.
//
// CRuleUpdater: the policy changes that answers to alerts make: a program joins a rule's
// accepted programs, the black list or the exclusion list. Slots 1-3 change the rule file
// (and save it); the core operations 4-6 apply the same change to any rule holder, and are
// shared by the rule file manager and the scanner's working copy. Additions are unique and
// compare ignoring case; rule names compare exactly.
#pragma once

#include <string_view>

namespace tolvan {

class CRuleManagerBase;
class CWorkspaceAccess;

class CRuleReaderWriter {
 public:
  virtual ~CRuleReaderWriter() = default;
  // `target` becomes a copy of the setting. Returns 0.
  virtual int ReadSetting(const CWorkspaceAccess& target) = 0;
  // The setting becomes a copy of `source`, and is saved. 0, or -1 when it could not be
  // saved (then nothing changed).
  virtual int WriteSetting(const CWorkspaceAccess& source) = 0;
  // Reads the file again. 0, or -1 when it is missing or damaged (then nothing changed).
  virtual int Reload() = 0;
};

class CRuleUpdater {
 public:
  virtual ~CRuleUpdater();
  // 0, or -1 when the rule does not exist or the change could not be saved.
  virtual int AddAcceptProgram(std::string_view rule_name, std::string_view program) = 0;
  virtual int AddBlockProgram(std::string_view program) = 0;
  virtual int AddExclusionProgram(std::string_view program) = 0;
  // A remembered answer: the program joins the accepted programs of the rule at
  // `rule_index` (the rule a request's group names), which must be named `rule_name`
  // (exactly, and not empty), so the answer never lands on another rule that happens to
  // share the name. 0, or -1 when that rule is not there or the change could not be saved.
  // A holder that does not take answers by position refuses them.
  virtual int AddAcceptProgramAt(int rule_index, std::string_view rule_name,
                                 std::string_view program);

  // The program joins the accepted programs of the rule named exactly `rule_name`: 0, or
  // -1 when `manager` holds no such rule. An empty name names no rule.
  virtual int AddAcceptProgramCore(CRuleManagerBase& manager, std::string_view rule_name,
                                   std::string_view program);
  // The same for the rule at `rule_index`, confirmed by its name: -1 when the index is out
  // of range, the name is empty, or the rule there has another name.
  int AddAcceptProgramAtCore(CRuleManagerBase& manager, int rule_index,
                             std::string_view rule_name, std::string_view program);
  // The program joins the black list / the exclusion list. Returns 0.
  virtual int AddBlockProgramCore(CRuleManagerBase& manager, std::string_view program);
  virtual int AddExclusionProgramCore(CRuleManagerBase& manager, std::string_view program);
};

}  // namespace tolvan
