// Turns one protection rule into its chain of filter records, so that the filter settles
// inside itself whether an access concerns the rule at all (event kind, access kind,
// protected paths and files, excluded paths and files) and asks the service only when it
// does:
//
//   [access record]  when the rule does not watch reads: other accesses leave the group
//   protected path chain, protected file chain: any pattern of a chain keeps the access
//   excluded path and file records: any match leaves the group
//   closing record: ask the service (or, under unload protection, block when none answers)
//
// The builder reads the rule through DriverRuleSource (the rule's settings, already read
// with their defaults) and converts path patterns through DriverRulePathForm, so it knows
// neither the document model nor the platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/setting_layout.h"
#include "service/scanner/driver_rule_one_rule.h"

namespace tolvan {

// The settings of one protection rule that its records depend on.
struct DriverRuleSource {
  std::string name;                       // Name (for reports only)
  std::string event_type{layout::kEventTypeFileAccess};  // ProtectInfo::EventType
  bool read_access = true;                // ProtectInfo::AccessType::ReadAccess
  bool write_access = false;              // ...::WriteAccess
  bool execute_access = false;            // ...::ExecuteAccess
  std::vector<std::string> protect_paths;    // ProtectInfo::ProtectPathList
  std::vector<std::string> protect_files;    // ProtectInfo::ProtectFileList
  std::vector<std::string> exclusion_paths;  // ProtectInfo::ExclusionPathList
  std::vector<std::string> exclusion_files;  // ProtectInfo::ExclusionFileList
  bool unload_protect = false;            // ProtectInfo::ProtectOption::UnloadProtect
};

// The filter's names for the patterns users write: a file path in the form the filter
// reports, a registry path ("HKLM\..." / "HKU\...") in the registry layer's form
// ("\REGISTRY\MACHINE\..." / "\REGISTRY\USER\..."). Empty when the text has no such form.
class DriverRulePathForm {
 public:
  virtual ~DriverRulePathForm() = default;
  virtual std::string FileToDriverPath(std::string_view path) = 0;
  virtual std::string RegistryToDriverPath(std::string_view path) = 0;
};

class CScannerDriverRuleBuilder {
 public:
  // `paths` must outlive the builder.
  explicit CScannerDriverRuleBuilder(DriverRulePathForm* paths) : paths_(paths) {}

  // Builds the records of `rule` as group `group_id` into `out` (emptied first). Returns 0,
  // or -1 (with `out` empty) when the rule watches no access kind, protects nothing, or one
  // of its lists yields no usable pattern.
  //
  // A pattern too long for a record is left out on its own, and the rest of the rule
  // stays: a dropped exclusion only narrows what the rule lets through, a dropped
  // protected pattern only what it covers. A list left empty by such drops alone adds no
  // records (an exclusion list), or protects nothing (a protect list, as any list whose
  // patterns all convert to nothing).
  int Build(uint32_t group_id, const DriverRuleSource& rule, CScannerDriverRuleOneRuleArray* out,
            bool global_unload_protect);

  // The entries the last Build left out for being too long, as written in the rule.
  const std::vector<std::string>& dropped() const { return dropped_; }

  // Event kind of an EventType text: "RegistryAccess" is EventRegistry, anything else files.
  static uint32_t EventKind(std::string_view event_type);

 private:
  enum class Form { kPath, kFile };
  // The list's patterns in the filter's form, dropping those that convert to nothing and
  // (noted in dropped_) those too long for a record. Returns the number kept.
  size_t Patterns(const std::vector<std::string>& list, Form form, uint32_t event,
                  std::vector<std::string>* out);
  void AddProtectedChain(uint32_t group, uint32_t event, const std::vector<std::string>& patterns,
                         CScannerDriverRuleOneRuleArray* out);

  DriverRulePathForm* paths_;
  std::vector<std::string> dropped_;
};

}  // namespace tolvan
