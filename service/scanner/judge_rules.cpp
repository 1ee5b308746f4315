/*
 * Turns the protection rules of the settings document into JudgeRule values and a JudgeRuleSet,
 * which judges read without touching the document. CompileJudgeRule copies one rule into a fresh
 * workspace and reads every option from that copy. CompileJudgeRules does the same for each rule
 * under the document's lock and adds both global program lists. WithAcceptedProgram derives a
 * changed rule, and SystemJudgeEnvironment collects this machine's own program and its file
 * managers.
 */
#include "service/scanner/judge_rules.h"

#include <mutex>

#include "common/setting_layout.h"
#include "platform/file_facts.h"
#include "platform/folders.h"

namespace tolvan {
namespace {

// An option is on when its integer value is anything but 0.
bool On(const CProtectRule& rule, const layout::RuleIntKey& key) {
  return GetRuleInt(rule, key) != 0;
}

ProgramPathSet ListSet(const CWorkspaceStringList& list) {
  std::vector<std::string> items;
  list.GetAll(items);
  return ProgramPathSet(items);
}

}  // namespace

CProtectRule JudgeRule::RuleCopy() const {
  // A rule built by hand has no document, so the accessor names nothing.
  if (copy == nullptr) return CProtectRule();
  return CProtectRule(copy->GetAccess(kRuleCopyNode));
}

std::shared_ptr<JudgeRule> CompileJudgeRule(const CProtectRule& source) {
  auto judged = std::make_shared<JudgeRule>();
  judged->copy = std::make_shared<CWorkspace>(kDefaultWorkspaceType);
  // The accessor names the kRuleCopyNode node of the new document; the source is copied in before
  // any read, so every read below touches only the copy.
  CProtectRule rule = judged->RuleCopy();
  rule.CopyFrom(source);

  judged->name = GetRuleText(rule, layout::kName);
  judged->title = GetRuleText(rule, layout::kTitle);
  judged->info = GetRuleText(rule, layout::kInfo);
  judged->registry = IsRegistryRule(rule);
  judged->runtime_rule_update = On(rule, layout::kRuntimeRuleUpdate);
  judged->existence = GetExistenceCheck(rule);
  judged->accept_exclusion_program = On(rule, layout::kAcceptExclusionProgram);
  judged->accept_service = On(rule, layout::kAcceptService);
  judged->accept_explorer = On(rule, layout::kAcceptExplorer);
  judged->accept_desktop_file = On(rule, layout::kAcceptDesktopFile);
  judged->accept_manifest_file = On(rule, layout::kAcceptManifestFile);
  judged->accept_shortcut_file = On(rule, layout::kAcceptShortcutFile);
  judged->accept_directory = On(rule, layout::kAcceptDirectory);
  judged->swap_caller_path = On(rule, layout::kSwapWritingProgramPathToCallerProcessPath);
  judged->accept_programs = ListSet(GetRuleList(rule, layout::kAcceptProgramList));
  return judged;
}

JudgeRuleSet CompileJudgeRules(CRuleManagerBase& rules) {
  // The lock is held for the whole pass, so the count and every rule come from one state of the
  // document; rule i becomes entry i of the set.
  std::lock_guard<std::recursive_mutex> hold(rules.GetDocument().Mutex());
  JudgeRuleSet set;
  int count = rules.GetRuleCount();
  set.rules.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    CProtectRule rule;
    rules.GetRule(i, rule);
    set.rules.push_back(CompileJudgeRule(rule));
  }
  set.block_programs = ListSet(rules.GetBlockProgramList());
  set.exclusion_programs = ListSet(rules.GetExclusionProgramList());
  return set;
}

std::shared_ptr<const JudgeRule> WithAcceptedProgram(const JudgeRule& rule,
                                                     std::string_view program) {
  // This struct copy still shares the old document through `copy`; that pointer is replaced below
  // before anything writes to it.
  auto changed = std::make_shared<JudgeRule>(rule);
  changed->accept_programs.Add(program);
  // The copy document is shared with the old rule, which a thread may still be reading:
  // the changed rule gets a document of its own.
  changed->copy = std::make_shared<CWorkspace>(kDefaultWorkspaceType);
  CProtectRule copy = changed->RuleCopy();
  // The old rule's contents go in first, then the program is added to the copy's list too, so the
  // compiled set and the copy agree.
  if (rule.copy != nullptr) copy.CopyFrom(rule.RuleCopy());
  GetRuleList(copy, layout::kAcceptProgramList).Add(program, 1, 1);
  return changed;
}

JudgeEnvironment SystemJudgeEnvironment() {
  JudgeEnvironment environment;
  environment.service_directory = platform::ProgramFolder();
  // The running program's canonical path is taken as the service program.
  platform::SystemFileFacts().CanonicalPath("/proc/self/exe", &environment.service_program);
  for (const char* name : {"nautilus", "dolphin", "thunar", "nemo", "caja", "pcmanfm"}) {
    std::string path = std::string("/usr/bin/") + name;
    environment.file_managers.Add(path);
    std::string resolved;
    // Both the /usr/bin path and, when it resolves, its target are added, so a link and the file
    // it points to both match.
    if (platform::SystemFileFacts().CanonicalPath(path, &resolved))
      environment.file_managers.Add(resolved);
  }
  return environment;
}

}  // namespace tolvan
