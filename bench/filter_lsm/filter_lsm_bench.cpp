// The guard's cost, each measurement beside its baseline in the same run. Each guarded
// benchmark loads the guard for its own run only (the benchmark process is the loader,
// which the guard never refuses, but every hook still looks its objects up before it
// knows that).
//   BM_OpenBare / BM_OpenRefusedInKernel: open+close of a file; an open refused by a
//     cached block in file_open (answered in the kernel, no round trip).
//   BM_RenameBare / BM_RenameGuarded: rename of an uncovered file back and forth.
//   BM_CreateUnlinkBare / BM_CreateUnlinkGuarded: create and unlink an uncovered file.
// The guarded runs cover 1,000 other inodes, so the lookups are not in an empty map.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "driver/filter/lsm/lsm_guard.h"

namespace {

std::string Folder() {
  static std::string folder = [] {
    std::string base = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    std::string pattern = base + "/filter_lsm_bench_XXXXXX";
    return std::string(mkdtemp(pattern.data()) ? pattern : base);
  }();
  return folder;
}

// The guard for one run of a guarded benchmark (loaded and covering 1,000 other inodes
// before its timed loop, gone after it), so bare and guarded runs can interleave.
std::unique_ptr<tolvan::LsmGuard> StartGuard() {
  std::string why;
  auto g = tolvan::LsmGuard::Start(&why);
  if (!g) {
    std::fprintf(stderr, "the BPF LSM is not available: %s\n", why.c_str());
    return g;
  }
  for (int i = 0; i < 1000; ++i) {
    std::string p = Folder() + "/covered" + std::to_string(i);
    close(open(p.c_str(), O_CREAT | O_WRONLY, 0644));
    struct stat st;
    if (stat(p.c_str(), &st) == 0) g->Cover(st.st_dev, st.st_ino, tolvan::LsmGuard::kFile);
  }
  return g;
}

std::string MakeFile(const std::string& name) {
  std::string p = Folder() + "/" + name;
  close(open(p.c_str(), O_CREAT | O_WRONLY, 0644));
  return p;
}

void OpenLoop(benchmark::State& state, const std::string& path, bool expect_refused) {
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    if ((fd < 0) != expect_refused) {
      state.SkipWithError("unexpected open result");
      break;
    }
    if (fd >= 0) close(fd);
  }
}

void BM_OpenBare(benchmark::State& state) { OpenLoop(state, MakeFile("bare_open"), false); }

void BM_OpenRefusedInKernel(benchmark::State& state) {
  auto g = StartGuard();
  if (!g) return state.SkipWithError("no BPF LSM");
  std::string p = MakeFile("refused_open");
  struct stat st;
  stat(p.c_str(), &st);
  g->CacheBlock(uint32_t(getpid()), st.st_dev, st.st_ino, false);
  OpenLoop(state, p, true);
}

void RenameLoop(benchmark::State& state) {
  std::string a = MakeFile("rename_a"), b = Folder() + "/rename_b";
  for (auto _ : state) {
    rename(a.c_str(), b.c_str());
    rename(b.c_str(), a.c_str());
  }
  state.SetItemsProcessed(state.iterations() * 2);
}

void CreateUnlinkLoop(benchmark::State& state) {
  std::string p = Folder() + "/created";
  for (auto _ : state) {
    close(open(p.c_str(), O_CREAT | O_WRONLY, 0644));
    unlink(p.c_str());
  }
}

void BM_RenameBare(benchmark::State& state) { RenameLoop(state); }
void BM_CreateUnlinkBare(benchmark::State& state) { CreateUnlinkLoop(state); }
void BM_RenameGuarded(benchmark::State& state) {
  auto g = StartGuard();
  if (!g) return state.SkipWithError("no BPF LSM");
  RenameLoop(state);
}
void BM_CreateUnlinkGuarded(benchmark::State& state) {
  auto g = StartGuard();
  if (!g) return state.SkipWithError("no BPF LSM");
  CreateUnlinkLoop(state);
}

BENCHMARK(BM_OpenBare);
BENCHMARK(BM_RenameBare);
BENCHMARK(BM_CreateUnlinkBare);
BENCHMARK(BM_OpenRefusedInKernel);
BENCHMARK(BM_RenameGuarded);
BENCHMARK(BM_CreateUnlinkGuarded);

}  // namespace

BENCHMARK_MAIN();
