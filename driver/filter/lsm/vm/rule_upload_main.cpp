// tolvan_filter_rule_upload: connects to a running TolvanFilter as its service, uploads one
// rule that blocks writing to every file whose path matches each PATTERN, and leaves (the
// table stays in force). For the BPF LSM proof inside its VM, which has no service.
//
//   tolvan_filter_rule_upload RUNTIME_DIR PATTERN...
//
// Exit status 0 when the upload succeeded, 1 otherwise (with a line on stderr).
#include <cstdio>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "driver/core/record_fixtures.h"
#include "driver/filter/port_client.h"

int main(int argc, char** argv) {
  using namespace tolvan;
  if (argc < 3) {
    std::fprintf(stderr, "usage: tolvan_filter_rule_upload RUNTIME_DIR PATTERN...\n");
    return 1;
  }
  std::string runtime = argv[1];
  if (runtime.back() != '/') runtime += '/';
  std::vector<DriverRuleRecord> records;
  uint32_t group = 1;
  for (int i = 2; i < argc; ++i, ++group) {
    std::u16string pattern = Utf16Upcase(ToUtf16(argv[i]));
    records.push_back(fixtures::PathRecord(group, pattern, OpNext, OpSkipGroup));
    records.push_back(fixtures::AccessRecord(group, AccessWrite, OpBlock, OpSkipGroup));
  }
  PortClient service, control;
  if (service.Connect(runtime, PortRole::kService) != 0 ||
      control.Connect(runtime, PortRole::kControl) != 0) {
    std::fprintf(stderr, "tolvan_filter_rule_upload: cannot connect to %s\n", runtime.c_str());
    return 1;
  }
  int64_t result = control.Upload(records);
  if (result != 0) {
    std::fprintf(stderr, "tolvan_filter_rule_upload: the upload failed (%lld)\n",
                 static_cast<long long>(result));
    return 1;
  }
  return 0;
}
