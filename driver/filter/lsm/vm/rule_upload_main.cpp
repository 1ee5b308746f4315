// tolvan_filter_rule_upload: connects to a running TolvanFilter as its service and uploads,
// for each PATTERN, a rule that blocks writing to every file whose path matches it — or,
// for "ask:PATTERN", a rule that asks the service. Without ask rules it then leaves (the
// table stays in force); with them it stays the service and allows every request it is
// asked until it is killed. For the BPF LSM proof inside its VM, which has no service.
//
//   tolvan_filter_rule_upload RUNTIME_DIR [ask:]PATTERN...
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
  bool asks = false;
  for (int i = 2; i < argc; ++i, ++group) {
    std::string text = argv[i];
    bool ask = text.rfind("ask:", 0) == 0;
    if (ask) text = text.substr(4);
    asks = asks || ask;
    std::u16string pattern = Utf16Upcase(ToUtf16(text));
    records.push_back(fixtures::PathRecord(group, pattern, OpNext, OpSkipGroup));
    records.push_back(
        fixtures::AccessRecord(group, AccessWrite, ask ? OpAsk : OpBlock, OpSkipGroup));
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
  if (!asks) return 0;
  std::printf("tolvan_filter_rule_upload: answering\n");
  std::fflush(stdout);
  for (int i = 0; i < 4; ++i) service.PostRead();
  ScanRequestMessage m;
  for (;;) {
    if (service.Receive(&m, 1000) != 0) continue;
    service.Reply(m, VerdictAllow, 0, true);
  }
}
