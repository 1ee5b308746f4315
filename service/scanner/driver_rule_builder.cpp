#include "service/scanner/driver_rule_builder.h"

namespace tolvan {
namespace {

CScannerDriverRuleOneRule PathRecord(uint32_t group, uint32_t event, uint32_t skip,
                                     const std::string& pattern, uint32_t match,
                                     uint32_t unmatch) {
  CScannerDriverRuleOneRule record =
      MakeDriverRecord(group, event, ComparePath, match, unmatch, skip);
  record.path = pattern;
  return record;
}

}  // namespace

uint32_t CScannerDriverRuleBuilder::EventKind(std::string_view event_type) {
  return event_type == layout::kEventTypeRegistryAccess ? EventRegistry : EventFile;
}

size_t CScannerDriverRuleBuilder::Patterns(const std::vector<std::string>& list, Form form,
                                           uint32_t event, std::vector<std::string>* out) {
  out->clear();
  for (const std::string& entry : list) {
    std::string pattern;
    if (form == Form::kFile) {
      pattern = entry;
    } else if (event == EventFile) {
      pattern = paths_->FileToDriverPath(entry);
    } else {
      pattern = paths_->RegistryToDriverPath(entry);
    }
    if (pattern.empty()) continue;
    // A pattern longer than the record's field cannot be matched as written: it alone is
    // left out (and reported), the rule's other patterns keep their meaning.
    if (pattern.size() > kMaxPatternBytes) {
      dropped_.push_back(entry);
      continue;
    }
    out->push_back(UpcasePattern(pattern));
  }
  return out->size();
}

void CScannerDriverRuleBuilder::AddProtectedChain(uint32_t group, uint32_t event,
                                                  const std::vector<std::string>& patterns,
                                                  CScannerDriverRuleOneRuleArray* out) {
  const size_t n = patterns.size();
  if (n == 1) {
    out->push_back(PathRecord(group, event, 0, patterns[0], OpNext, OpSkipGroup));
    return;
  }
  // A match carries past the rest of the chain: each later record is skipped when the one
  // before it matched or was itself skipped. Only the last one leaves the group.
  const uint32_t carry = SkipIfPreviousMatched | SkipIfPreviousSkipped;
  out->push_back(PathRecord(group, event, 0, patterns[0], OpNext, OpNext));
  for (size_t i = 1; i + 1 < n; ++i) {
    out->push_back(PathRecord(group, event, carry, patterns[i], OpNext, OpNext));
  }
  out->push_back(PathRecord(group, event, carry, patterns[n - 1], OpNext, OpSkipGroup));
}

int CScannerDriverRuleBuilder::Build(uint32_t group_id, const DriverRuleSource& rule,
                                     CScannerDriverRuleOneRuleArray* out,
                                     bool global_unload_protect) {
  out->clear();
  dropped_.clear();
  if (!rule.read_access && !rule.write_access && !rule.execute_access) return -1;
  if (rule.protect_paths.empty() && rule.protect_files.empty()) return -1;
  const uint32_t event = EventKind(rule.event_type);

  if (!rule.read_access) {
    CScannerDriverRuleOneRule access =
        MakeDriverRecord(group_id, event, CompareAccess, OpNext, OpSkipGroup);
    access.flag = (rule.write_access ? AccessWrite : 0) | (rule.execute_access ? AccessExecute : 0);
    out->push_back(access);
  }

  std::vector<std::string> patterns;
  const struct {
    const std::vector<std::string>& list;
    Form form;
    bool protect;
  } steps[] = {
      {rule.protect_paths, Form::kPath, true},
      {rule.protect_files, Form::kFile, true},
      {rule.exclusion_paths, Form::kPath, false},
      {rule.exclusion_files, Form::kFile, false},
  };
  for (const auto& step : steps) {
    if (step.list.empty()) continue;
    const size_t dropped_before = dropped_.size();
    if (Patterns(step.list, step.form, event, &patterns) == 0) {
      // Exclusions all too long: nothing to exclude. Otherwise the list says nothing
      // usable, and the rule cannot mean what it says.
      const bool only_too_long = dropped_.size() - dropped_before == step.list.size();
      if (!step.protect && only_too_long) continue;
      out->clear();
      return -1;
    }
    if (step.protect) {
      AddProtectedChain(group_id, event, patterns, out);
    } else {
      for (const std::string& pattern : patterns) {
        out->push_back(PathRecord(group_id, event, 0, pattern, OpSkipGroup, OpNext));
      }
    }
  }

  const uint32_t ask =
      global_unload_protect && rule.unload_protect ? OpAskOrBlock : OpAsk;
  out->push_back(MakeDriverRecord(group_id, event, CompareAlways, ask, ask));
  return 0;
}

}  // namespace tolvan
