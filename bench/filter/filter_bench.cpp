// Open costs on a tmpfs that the benchmark mounts itself (root only), all in one run:
//   BareOpen            open + close of a small file, nothing listening
//   BareOpenFolder      the same for a folder
//   FloorAllowAll       the same while a minimal fanotify answerer allows every event
//   FloorAllowAllProcess  the same answerer in a process of its own, as TolvanFilter is:
//                       each open then also switches address spaces twice
//   FilterUnprotected   TolvanFilter running, a file no record covers outside the covered
//                       folder                                                (P1 vs BareOpen)
//   FilterUnprotectedInCoveredFolder  the same for a file beside the protected ones
//   FilterUnprotectedFolder  a folder no record covers (folder opens are judged too)
//                                                              (P1 vs BareOpenFolder)
//   FilterCached        a protected file whose verdict is cached             (P2 vs Floor)
//   FilterJudged        a protected file judged by a client answering at once (P3 vs Floor)
//   FilterRss           the daemon's resident memory with 1,024 records and a full cache
//   FloodFloor/N        N concurrent openers (threads) writing one file while the minimal
//                       answerer (in a process of its own) allows every event
//   FloodBlocked/N      the same against TolvanFilter, whose rule asks the service about
//                       the file (ask-or-block) and whose service blocks every request
//                       (not cacheable, so each open is a round trip): throughput, p99 of
//                       one open, wrong verdicts (opens allowed) and late opens (longer
//                       than the 500 ms deadline), N = 4, 64, 400, 1000
// The service client of the port runs in a child process: the connected service's own
// opens are never examined, and the opens measured here must be.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "driver/core/record_fixtures.h"
#include "driver/filter/port_client.h"
#include "driver/filter/testing/allow_all_answerer.h"
#include "driver/filter/testing/daemon_process.h"
#include "platform/mount_scratch.h"

namespace {

using tolvan::platform::ScratchMount;

// The benchmark's own tmpfs with one small file and one folder; unmounted when the
// process ends.
struct Scratch {
  ScratchMount mount;
  std::string file = mount.ok() ? mount.WriteFile("small.txt", "tolvan\n") : std::string();
  std::string folder = mount.ok() && mkdir((mount.dir() + "/folder").c_str(), 0755) == 0
                           ? mount.dir() + "/folder"
                           : std::string();
  bool ok() const { return !file.empty() && !folder.empty(); }
  const std::string& dir() const { return mount.dir(); }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

bool Ready(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("needs root: mounts a tmpfs and listens with fanotify");
    return false;
  }
  if (!TheScratch().ok()) {
    state.SkipWithError("cannot mount the scratch tmpfs");
    return false;
  }
  return true;
}

void OpenClose(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      state.SkipWithError("open failed");
      break;
    }
    close(fd);
  }
}

void BM_BareOpen(benchmark::State& state) {
  if (!Ready(state)) return;
  OpenClose(state, TheScratch().file);
}
BENCHMARK(BM_BareOpen)->UseRealTime();

void BM_BareOpenFolder(benchmark::State& state) {
  if (!Ready(state)) return;
  OpenClose(state, TheScratch().folder);
}
BENCHMARK(BM_BareOpenFolder)->UseRealTime();

void BM_FloorAllowAll(benchmark::State& state) {
  if (!Ready(state)) return;
  tolvan::testing::AllowAllAnswerer answerer(TheScratch().dir());
  if (!answerer.ok()) {
    state.SkipWithError("cannot start the fanotify answerer");
    return;
  }
  OpenClose(state, TheScratch().file);
}
BENCHMARK(BM_FloorAllowAll)->UseRealTime();

// The floor answerer in a process of its own on the scratch mount; false (the benchmark
// skipped) when it cannot start.
bool StartFloorProcess(benchmark::State& state, tolvan::testing::DaemonProcess* answerer) {
  const std::string dir = TheScratch().dir();
  if (!answerer->Fork([dir] { return tolvan::testing::AllowAllAnswerer::Serve(dir); })) {
    state.SkipWithError("cannot start the fanotify answerer process");
    return false;
  }
  usleep(200 * 1000);  // time to set its mark (opens before that are simply not seen)
  return true;
}

void BM_FloorAllowAllProcess(benchmark::State& state) {
  if (!Ready(state)) return;
  tolvan::testing::DaemonProcess answerer;
  if (!StartFloorProcess(state, &answerer)) return;
  OpenClose(state, TheScratch().file);
}
BENCHMARK(BM_FloorAllowAllProcess)->UseRealTime();

