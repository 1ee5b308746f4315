#include "service/scanner/driver_rule_update.h"

#include "service/scanner/access_judge.h"  // kFirstRuleGroup
#include "service/scanner/scanner_exception.h"

namespace tolvan {
namespace {

[[noreturn]] void Fail(const CScannerDriverRuleConfig& config, int line) {
  throw CScannerException(std::string(kTextDriverCommandFailed) + ": " + config.error(),
                          kModuleScanner, line);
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
    if (builder.Build(group, update.rules[i], &records, update.global_unload_protect) == 0) {
      config.Append(records);
    } else if (!builder.error().empty() && rule_errors != nullptr) {
      rule_errors->push_back("rule " + std::to_string(i) + " (group " + std::to_string(group) +
                             ") is not protected: " + builder.error());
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
