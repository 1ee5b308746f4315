// What the service's judging costs an open, all in one run, on a tmpfs the benchmark
// mounts itself (root only), with TolvanFilter from the build's bin/ folder:
//   BareOpen        nothing listening
//   FloorAllowAll   the floor: a minimal fanotify answerer allows every open at once
//   FilterAlone     TolvanFilter with the scanner connected and a rule that covers the file
//                   but not writes: the filter answers every open from its table alone
//   ScannerJudged   a protected file whose every open goes to the service: the request
//                   crosses the port, a scanner thread (of 3) runs the real judges, and
//                   the verdict (next group, never cacheable: the rule accepts the file
//                   because it exists) comes back
// Each iteration runs 4 opener processes (the connected service's own opens are never
// examined) that open the file for writing 250 times each. Reported: opens per second
// (items_per_second) and one open's latency p50 / p99 in microseconds.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/filter/testing/allow_all_answerer.h"
#include "driver/filter/testing/daemon_process.h"
#include "platform/device_map.h"
#include "platform/file_facts.h"
#include "platform/filter_launcher.h"
#include "platform/mount_scratch.h"
#include "platform/process_info.h"
#include "platform/registry_fake.h"
#include "service/scanner/access_check_manager.h"
#include "service/scanner/scanner.h"
#include "service/scanner/scanner_path_form.h"
#include "service/scanner/scanner_scan_file_processor.h"

namespace tolvan {
namespace {

constexpr int kOpeners = 4;
constexpr int kOpensPerOpener = 250;

// The benchmark's own tmpfs with the one file every open goes to.
struct Scratch {
  platform::ScratchMount mount;
  std::string file = mount.ok() ? mount.WriteFile("protected.txt", "tolvan\n") : std::string();
  bool ok() const { return !file.empty(); }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

bool Ready(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("needs root: mounts a tmpfs and runs TolvanFilter");
    return false;
  }
  if (!TheScratch().ok()) {
    state.SkipWithError("cannot mount the scratch tmpfs");
    return false;
  }
  return true;
}

// Runs kOpeners processes that each open `path` for writing kOpensPerOpener times; returns
// every open's latency in nanoseconds (empty when an open failed).
std::vector<int64_t> RunOpeners(const std::string& path) {
  const size_t count = static_cast<size_t>(kOpeners) * kOpensPerOpener;
  void* shared = mmap(nullptr, count * sizeof(int64_t), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return {};
  auto* latencies = static_cast<int64_t*>(shared);
  std::vector<pid_t> children;
  for (int i = 0; i < kOpeners; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Only system calls here: the parent has threads.
      int64_t* mine = latencies + static_cast<size_t>(i) * kOpensPerOpener;
      for (int k = 0; k < kOpensPerOpener; ++k) {
        const auto start = std::chrono::steady_clock::now();
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        const auto end = std::chrono::steady_clock::now();
        if (fd < 0) _exit(1);
        close(fd);
        mine[k] = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
      }
      _exit(0);
    }
    if (pid > 0) children.push_back(pid);
  }
  bool ok = children.size() == kOpeners;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::vector<int64_t> result;
  if (ok) result.assign(latencies, latencies + count);
  munmap(shared, count * sizeof(int64_t));
  return result;
}

// Runs the openers once per iteration; reports throughput and latency percentiles.
void MeasureOpens(benchmark::State& state, const std::string& path) {
  std::vector<int64_t> all;
  for (auto _ : state) {
    const std::vector<int64_t> latencies = RunOpeners(path);
    if (latencies.empty()) {
      state.SkipWithError("an opener failed");
      return;
    }
    all.insert(all.end(), latencies.begin(), latencies.end());
  }
  if (all.empty()) return;
  std::sort(all.begin(), all.end());
  state.SetItemsProcessed(static_cast<int64_t>(all.size()));
  auto micros_at = [&](double q) {
    return static_cast<double>(all[static_cast<size_t>(q * static_cast<double>(all.size() - 1))]) /
           1000.0;
  };
  state.counters["p50_us"] = micros_at(0.50);
  state.counters["p99_us"] = micros_at(0.99);
}

class ErrorsToStderr : public CLogWriter {
 public:
  void Log(std::string_view, std::string_view, const CWorkspaceAccess&) override {}
  void ReportEvent(uint32_t, std::string_view, int) override {}
  void ErrorLog(std::string_view text, std::string_view, int) override {
    std::fprintf(stderr, "scanner: %.*s\n", static_cast<int>(text.size()), text.data());
  }
};

// TolvanFilter on the scratch mount (a child of the benchmark, so it never outlives it)
// and the scanner of this process connected to it with `rules`; every judged open is
// accepted by the rule's existence option, after the whole judge sequence.
class ProtectionPath {
 public:
  explicit ProtectionPath(std::vector<DriverRuleSource> rules) {
    const std::string dir = TheScratch().mount.dir();
    if (!daemon_.Exec(TOLVAN_FILTER_PROGRAM, {"--mount", dir}, runtime_.path()) ||
        !platform::WaitForFilterLock(runtime_.path(), true, 10000)) {
      error_ = "TolvanFilter did not start (" + std::string(TOLVAN_FILTER_PROGRAM) + ")";
      return;
    }
    auto rule = std::make_shared<JudgeRule>();
    rule->name = "Bench";
    rule->accept_service = false;  // the openers run as root
    rule->existence = ExistenceCheck::kAcceptIfExist;
    JudgeRuleSet judge_rules;
    judge_rules.rules = {rule};
    // The openers are forks of this program, which the judges would take for the service
    // itself (excluded, and cacheable): here the service is nobody's program.
    JudgeEnvironment environment = SystemJudgeEnvironment();
    environment.service_program.clear();
    manager_ = std::make_unique<CScannerAccessCheckManager>(
        std::move(environment), &platform::SystemFileFacts(), &registry_);
    manager_->SetCompiledRules(std::move(judge_rules));
    factory_ = std::make_unique<ScanFileProcessorFactory>(
        ScanFileShared{manager_.get(), &platform::SystemProcessFacts(),
                       &platform::SystemDeviceMap(), nullptr, &log_});
    FilterLinkOptions options;
    options.program = TOLVAN_FILTER_PROGRAM;
    options.arguments = {"--mount", dir};
    options.runtime_dir = runtime_.path();
    scanner_ = std::make_unique<CScanner>(options, &paths_);
    ScannerStartSetting setting;
    setting.rules = std::move(rules);
    setting.no_user.resize(setting.rules.size());
    try {
      scanner_->Open(std::move(setting), factory_.get(), &log_);
    } catch (const std::exception& e) {
      error_ = e.what();
    }
  }
  ~ProtectionPath() {
    scanner_.reset();  // orderly stop: the filter unloads
    daemon_.Kill();
  }
  const std::string& error() const { return error_; }
  uint64_t answered() const { return scanner_ ? scanner_->answered() : 0; }