// A running TolvanFilter on the scratch mount, with a service in a child process that
// uploads `records` and answers every request at once: next group (cacheable) for groups
// below `judged_from`, `verdict` (not cacheable) from there on.
class FilterUnderTest {
 public:
  bool Start(const std::vector<tolvan::DriverRuleRecord>& records, uint32_t judged_from,
             uint32_t verdict = tolvan::VerdictAllow) {
    runtime_ = std::make_unique<tolvan::testing::TempRuntimeDir>();
    const std::string runtime = runtime_->path();
    if (!daemon_.Exec(TOLVAN_FILTER_PROGRAM, {"--mount", TheScratch().dir()}, runtime,
                      runtime + "filter.log"))
      return false;
    int ready[2];
    if (pipe(ready) != 0) return false;
    service_.Fork([&, verdict] {
      close(ready[0]);
      tolvan::PortClient service, control;
      if (service.Connect(runtime, tolvan::PortRole::kService) != 0 ||
          control.Connect(runtime, tolvan::PortRole::kControl) != 0 ||
          control.Upload(records) != 0)
        return 1;
      for (int i = 0; i < 6; ++i) service.PostRead();
      (void)!write(ready[1], "r", 1);
      tolvan::ScanRequestMessage m;
      for (;;) {
        if (service.Receive(&m, -1) != 0) return 2;
        // Each reply posts the next read, as the service's scanner threads do.
        if (m.request.group_id < judged_from)
          service.Reply(m, tolvan::VerdictNextGroup, tolvan::ReplyCacheable, true);
        else
          service.Reply(m, verdict, 0, true);
      }
    });
    close(ready[1]);
    char c = 0;
    pollfd p{ready[0], POLLIN, 0};
    bool ok = poll(&p, 1, 10000) == 1 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
    return ok;
  }
  pid_t daemon_pid() const { return daemon_.pid(); }

 private:
  std::unique_ptr<tolvan::testing::TempRuntimeDir> runtime_;
  tolvan::testing::DaemonProcess daemon_;
  tolvan::testing::DaemonProcess service_;
};

std::u16string Upper(const std::string& path) {
  return tolvan::Utf16Upcase(tolvan::ToUtf16(path));
}

// One filter for P1-P3: group 1000 covers cached*, group 1001 covers judged*.
FilterUnderTest* SharedFilter() {
  // Destroyed at exit (before the scratch mount): the daemon and its service are killed.
  static std::unique_ptr<FilterUnderTest> filter = [] {
    auto f = std::make_unique<FilterUnderTest>();
    const std::string dir = TheScratch().dir();
    // The protected files live in a folder of their own: the filter marks that folder, and
    // opens elsewhere on the filesystem pass its filesystem mark at the cost of a mask test.
    mkdir((dir + "/vault").c_str(), 0755);
    TheScratch().mount.WriteFile("vault/cached.txt", "cached\n");
    TheScratch().mount.WriteFile("vault/judged.txt", "judged\n");
    TheScratch().mount.WriteFile("vault/plain", "plain\n");
    std::vector<tolvan::DriverRuleRecord> records = {
        tolvan::fixtures::PathRecord(1000, Upper(dir + "/vault/cached*"), tolvan::OpAsk,
                                     tolvan::OpSkipGroup),
        tolvan::fixtures::PathRecord(1001, Upper(dir + "/vault/judged*"), tolvan::OpAsk,
                                     tolvan::OpSkipGroup)};
    if (!f->Start(records, 1001)) f.reset();
    return f;
  }();
  return filter.get();
}

void FilterOpen(benchmark::State& state, const char* name) {
  if (!Ready(state)) return;
  if (SharedFilter() == nullptr) {
    state.SkipWithError("cannot start TolvanFilter and its service");
    return;
  }
  const std::string path = TheScratch().dir() + "/" + name;
  // The first open sets the ignore mark or fills the cache; ignore marks wait until the
  // table's protected files are indexed (a moment after the upload), so open twice.
  for (int i = 0; i < 2; ++i) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
    usleep(200 * 1000);
  }
  OpenClose(state, path);
}

void BM_FilterUnprotected(benchmark::State& state) { FilterOpen(state, "small.txt"); }
BENCHMARK(BM_FilterUnprotected)->UseRealTime();

// A file no record covers in a covered folder: its folder's mark sends it to the filter
// once, then its ignore mark holds it back.
void BM_FilterUnprotectedInCoveredFolder(benchmark::State& state) {
  FilterOpen(state, "vault/plain");
}
BENCHMARK(BM_FilterUnprotectedInCoveredFolder)->UseRealTime();

// An unprotected file with a second name gets no ignore mark (one of its names might be
// a protected one): every open is a round trip to the filter.
void BM_FilterUnprotectedLinked(benchmark::State& state) {
  const std::string dir = TheScratch().dir();
  if (access((dir + "/linked.txt").c_str(), F_OK) != 0) {
    TheScratch().mount.WriteFile("linked.txt", "linked\n");
    (void)!link((dir + "/linked.txt").c_str(), (dir + "/linked-2.txt").c_str());
  }
  FilterOpen(state, "linked.txt");
}
BENCHMARK(BM_FilterUnprotectedLinked)->UseRealTime();

void BM_FilterUnprotectedFolder(benchmark::State& state) { FilterOpen(state, "folder"); }
BENCHMARK(BM_FilterUnprotectedFolder)->UseRealTime();

void BM_FilterCached(benchmark::State& state) { FilterOpen(state, "vault/cached.txt"); }
BENCHMARK(BM_FilterCached)->UseRealTime();

