// What a permanent answer and a logged decision cost on this machine's disk:
// - SaveSetting1000Rules: a permanent answer to a 1,000-rule setting (copy, change, write
//   a temporary file, fsync, rename, fsync of the folder, swap in);
// - Fsync/<bytes>: the two fsyncs of a save alone (the file, then its folder) after
//   rewriting one byte or as many bytes as the 1,000-rule file, on the same disk;
// - SerializeSetting1000Rules: the document's text alone, without any file;
// - LogAppend: one event log entry of a blocked access (one checked append, no fsync).
// The scratch folder is TOLVAN_BENCH_DIR, else a fresh folder under /var/tmp (a disk).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/workspace.h"
#include "common/workspace_list_access.h"
#include "common/workspace_string_list.h"
#include "platform/system_log.h"
#include "service/log/log_manager.h"
#include "service/rules/rule_file_manager.h"

namespace tolvan {
namespace {

std::string ScratchFolder() {
  static const std::string folder = [] {
    const char* base = std::getenv("TOLVAN_BENCH_DIR");
    std::string pattern = std::string(base != nullptr ? base : "/var/tmp") + "/tolvan_bench_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return folder;
}

void FillThousandRules(CWorkspaceAccess setting) {
  CWorkspaceListAccess rules(setting, "ProtectRule");
  for (int i = 0; i < 1000; ++i) {
    CWorkspaceAccess rule = rules.AddItem();
    rule.SetString("Name", "Rule " + std::to_string(i));
    rule.GetChild("EditInfo").GetChild("Description").SetString("Title", "保護ルール " + std::to_string(i));
    CWorkspaceAccess info = rule.GetChild("ProtectInfo");
    info.SetString("EventType", "FileAccess");
    CWorkspaceStringList(info, "ProtectPathList").Add("/home/*/Documents/" + std::to_string(i) + "/*");
    CWorkspaceStringList(info, "ProtectFileList").Add("*.docx");
    CWorkspaceStringList(info, "AcceptProgramList").Add("/usr/bin/libreoffice");
    CWorkspaceStringList(info, "AcceptProgramList").Add("/usr/bin/evince");
    info.GetChild("ProtectOption").SetInt("RuntimeRuleUpdate", 1);
    info.GetChild("ProgramOption").SetInt("AcceptIfNoUI", 1);
  }
  CWorkspaceStringList(setting, "BlockProgramList").Add("/usr/bin/nc");
}

void SaveSetting1000Rules(benchmark::State& state) {
  CRuleFileManager manager(nullptr, ScratchFolder() + "/Setting.xml");
  CWorkspace source;
  FillThousandRules(source.GetAccess("Setting"));
  if (manager.WriteSetting(source.GetAccess("Setting")) != 0) {
    state.SkipWithError(manager.GetLastError().c_str());
    return;
  }
  int n = 0;
  for (auto _ : state) {
    // Each answer adds a new program, so every save writes a changed document.
    if (manager.AddExclusionProgram("/opt/tool" + std::to_string(n++)) != 0) {
      state.SkipWithError(manager.GetLastError().c_str());
      break;
    }
  }
}
BENCHMARK(SaveSetting1000Rules)->Unit(benchmark::kMillisecond)->UseRealTime();

void Fsync(benchmark::State& state) {
  std::string folder = ScratchFolder();
  std::string file = folder + "/fsync-probe";
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || dir < 0) {
    state.SkipWithError(std::strerror(errno));
    return;
  }
  // Rewriting the same number of bytes as a save (or one byte) keeps the file dirty, so
  // every fsync has that much to write.
  const std::string bytes(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    if (pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
        fsync(fd) != 0 || fsync(dir) != 0) {
      state.SkipWithError(std::strerror(errno));
      break;
    }
  }
  close(fd);
  close(dir);
  unlink(file.c_str());
}
BENCHMARK(Fsync)->Arg(1)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void SerializeSetting1000Rules(benchmark::State& state) {
  CWorkspace document;
  FillThousandRules(document.GetAccess("Setting"));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = document.SaveText();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(SerializeSetting1000Rules)->Unit(benchmark::kMillisecond);

// Swallows the reports: the benchmark measures the file, not the system log.
class NullSystemLog : public platform::SystemLog {
 public:
  void Write(platform::SystemLogSeverity, std::string_view) override {}
};

void LogAppend(benchmark::State& state) {
  std::string file = ScratchFolder() + "/TolvanLog.log";
  CLogManager log(std::make_unique<NullSystemLog>(), file);
  CWorkspace details_document;
  CWorkspaceAccess details = details_document.GetAccess("Log");
  details.SetInt("Result", 0x1020);
  details.SetString("BlockedRule", "Documents");
  details.SetString("BlockedRuleTitle", "ドキュメントの保護");
  details.SetString("BlockedRuleInfo", "Office documents below the home folders");
  details.SetString("CheckFile", "/home/alice/Documents/plan=2027.docx");
  details.SetString("ProcessFile", "/usr/bin/curl");
  details.SetString("ProcessUser", "alice");
  details.SetInt("ProcessPID", 4242);
  for (auto _ : state) {
    log.Log(kLogTypeBlock, "ファイル/レジストリへのアクセスをブロックしました。", details);
  }
  // Log only queues; the writer thread appends. Entries that found the queue full are
  // counted, not waited for.
  log.Flush(std::chrono::seconds(60));
  state.counters["lost"] = static_cast<double>(log.LostEntries());
  unlink(file.c_str());
}
BENCHMARK(LogAppend)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolvan

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string folder = tolvan::ScratchFolder();
  std::system(("rm -rf '" + folder + "'").c_str());
  return 0;
}
