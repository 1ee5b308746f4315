// Registry value reads and writes. Baselines: the store itself (read-only connection for
// reads, the read-write connection for writes). Targets: a write through the registry
// owner's socket as a writer program makes it, with the owner's real judge (FilterWriteJudge)
// once while no TolvanFilter runs and once while one runs and judges every value write by
// its table (root only: the filter marks a scratch tmpfs the benchmark mounts itself), and
// a read as TolvanReg query makes it (opening the store each time), also with the store on
// a filesystem the running filter marks.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "driver/core/record_fixtures.h"
#include "driver/filter/port_client.h"
#include "driver/filter/testing/daemon_process.h"
#include "platform/mount_scratch.h"
#include "platform/registry_store.h"
#include "registry/filter_write_judge.h"
#include "registry/registry_client.h"
#include "registry/registry_server.h"
#include "registry/registry_write_path.h"

namespace tolvan {
namespace {

using platform::RegistryRoot;
using platform::RegistryStore;

// A store at `path` holding the value the reads read; null when it cannot be made.
std::unique_ptr<RegistryStore> SeededStore(const std::string& path) {
  auto store = RegistryStore::Open(path, RegistryStore::Mode::kReadWrite, nullptr);
  if (store && store->SetValue(RegistryRoot::kLocalMachine, "SOFTWARE\\Orvantis\\Tolvan",
                               "InstallDir", platform::kRegSz, std::string(64, 'x'),
                               nullptr) != platform::RegistryStatus::kOk)
    store.reset();
  return store;
}

// A store with one value in a fresh folder, and an owner serving it whose judge asks the
// filter of `runtime` (a folder where none runs: every write goes straight on).
struct Fixture {
  Fixture() {
    char templ[] = "/tmp/tolvan_regbench_XXXXXX";
    dir = mkdtemp(templ);
    path = dir + "/Registry.db";
    store = SeededStore(path);
    judge = std::make_unique<FilterWriteJudge>(runtime.path());
    write_path = std::make_unique<RegistryWritePath>(store.get(), judge.get());
    server = std::make_unique<RegistryServer>(write_path.get());
    socket = dir + "/TolvanRegistry";
    server->Start(socket, nullptr);
  }
  ~Fixture() {
    server.reset();
    filter.Kill();
    store.reset();
    std::filesystem::remove_all(dir);
  }

  // Starts TolvanFilter in the judge's runtime folder, on `scratch`, with a table that
  // blocks writes below another key (so every write here is walked and allowed). The
  // benchmark connects as the service only to upload, then leaves: its writes are judged.
  bool StartFilter(const std::string& scratch) {
    if (filter.running()) return true;
    if (!filter.Exec(TOLVAN_FILTER_PROGRAM, {"--mount", scratch}, runtime.path(),
                     runtime.path() + "filter.log"))
      return false;
    PortClient service, control;
    return control.Connect(runtime.path(), PortRole::kControl) == 0 &&
           service.Connect(runtime.path(), PortRole::kService) == 0 &&
           control.Upload({fixtures::PathRecord(1000, u"\\REGISTRY\\MACHINE\\SOFTWARE\\PROTECTED*",
                                                OpBlock, OpSkipGroup, 0, EventRegistry)}) == 0;
  }
  void StopFilter() { filter.Kill(); }

