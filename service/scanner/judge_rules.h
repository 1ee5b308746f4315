// The protection rules as the judges read them on every request: each rule's options
// already parsed and its accepted programs in a case-folded hash set, plus the black list
// and the exclusion list in the same form. Compiled once when the runtime rules load, and
// changed in place only by the answers that add a program to a list, so judging one
// request reads no document and compares no list element by element.
//
// A compiled rule is shared and never changed (an answer replaces it with a changed
// copy). It carries a private copy of the rule's document node ("RuleCopy"), so a scanner
// thread keeps the rule it judged - texts, options and lists - while the user is asked
// about it, even when the rules are reloaded meanwhile.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/protect_rule.h"
#include "common/rule_manager_base.h"
#include "common/workspace.h"
#include "service/scanner/program_path_set.h"

namespace tolvan {

// Name of the node that holds a rule's private copy.
inline constexpr std::string_view kRuleCopyNode = "RuleCopy";

struct JudgeRule {
  std::string name;   // Name: how answers find the rule
  std::string title;  // EditInfo::Description::Title, for the log
  std::string info;   // EditInfo::Description::Info, for the log
  bool registry = false;  // ProtectInfo::EventType is "RegistryAccess"

  // ProtectOption
  bool runtime_rule_update = true;
  ExistenceCheck existence = ExistenceCheck::kNoCheck;
  // ProgramOption
  bool accept_exclusion_program = true;
  bool accept_service = true;
  bool accept_explorer = true;
  // FileOption
  bool accept_desktop_file = true;
  bool accept_manifest_file = true;
  bool accept_shortcut_file = true;
  bool accept_directory = true;
  // RegistryOption
  bool swap_caller_path = false;

  ProgramPathSet accept_programs;  // ProtectInfo::AcceptProgramList

  // The document holding the rule's copy; null for a rule built by hand.
  std::shared_ptr<CWorkspace> copy;
  // An accessor on the copy (names nothing when there is none).
  CProtectRule RuleCopy() const;
};

struct JudgeRuleSet {
  std::vector<std::shared_ptr<const JudgeRule>> rules;  // rule i is group 1000 + i
  ProgramPathSet block_programs;                        // Setting::BlockProgramList
  ProgramPathSet exclusion_programs;                    // Setting::ExclusionProgramList
};

// Compiles one rule: copies its node first and reads every option from the copy, so the
// source document gains nothing from the reads.
std::shared_ptr<JudgeRule> CompileJudgeRule(const CProtectRule& rule);

// Compiles every rule and both global lists of `rules`, under its document's lock.
JudgeRuleSet CompileJudgeRules(CRuleManagerBase& rules);

// `rule` with `program` added to its accepted programs (once, ignoring case), in the
// compiled set and in the copy alike.
std::shared_ptr<const JudgeRule> WithAcceptedProgram(const JudgeRule& rule,
                                                     std::string_view program);

// The programs every rule lets pass before its own lists: this system's own programs and,
// when a rule allows it, the desktop's file managers.
struct JudgeEnvironment {
  std::string service_directory;  // folder of the service program, with a trailing separator
  std::string service_program;    // the service program's own path
  ProgramPathSet file_managers;   // the desktop shells ("explorer")
};

// The environment of this installation: the program folder of the running service and
// the file managers under /usr/bin (their resolved paths where they are links).
JudgeEnvironment SystemJudgeEnvironment();

}  // namespace tolvan