void BM_FilterJudged(benchmark::State& state) { FilterOpen(state, "vault/judged.txt"); }
BENCHMARK(BM_FilterJudged)->UseRealTime();

long RssKiB(pid_t pid) {
  char path[64], text[4096];
  std::snprintf(path, sizeof(path), "/proc/%d/status", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = read(fd, text, sizeof(text) - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* p = std::strstr(text, "VmRSS:");
  return p ? std::atol(p + 6) : -1;
}

// The daemon with a full table (1,024 records: 256 asking groups that cover one file and
// 768 records of other groups that cover nothing here) and a full verdict cache (one open
// walks all 256 asking groups; each verdict is cached).
void BM_FilterRss(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string dir = TheScratch().dir();
  TheScratch().mount.WriteFile("full.txt", "full\n");
  std::vector<tolvan::DriverRuleRecord> records;
  for (uint32_t g = 0; g < 256; ++g)
    records.push_back(tolvan::fixtures::PathRecord(1000 + g, Upper(dir + "/full*"),
                                                   tolvan::OpAsk, tolvan::OpSkipGroup));
  for (uint32_t i = 0; i < 768; ++i)
    records.push_back(tolvan::fixtures::PathRecord(
        2000 + i / 12, Upper("/home/*/documents/project-" + std::to_string(i) + "/*.docx"),
        tolvan::OpAsk, tolvan::OpSkipGroup));
  FilterUnderTest filter;
  if (!filter.Start(records, 0xFFFFFFFF)) {
    state.SkipWithError("cannot start TolvanFilter and its service");
    return;
  }
  const std::string path = dir + "/full.txt";
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
  }
  state.counters["rss_MiB"] = static_cast<double>(RssKiB(filter.daemon_pid())) / 1024.0;
}
BENCHMARK(BM_FilterRss)->Iterations(1)->UseRealTime();

// N threads start together and each opens `path` for writing kOpensEach times; every open
// must end as `denied` says. Reports opens per second, the 99th percentile of one open
// and the opens that ended otherwise.
constexpr int kOpensEach = 4;

void Flood(benchmark::State& state, const std::string& path, bool denied) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> latencies;
  int64_t wrong = 0, total = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::vector<std::vector<double>> each(n);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int64_t> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) {
      threads.emplace_back([&, t] {
        ++ready;
        while (!go.load()) std::this_thread::yield();
        for (int k = 0; k < kOpensEach; ++k) {
          auto start = std::chrono::steady_clock::now();
          int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
          each[t].push_back(std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - start)
                                .count());
          if (fd >= 0) close(fd);
          if ((fd >= 0) == denied) ++bad;
        }
      });
    }
    while (ready.load() < n) std::this_thread::yield();
    auto start = std::chrono::steady_clock::now();
    go = true;
    for (auto& t : threads) t.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (auto& v : each) latencies.insert(latencies.end(), v.begin(), v.end());
    wrong += bad.load();
    total += static_cast<int64_t>(n) * kOpensEach;
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["opens_per_s"] = seconds > 0 ? static_cast<double>(total) / seconds : 0;
  state.counters["p99_ms"] = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
  state.counters["max_ms"] = latencies.empty() ? 0 : latencies.back();
  state.counters["wrong"] = static_cast<double>(wrong);
  // Opens that waited longer than the filter's 500 ms deadline for the service.
  state.counters["late"] = static_cast<double>(
      latencies.end() - std::upper_bound(latencies.begin(), latencies.end(), 500.0));
}

void BM_FloodFloor(benchmark::State& state) {
  if (!Ready(state)) return;
  tolvan::testing::DaemonProcess answerer;
  if (!StartFloorProcess(state, &answerer)) return;
  TheScratch().mount.WriteFile("flood-floor.txt", "flood\n");
  Flood(state, TheScratch().dir() + "/flood-floor.txt", false);
}
BENCHMARK(BM_FloodFloor)->Arg(4)->Arg(64)->Arg(400)->Arg(1000)->Iterations(3)->UseRealTime();

// TolvanFilter with one ask-or-block group over blocked*, its service blocking each request.
FilterUnderTest* BlockingFilter() {
  static std::unique_ptr<FilterUnderTest> filter = [] {
    auto f = std::make_unique<FilterUnderTest>();
    const std::string dir = TheScratch().dir();
    TheScratch().mount.WriteFile("blocked.txt", "blocked\n");
    std::vector<tolvan::DriverRuleRecord> records = {tolvan::fixtures::PathRecord(
        1000, Upper(dir + "/blocked*"), tolvan::OpAskOrBlock, tolvan::OpSkipGroup)};
    if (!f->Start(records, 0, tolvan::VerdictBlock)) f.reset();
    return f;
  }();
  return filter.get();
}

void BM_FloodBlocked(benchmark::State& state) {
  if (!Ready(state)) return;
  if (BlockingFilter() == nullptr) {
    state.SkipWithError("cannot start TolvanFilter and its service");
    return;
  }
  Flood(state, TheScratch().dir() + "/blocked.txt", true);
}
BENCHMARK(BM_FloodBlocked)->Arg(4)->Arg(64)->Arg(400)->Arg(1000)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
