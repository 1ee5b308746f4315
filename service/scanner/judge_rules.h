// The protection rules as the judges read them on every request: each rule's options
// already parsed and its accepted programs in a case-folded hash set, plus the black list
// and the exclusion list in the same form. Built once when the runtime rules load, and
// changed in place only by the answers that add a program to a list, so judging one
// request reads no document and compares no list element by element.
//
// A rule is shared and never changed once built (an answer replaces it with a changed
// copy): a scanner thread keeps the rule it judged while the user is asked, even when the
// rules are reloaded meanwhile.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "service/scanner/program_path_set.h"

namespace tolvan {

// ProtectOption::ExistenceCheck, compared exactly: any other text is no existence rule.
enum class ExistenceRule { kNone, kAcceptIfExist, kAcceptIfNotExist };

ExistenceRule ParseExistenceRule(std::string_view text);

struct JudgeRule {
  std::string name;   // Name: how answers find the rule
  std::string title;  // EditInfo::Description::Title, for the log
  std::string info;   // EditInfo::Description::Info, for the log
  bool registry = false;  // ProtectInfo::EventType is "RegistryAccess"

  // ProtectOption
  bool runtime_rule_update = true;
  ExistenceRule existence = ExistenceRule::kNone;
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
};

struct JudgeRuleSet {
  std::vector<std::shared_ptr<const JudgeRule>> rules;  // rule i is group 1000 + i
  ProgramPathSet block_programs;                        // Setting::BlockProgramList
  ProgramPathSet exclusion_programs;                    // Setting::ExclusionProgramList
};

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