 private:
  testing::TempRuntimeDir runtime_;
  testing::DaemonProcess daemon_;
  platform::FakeRegistry registry_;  // empty: the rule judges files only
  ErrorsToStderr log_;
  ScannerPathForm paths_{platform::SystemDeviceMap()};
  std::unique_ptr<CScannerAccessCheckManager> manager_;
  std::unique_ptr<ScanFileProcessorFactory> factory_;
  std::unique_ptr<CScanner> scanner_;
  std::string error_;
};

void BM_BareOpen(benchmark::State& state) {
  if (!Ready(state)) return;
  MeasureOpens(state, TheScratch().file);
}
BENCHMARK(BM_BareOpen)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FloorAllowAll(benchmark::State& state) {
  if (!Ready(state)) return;
  testing::AllowAllAnswerer answerer(TheScratch().mount.dir());
  if (!answerer.ok()) {
    state.SkipWithError("cannot start the fanotify answerer");
    return;
  }
  MeasureOpens(state, TheScratch().file);
}
BENCHMARK(BM_FloorAllowAll)->UseRealTime()->Unit(benchmark::kMillisecond);

// Measures opens under the filter with one rule over the scratch folder that watches
// writes (`judged`: every open goes to the service) or only execution (the filter lets
// every write pass from its table alone), and checks that the service saw what it should.
void MeasureUnderRule(benchmark::State& state, bool judged) {
  if (!Ready(state)) return;
  DriverRuleSource rule;
  rule.read_access = false;
  rule.write_access = judged;
  rule.execute_access = !judged;
  rule.protect_paths = {TheScratch().mount.dir() + "/*"};
  ProtectionPath path({rule});
  if (!path.error().empty()) {
    state.SkipWithError(path.error().c_str());
    return;
  }
  const uint64_t before = path.answered();
  MeasureOpens(state, TheScratch().file);
  // The count follows each reply, so the last few may still be on their way.
  const uint64_t expected =
      judged ? static_cast<uint64_t>(state.iterations()) * kOpeners * kOpensPerOpener : 0;
  for (int i = 0; i < 100 && path.answered() - before < expected; ++i) usleep(10000);
  if (path.answered() - before != expected) {
    state.SkipWithError(judged ? "opens were not judged by the service" : "the service was asked");
  }
}

void BM_FilterAlone(benchmark::State& state) { MeasureUnderRule(state, false); }
BENCHMARK(BM_FilterAlone)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ScannerJudged(benchmark::State& state) { MeasureUnderRule(state, true); }
BENCHMARK(BM_ScannerJudged)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvan

BENCHMARK_MAIN();
