#include "service/scanner/driver_rule_update.h"

#include "service/scanner/access_judge.h"  // kFirstRuleGroup
#include "service/scanner/scanner_exception.h"

namespace tolvan {
namespace {

[[noreturn]] void Fail(const CScannerDriverRuleConfig& config, int line) {
  throw CScannerException(std::string(kTextDriverCommandFailed) + ": " + config.error(),
                          kModuleScanner, line);
}

// The start of a pattern, for a report: at most 64 bytes, never half a character.
std::string PatternHead(const std::string& pattern) {
  if (pattern.size() <= 64) return pattern;
  size_t end = 64;
  while (end > 0 && (static_cast<unsigned char>(pattern[end]) & 0xC0) == 0x80) --end;
  return pattern.substr(0, end) + "...";
}

std::string DroppedReport(const DriverRuleSource& rule, uint32_t group, bool built,
                          const std::vector<std::string>& dropped) {
  std::string text = built ? kTextPatternTooLongDropped : kTextPatternTooLongRuleOff;
  text += " : \"" + rule.name + "\" (グループ " + std::to_string(group) + "、" +
          std::to_string(kMaxPatternBytes) + " バイトを超えるパターン :";
  for (const std::string& pattern : dropped) text += " \"" + PatternHead(pattern) + "\"";
  return text + ")";
}

}  // namespace

void UpdateDriverRules(CScannerDriverRuleConfig& config, CScannerDriverRuleBuilder& builder,
                       const DriverRuleUpdate& update, std::vector<std::string>* rule_errors) {
  if (config.SetUnloadProtect(update.global_unload_protect) != 0) Fail(config, __LINE__);

  const int64_t version = config.GetDriverVersion();
  if (version != kDriverVersion) {
    throw CScannerException(kTextDriverVersionMismatch, kModuleScanner, __LINE__);
  }

  // No SetScanning(false) and no clear: the table in force (a restart's) keeps deciding
  // while the new one is staged beside it; SetScanning(true) swaps them in one step.

  // Built-in records: the service itself and process 0 pass untouched. There are no named
  // streams and no "System Volume Information" folders here (a colon is an ordinary
  // character in a name), and pid 4 is an ordinary process number, not the system.
  if (config.AddProcessRecord(kBuiltinGroup, 0, {update.own_pid, 0}, OpAllow) != 0) {
    Fail(config, __LINE__);
  }

  CScannerDriverRuleOneRuleArray records;
  for (size_t i = 0; i < update.rules.size(); ++i) {
    const uint32_t group = kFirstRuleGroup + static_cast<uint32_t>(i);
    const bool built =
        builder.Build(group, update.rules[i], &records, update.global_unload_protect) == 0;
    if (built) config.Append(records);
    if (!builder.dropped().empty() && rule_errors != nullptr) {
      rule_errors->push_back(DroppedReport(update.rules[i], group, built, builder.dropped()));
    }
  }
  config.AddAlwaysRecord(kClosingGroup, 0, OpAllow);

  if (config.SendRule() != 0) {
    const std::string error = config.error();
    // Whatever was staged goes again; the table in force stays.
    config.StageRules();
    throw CScannerException(std::string(kTextDriverCommandFailed) + ": " + error, kModuleScanner,
                            __LINE__);
  }
  if (config.SetScanning(true) != 0) Fail(config, __LINE__);
}

}  // namespace tolvan