  std::string dir, path, socket;
  std::unique_ptr<RegistryStore> store;
  testing::TempRuntimeDir runtime;
  testing::DaemonProcess filter;
  std::unique_ptr<FilterWriteJudge> judge;
  std::unique_ptr<RegistryWritePath> write_path;
  std::unique_ptr<RegistryServer> server;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void ReadOnce(platform::RegistryReader& reader, benchmark::State& state) {
  auto key = reader.OpenKey(RegistryRoot::kLocalMachine, "SOFTWARE\\Orvantis\\Tolvan");
  uint32_t type = 0;
  size_t size = 0;
  char buffer[256];
  if (!key || key->QueryValue("InstallDir", &type, buffer, sizeof(buffer), &size) != 0)
    state.SkipWithError("value missing");
  benchmark::DoNotOptimize(buffer);
}

// Baseline: a value read on an open read-only connection (what a judge does).
void BM_ValueRead_OpenStore(benchmark::State& state) {
  auto reader = RegistryStore::Open(Shared().path, RegistryStore::Mode::kReadOnly, nullptr);
  for (auto _ : state) ReadOnce(*reader, state);
}
BENCHMARK(BM_ValueRead_OpenStore);

// Target: open the store, read one value, close (what TolvanReg query does).
void BM_ValueRead_OpenReadClose(benchmark::State& state) {
  for (auto _ : state) {
    auto reader = RegistryStore::Open(Shared().path, RegistryStore::Mode::kReadOnly, nullptr);
    ReadOnce(*reader, state);
  }
}
BENCHMARK(BM_ValueRead_OpenReadClose);

void WriteOnce(platform::RegistryWriter& writer, int64_t i, benchmark::State& state) {
  std::string data(4, '\0');
  data[0] = static_cast<char>(i);
  if (writer.SetValue(RegistryRoot::kLocalMachine, "SOFTWARE\\Orvantis\\Tolvan", "Counter",
                      platform::kRegDword, data, nullptr) != platform::RegistryStatus::kOk)
    state.SkipWithError("write failed");
}

// Baseline: a value write straight on the store (one committed transaction).
void BM_ValueWrite_Store(benchmark::State& state) {
  int64_t i = 0;
  for (auto _ : state) WriteOnce(*Shared().store, ++i, state);
}
BENCHMARK(BM_ValueWrite_Store);

// Target: the same write sent to the registry owner (who-may-write, request, judge, store)
// with no TolvanFilter running: the judge finds no port and lets the write go ahead.
void BM_ValueWrite_Owner(benchmark::State& state) {
  Shared().StopFilter();
  RegistryClient client(Shared().socket);
  int64_t i = 0;
  for (auto _ : state) WriteOnce(client, ++i, state);
}
BENCHMARK(BM_ValueWrite_Owner);

// The benchmark's own tmpfs for TolvanFilter to mark (root only); null after reporting why
// it cannot be had.
platform::ScratchMount* FilterScratch(benchmark::State& state) {
  static platform::ScratchMount scratch;
  if (geteuid() != 0 || !scratch.ok()) {
    state.SkipWithError("needs root: starts TolvanFilter on a scratch tmpfs");
    return nullptr;
  }
  return &scratch;
}

// Target: the read as TolvanReg query makes it while TolvanFilter runs and marks the
// filesystem the store lives on (a store on the scratch tmpfs): each open of the store is
// an event, though no rule covers it.
void BM_ValueRead_OpenReadClose_WithFilter(benchmark::State& state) {
  platform::ScratchMount* scratch = FilterScratch(state);
  if (!scratch) return;
  const std::string path = scratch->dir() + "/Registry.db";
  auto writer = SeededStore(path);  // kept open: the read-only opens need its WAL files
  if (!writer) {
    state.SkipWithError("cannot create a store on the scratch tmpfs");
    return;
  }
  if (!Shared().StartFilter(scratch->dir())) {
    state.SkipWithError("cannot start TolvanFilter on a scratch tmpfs");
    return;
  }
  for (auto _ : state) {
    auto reader = RegistryStore::Open(path, RegistryStore::Mode::kReadOnly, nullptr);
    ReadOnce(*reader, state);
  }
  Shared().StopFilter();
}
BENCHMARK(BM_ValueRead_OpenReadClose_WithFilter);

// Target: the write through the owner while TolvanFilter runs and judges it by its table.
void BM_ValueWrite_OwnerWithFilter(benchmark::State& state) {
  platform::ScratchMount* scratch = FilterScratch(state);
  if (!scratch || !Shared().StartFilter(scratch->dir())) {
    if (scratch) state.SkipWithError("cannot start TolvanFilter on a scratch tmpfs");
    return;
  }
  RegistryClient client(Shared().socket);
  int64_t i = 0;
  for (auto _ : state) WriteOnce(client, ++i, state);
  Shared().StopFilter();
}
BENCHMARK(BM_ValueWrite_OwnerWithFilter);

}  // namespace
}  // namespace tolvan

BENCHMARK_MAIN();
