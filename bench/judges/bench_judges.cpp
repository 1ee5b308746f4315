// Cost of judging one write request that ends in "ask" (no list, option or remembered
// answer decides it), against rules whose accepted programs, black list and exclusion
// list hold 10, 1,000 and 10,000 programs each. Target: at most 5 us per request at
// 10,000, and no growth with the list size for exact program paths.
//
// Baselines in the same run:
//   - BM_LinearListWalk: the same three lists walked element by element with a
//     case-insensitive comparison, as a judge reading the lists from the document would;
//   - BM_StatOnly: the one file-system query an "ask" request makes (is it a folder,
//     does it exist), the floor under the judge's cost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "platform/device_map.h"
#include "platform/file_facts.h"
#include "platform/process_info.h"
#include "platform/registry_fake.h"
#include "service/scanner/access_check_manager.h"
#include "service/scanner/path_text.h"

namespace tolvan {
namespace {

std::string Program(int i) {
  char text[96];
  std::snprintf(text, sizeof(text), "/opt/Vendor%05d/bin/Program%05d", i, i);
  return text;
}

std::vector<std::string> Programs(int count, int offset) {
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i) list.push_back(Program(offset + i));
  return list;
}

// A protected file that exists, in a scratch folder of our own.
struct ScratchFile {
  ScratchFile() {
    char folder[] = "/tmp/tolvan_bench_judges_XXXXXX";
    dir = mkdtemp(folder);
    path = dir + "/Report.docx";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
  ~ScratchFile() {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
  std::string path;
};

// A write request of process `pid` for `path`, in the first rule's group.
ScanRequest WriteRequest(uint32_t pid, const std::string& path) {
  ScanRequest message;
  std::memset(&message, 0, sizeof(message));
  message.size = kScanRequestSize;
  message.flags = FlagRequest;
  message.event_type = EventFile;
  message.group_id = 1000;
  message.process_id = pid;
  message.thread_id = pid;
  message.access_flags = AccessWrite;
  std::u16string units = ToUtf16(path);
  message.path_length = static_cast<uint16_t>(units.size());
  std::memcpy(message.path, units.data(), units.size() * 2);
  return message;
}

JudgeRuleSet Rules(int count) {
  JudgeRuleSet set;
  auto rule = std::make_shared<JudgeRule>();
  rule->name = "Documents";
  rule->accept_programs = ProgramPathSet(Programs(count, 0));
  set.rules.push_back(rule);
  set.block_programs = ProgramPathSet(Programs(count, 100000));
  set.exclusion_programs = ProgramPathSet(Programs(count, 200000));
  return set;
}

void BM_JudgeAskRequest(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ScratchFile file;
  platform::FakeRegistry registry;
  JudgeEnvironment environment;
  environment.service_directory = "/opt/Orvantis/Tolvan/";
  environment.service_program = "/opt/Orvantis/Tolvan/TolvanService";
  environment.file_managers.Add("/usr/bin/nautilus");
  CScannerAccessCheckManager manager(environment, &platform::SystemFileFacts(), &registry);
  manager.SetCompiledRules(Rules(count));
  std::unique_ptr<CScannerAccessChecker> checker = manager.CreateChecker();

  CScannerAccessCheckRequest request;
  request.SetForTest(WriteRequest(4242, file.path), file.path);
  // Same length and shape as the listed programs, but on none of the lists.
  request.process().Set({4242, 77}, "/opt/Vendor99999/bin/Program99999", "alice", false, false,
                        true);

  for (auto _ : state) {
    int32_t code = manager.Check(request, *checker);
    if (code != JudgeAsk) state.SkipWithError("the request did not end in ask");
    benchmark::DoNotOptimize(code);
  }
  state.counters["entries"] = count;
}
BENCHMARK(BM_JudgeAskRequest)->Arg(10)->Arg(1000)->Arg(10000);

// Loading a request before the judging lock: the requesting process's facts from /proc
// (this process stands in) and the path converted. Reported beside the judge's cost.
void BM_LoadRequestFromProc(benchmark::State& state) {
  ScanRequest message =
      WriteRequest(static_cast<uint32_t>(getpid()), "/home/alice/Documents/Report.docx");
  CNtPathConverter converter(platform::SystemDeviceMap());
  CScannerAccessCheckRequest request;
  std::string error;
  for (auto _ : state) {
    auto result = request.Load(message, platform::SystemProcessFacts(), converter, &error);
    if (result != CScannerAccessCheckRequest::LoadResult::kLoaded)
      state.SkipWithError("the request did not load");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_LoadRequestFromProc);

void BM_LinearListWalk(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::string> accept = Programs(count, 0);
  std::vector<std::string> block = Programs(count, 100000);
  std::vector<std::string> exclusion = Programs(count, 200000);
  const std::string image = "/opt/Vendor99999/bin/Program99999";
  for (auto _ : state) {
    bool found = false;
    for (const auto* list : {&block, &exclusion, &accept})
      for (const std::string& entry : *list) found |= EqualNoCase(entry, image);
    benchmark::DoNotOptimize(found);
  }
  state.counters["entries"] = count;
}
BENCHMARK(BM_LinearListWalk)->Arg(10)->Arg(1000)->Arg(10000);

void BM_StatOnly(benchmark::State& state) {
  ScratchFile file;
  for (auto _ : state) {
    struct stat st {};
    benchmark::DoNotOptimize(stat(file.path.c_str(), &st));
  }
}
BENCHMARK(BM_StatOnly);

}  // namespace
}  // namespace tolvan

BENCHMARK_MAIN();
