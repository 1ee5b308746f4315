// The log viewer's paging over a log of 100,000 entries, beside a plain read of the same
// file in the same binary:
//
//   Page/page:0      the newest 50 entries (what the viewer shows first): a few 2048-byte
//                    steps from the end of the file.
//   Page/page:1999   the oldest 50: the walk skips 99,950 entries back to the start.
//   PlainRead        reading the whole file into memory in 64 KiB blocks and counting the
//                    record starts, the floor of any reader that looks at every entry.
//
// The log lives in the temporary folder (TMPDIR=/dev/shm keeps the disk out of the
// figures). Compare CPU times: the machine is shared.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "editor/logview/log_manager.h"
#include "editor/logview/log_testing.h"
#include "editor/logview/log_texts.h"
#include "platform/scratch_folder_testing.h"

namespace tolvan {
namespace {

constexpr int kEntries = 100000;

const std::string& LogFile() {
  static test_support::ScratchFolder folder("tolvan_log_bench");
  static const std::string path = [] {
    std::string file = folder.Path() + "/TolvanLog.log";
    logview::testing::WriteNumberedLog(file, kEntries);
    return file;
  }();
  return path;
}

void BM_Page(benchmark::State& state) {
  logview::CLogManager manager(LogFile());
  int page = static_cast<int>(state.range(0));
  std::vector<logview::LogEntry> entries;
  for (auto _ : state) {
    int count = manager.Read(entries, page * logview::kPageSize, logview::kPageSize, nullptr);
    if (count != logview::kPageSize) state.SkipWithError("short page");
    benchmark::DoNotOptimize(entries.data());
  }
}

void BM_PlainRead(benchmark::State& state) {
  const std::string& path = LogFile();
  std::vector<char> block(64 * 1024);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string all;
    ssize_t got;
    while ((got = read(fd, block.data(), block.size())) > 0) all.append(block.data(), static_cast<size_t>(got));
    close(fd);
    size_t records = 0;
    for (size_t at = all.find("[LogEntry]\r\n"); at != std::string::npos; at = all.find("[LogEntry]\r\n", at + 1)) {
      ++records;
    }
    if (records != static_cast<size_t>(kEntries)) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(records);
  }
}

BENCHMARK(BM_Page)->Arg(0)->Arg(kEntries / logview::kPageSize - 1)->ArgName("page")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvan

BENCHMARK_MAIN();
