// Load and save of a generated setting document with 1,000 protection rules, beside
// pugixml parsing and saving the same document in the same binary.
//
//   Text/*: the document in memory: parse into a tree, then write the tree back to text.
//   File/*: the same through a file: ours reads, parses, writes a temporary file, fsyncs,
//           renames and fsyncs the folder; pugixml's save_file does none of the syncing.
//           The file lives on /dev/shm when there is one, so the disk's own latency does not
//           swamp the comparison.
// Compare CPU times: the machine is shared, so wall times carry other programs' load.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <malloc.h>
#include <string>
#include <unistd.h>

#include "common/workspace.h"
#include "common/workspace_list_access.h"
#include "common/workspace_string_list.h"
#include "platform/atomic_file.h"

namespace tolvan {
namespace {

// Each rule adds a few dozen elements and lists, so 1,000 of them make a document large enough
// that per-call overhead does not dominate either side.
constexpr int kRules = 1000;

// Fills one ProtectRule item at index `i`. The values vary with i (rule type every third, options
// alternating, event type every tenth), and the strings carry Japanese text, '<' and '&', so the
// escaping and UTF-8 paths of both writers run on every rule.
void AddRule(const CWorkspaceAccess& rule, int i) {
  const std::string n = std::to_string(i);
  rule.SetString("Name", "LeakGuard_Documents_" + n);
  CWorkspaceAccess edit = rule.GetChild("EditInfo");
  edit.SetString("RuleType", i % 3 == 0 ? "SystemGuard" : "LeakGuard");
  edit.SetString("Category", "文書");
  CWorkspaceAccess description = edit.GetChild("Description");
  description.SetString("Title", "文書フォルダの保護 " + n);
  description.SetString("Info", "Protects the documents of folder " + n +
                                    " from programs that are not <accepted> & known.");
  description.SetString("TemplateName", "FolderProtect");
  description.SetString("IconPath", "LeakGuard/Folder/icon.svg");
  CWorkspaceAccess option = edit.GetChild("EditOption");
  const char* edit_options[] = {"ViewRank", "CategoryViewRank", "MultiItem",
                                "ExpandProtectPathList", "ExpandAcceptProgramList",
                                "ExpandExclusionList", "AutoAcceptProgramSetupByProtectPath",
                                "AutoAcceptProgramSetupByProtectExtension"};
  for (const char* key : edit_options) option.SetInt(key, i % 2);
  CWorkspaceAccess plugin = edit.GetChild("Plugin");
  plugin.SetString("PluginFile", "Haldor.so");
  // A fixed 172-character value, so each rule holds one long attribute-sized string besides the
  // short ones.
  plugin.SetString("PluginFileSign", std::string(172, 'Q'));
  plugin.SetString("PluginPath", "/home/user" + n + "/Documents/");

  CWorkspaceAccess protect = rule.GetChild("ProtectInfo");
  protect.SetString("EventType", i % 10 == 0 ? "RegistryAccess" : "FileAccess");
  CWorkspaceStringList paths(protect, "ProtectPathList");
  for (int p = 0; p < 3; ++p) paths.Add("/home/*/Documents/Project" + std::to_string(p) + "/" + n + "/");
  CWorkspaceStringList files(protect, "ProtectFileList");
  files.Add("*.docx");
  files.Add("*.xlsx");
  CWorkspaceStringList(protect, "ExclusionPathList").Add("/home/*/Documents/tmp/");
  CWorkspaceStringList(protect, "ExclusionFileList").Add("~$*");
  CWorkspaceStringList accepted(protect, "AcceptProgramList");
  const char* programs[] = {"/usr/bin/libreoffice", "/usr/lib/libreoffice/program/soffice.bin",
                            "/usr/bin/evince", "/usr/bin/nautilus", "/usr/bin/gedit"};
  // The two integer arguments are passed the same for every program, so the accepted list has one
  // shape across all rules.
  for (const char* program : programs) accepted.Add(program, 1, 1);
  CWorkspaceAccess access = protect.GetChild("AccessType");
  access.SetInt("ReadAccess", 1);
  access.SetInt("WriteAccess", 0);
  access.SetInt("ExecuteAccess", 0);
  CWorkspaceAccess protect_option = protect.GetChild("ProtectOption");
  protect_option.SetInt("BootTimeProtect", 0);
  protect_option.SetInt("UnloadProtect", 0);
  protect_option.SetInt("RuntimeRuleUpdate", 1);
  protect_option.SetString("ExistenceCheck", "NoCheck");
  CWorkspaceAccess program_option = protect.GetChild("ProgramOption");
  for (const char* key : {"AcceptIfNoUI", "AcceptExclusionProgram", "AcceptService", "AcceptExplorer"}) {
    program_option.SetInt(key, 1);
  }
  CWorkspaceAccess file_option = protect.GetChild("FileOption");
  for (const char* key : {"AcceptDirectory", "AcceptDesktopFile", "AcceptManifestFile", "AcceptShortcutFile"}) {
    file_option.SetInt(key, 1);
  }
  protect.GetChild("RegistryOption").SetInt("SwapWritingProgramPathToCallerProcessPath", 0);
}

const std::string& SettingText() {
  // The static lambda builds the document once, on the first call, and every benchmark reuses the
  // same text; each benchmark calls this before its timed loop, so building is never measured.
  static const std::string text = [] {
    CWorkspace ws;
    CWorkspaceAccess setting = ws.GetAccess("Setting");
    setting.SetString("LastUpdate", "2026/12/12 10:00:00");
    CWorkspaceListAccess rules(setting, "ProtectRule");
    for (int i = 0; i < kRules; ++i) AddRule(rules.AddItem(), i);
    CWorkspaceStringList block(setting, "BlockProgramList");
    CWorkspaceStringList exclusion(setting, "ExclusionProgramList");
    for (int i = 0; i < 20; ++i) {
      block.Add("/usr/local/bin/uploader" + std::to_string(i));
      exclusion.Add("/opt/backup/bin/agent" + std::to_string(i));
    }
    setting.GetChild("GlobalOption").SetInt("UnloadProtect", 0);
    // The text is saved by our own writer, so pugixml parses what our loader also parses.
    return ws.SaveText();
  }();
  return text;
}

std::string ScratchFolder() {
  static const std::string folder = [] {
    // /dev/shm is used when it is writable, /tmp otherwise.
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/tolvan-xml-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX in place inside `pattern`; without a folder no File benchmark
    // can run, so the process stops here.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return folder;
}

// The setting document as a file in the scratch folder, written once.
std::string SettingFile(benchmark::State& state) {
  // Written once per process; an empty path records that the write failed, and the check below
  // repeats that verdict for each benchmark that asks.
  static const std::string path = [] {
    std::string error;
    std::string file = ScratchFolder() + "/Setting.xml";
    return platform::WriteFileAtomically(file, SettingText(), &error) == 0 ? file : std::string();
  }();
  if (path.empty()) state.SkipWithError("cannot write the setting file");
  state.counters["bytes"] = static_cast<double>(SettingText().size());
  return path;
}

// pugixml hands its output to write() in pieces; collecting them into one std::string gives
// pugixml the same end product as our SaveText.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

void BM_Text_Tolvan_LoadSave(benchmark::State& state) {
  const std::string& text = SettingText();
  for (auto _ : state) {
    // A fresh workspace each iteration, so parsing into an empty tree and building it are both
    // inside the timing.
    CWorkspace ws;
    if (ws.LoadText(text) != 0) state.SkipWithError("load failed");
    std::string saved = ws.SaveText();
    benchmark::DoNotOptimize(saved.data());
  }
  // Both Text benchmarks count the input size once per iteration, so their bytes-per-second
  // figures compare directly: 200 iterations of the text count as 200 times its size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_Text_Pugixml_LoadSave(benchmark::State& state) {
  const std::string& text = SettingText();
  for (auto _ : state) {
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size())) state.SkipWithError("load failed");
    StringWriter writer;
    // Reserving the input size up front keeps string regrowth out of pugixml's time.
    writer.out.reserve(text.size());
    // Tab indentation and UTF-8, the same formatting choices the pugixml File benchmark passes to
    // save_file.
    doc.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
    benchmark::DoNotOptimize(writer.out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_File_Tolvan_LoadSave(benchmark::State& state) {
  const std::string in = SettingFile(state);
  // Each library writes its own output name, so the two File benchmarks never replace each other's
  // file and the shared input is only read.
  const std::string out = ScratchFolder() + "/Setting.out.xml";
  for (auto _ : state) {
    CWorkspace ws;
    if (ws.LoadFile(in) != 0) state.SkipWithError("load failed");
    if (ws.SaveFile(out) != 0) state.SkipWithError("save failed");
  }
}

void BM_File_Pugixml_LoadSave(benchmark::State& state) {
  const std::string in = SettingFile(state);
  const std::string out = ScratchFolder() + "/Setting.pugi.xml";
  for (auto _ : state) {
    pugi::xml_document doc;
    if (!doc.load_file(in.c_str())) state.SkipWithError("load failed");
    if (!doc.save_file(out.c_str(), "\t")) state.SkipWithError("save failed");
  }
}

BENCHMARK(BM_Text_Tolvan_LoadSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_Pugixml_LoadSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_File_Tolvan_LoadSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_File_Pugixml_LoadSave)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvan

int main(int argc, char** argv) {
  // Keep freed memory in the process: otherwise each iteration's multi-megabyte buffers go
  // back to the system and come back as fresh page faults, which then dominate both sides.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Removes the scratch folder with the input and both outputs. The path comes from mkdtemp under
  // /dev/shm or /tmp and is single-quoted for the shell.
  std::system(("rm -rf '" + tolvan::ScratchFolder() + "'").c_str());
  return 0;
}
