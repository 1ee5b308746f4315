// How fast the filter core decides, next to what an access costs anyway.
//
// Baselines: one open()+close() of a small file (what every intercepted access pays
// regardless of us), and a plain walk that evaluates every record with the full matcher
// (what the precomputed per-record prechecks save). The walk runs over 1,024 records
// shaped like the service's rule builder makes them: 64 rules of 16 records each (an
// access record, a folder chain, an extension chain, excluded folders, an excluded
// program and the closing ask). Heap allocations are counted per walk through a
// replaced operator new and reported as the counter "allocs/walk" (must be 0).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "driver/core/filter_core.h"
#include "driver/core/name_match.h"
#include "driver/core/port_codec.h"
#include "driver/core/record_fixtures.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// Replaced global allocation functions that count every allocation. Kept out of line so
// that the compiler does not pair an inlined malloc with a free it cannot see through.
[[gnu::noinline]] void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](size_t size) { return operator new(size); }
[[gnu::noinline]] void* operator new(size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
[[gnu::noinline]] void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace tolvan {
namespace {

using namespace fixtures;

std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

const char* const kExtensions[] = {"DOC", "DOCX", "XLS", "XLSX", "PPT", "PDF", "TXT", "CSV"};

// 64 rules x 16 records, in the order the walk meets them.
std::vector<DriverRuleRecord> BuilderShapedTable() {
  std::vector<DriverRuleRecord> records;
  for (uint32_t rule = 0; rule < 64; ++rule) {
    const uint32_t group = 1000 + rule;
    const std::string user = "/HOME/USER" + std::to_string(rule);
    records.push_back(AccessRecord(group, AccessWrite, OpNext, OpSkipGroup));
    const std::string folders[] = {user + "/DOCUMENTS/*", user + "/PROJECTS/*", "/SRV/SHARE" + std::to_string(rule) + "/*"};
    for (int k = 0; k < 3; ++k) {
      records.push_back(PathRecord(group, U16(folders[k]), OpNext, k == 2 ? OpSkipGroup : OpNext,
                                   k == 0 ? 0 : SkipIfPreviousMatched | SkipIfPreviousSkipped));
    }
    for (int k = 0; k < 8; ++k) {
      records.push_back(PathRecord(group, U16(std::string("*.") + kExtensions[k]), OpNext,
                                   k == 7 ? OpSkipGroup : OpNext,
                                   k == 0 ? 0 : SkipIfPreviousMatched | SkipIfPreviousSkipped));
    }
    records.push_back(PathRecord(group, U16(user + "/DOCUMENTS/CACHE/*"), OpSkipGroup, OpNext));
    records.push_back(PathRecord(group, U16("*/~$*"), OpSkipGroup, OpNext));
    records.push_back(PidRecord(group, {100 + rule, 200 + rule, 300 + rule}, OpSkipGroup, OpNext));
    records.push_back(Record(group, CompareAlways, OpAsk, OpAsk));
    records.back().support_event = EventFile;
  }
  return records;
}

class Loaded {
 public:
  Loaded() {
    core.ExecuteCommand(CommandBytes(MakeCommand(CmdClearRules)));
    const auto records = BuilderShapedTable();
    for (size_t k = records.size(); k-- > 0;) {
      if (core.ExecuteCommand(CommandBytes(MakeAddRuleCommand(records[k]))) != kStatusSuccess) {
        std::fprintf(stderr, "rule upload failed at record %zu\n", k);
        std::abort();
      }
    }
    core.ExecuteCommand(CommandBytes(MakeCommand(CmdEnableScan)));
  }
  FilterCore core;
};

Loaded& Table() {
  static Loaded loaded;
  return loaded;
}

const std::u16string kUncoveredPath = u"/usr/lib/x86_64-linux-gnu/libstdc++.so.6";

void ReportAllocations(benchmark::State& state, uint64_t before) {
  state.counters["allocs/walk"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}

// --- matching ---------------------------------------------------------------------------

void BM_Match(benchmark::State& state, std::u16string_view pattern, std::u16string_view path) {
  for (auto _ : state) benchmark::DoNotOptimize(PathPatternHolds(pattern, path));
}
BENCHMARK_CAPTURE(BM_Match, TypicalPattern, u"/HOME/*/DOCUMENTS/*.DOCX",
                  u"/home/alice/Documents/Reports/quarterly report 2024.docx");
BENCHMARK_CAPTURE(BM_Match, TypicalPatternMiss, u"/HOME/*/DOCUMENTS/*.DOCX",
                  u"/home/alice/Documents/Reports/quarterly report 2024.xlsx");
BENCHMARK_CAPTURE(BM_Match, DosPattern, u"/HOME/*/DOCUMENTS/<\"DOCX",
                  u"/home/alice/Documents/Reports/quarterly.report.2024.docx");

// --- the walk -----------------------------------------------------------------------------

// Baseline: what the access itself costs.
void BM_OpenCloseSmallFile(benchmark::State& state) {
  char folder[] = "/tmp/tolvan_bench_XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string file = std::string(folder) + "/small.txt";
  if (FILE* f = std::fopen(file.c_str(), "w")) {
    std::fputs("small file\n", f);
    std::fclose(f);
  }
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      state.SkipWithError("open failed");
      break;
    }
    ::close(fd);
  }
  std::remove(file.c_str());
  ::rmdir(folder);
}
BENCHMARK(BM_OpenCloseSmallFile);

void BM_WalkUncoveredPath(benchmark::State& state) {
  const auto rules = Table().core.rules().Current();
  const ScanRequest request = Request(kUncoveredPath, 4242, AccessWrite);
  const uint64_t before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(rules->FindRecord(request, 0));
  ReportAllocations(state, before);
}
BENCHMARK(BM_WalkUncoveredPath);

// Baseline for the prechecks: every record evaluated in turn with the full matcher.
void BM_WalkUncoveredPathPlain(benchmark::State& state) {
  const auto rules = Table().core.rules().Current();
  const ScanRequest request = Request(kUncoveredPath, 4242, AccessWrite);
  for (auto _ : state) benchmark::DoNotOptimize(PlainWalk(*rules, request, 0));
}
BENCHMARK(BM_WalkUncoveredPathPlain);

// The whole decision for an uncovered path, as the daemon calls it per access.
void BM_DecideUncoveredPath(benchmark::State& state) {
  FilterCore& core = Table().core;
  ScanRequest request = Request(kUncoveredPath, 4242, AccessWrite);
  class NoService : public ServiceExchange {
    Outcome Exchange(const ScanRequest&, ScanReply&) override { return Outcome::kNoService; }
  } none;
  const uint64_t before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(core.Decide(request, 1, none));
  ReportAllocations(state, before);
}
BENCHMARK(BM_DecideUncoveredPath);

void BM_MayCoverUncoveredPath(benchmark::State& state) {
  const auto rules = Table().core.rules().Current();
  const uint64_t before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(rules->MayCover(kUncoveredPath, EventFile));
  ReportAllocations(state, before);
}
BENCHMARK(BM_MayCoverUncoveredPath);

// --- the cache ----------------------------------------------------------------------------

VerdictCache& FullCache() {
  static VerdictCache cache;
  static bool filled = [] {
    for (uint32_t k = 0; k < kMaxCachedVerdicts; ++k) cache.Add(1000 + k % 64, 5000 + k, 77, VerdictBlock);
    return true;
  }();
  (void)filled;
  return cache;
}

void BM_CacheLookupHit(benchmark::State& state) {
  VerdictCache& cache = FullCache();
  uint32_t verdict;
  for (auto _ : state) benchmark::DoNotOptimize(cache.Lookup(1000 + 128 % 64, 5128, 77, verdict));
}
BENCHMARK(BM_CacheLookupHit);

void BM_CacheLookupMiss(benchmark::State& state) {
  VerdictCache& cache = FullCache();
  uint32_t verdict;
  for (auto _ : state) benchmark::DoNotOptimize(cache.Lookup(1000, 9999, 77, verdict));
}
BENCHMARK(BM_CacheLookupMiss);

}  // namespace
}  // namespace tolvan

BENCHMARK_MAIN();
