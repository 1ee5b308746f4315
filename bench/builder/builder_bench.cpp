// The rule builder's slow parts, each beside a plain baseline in the same binary:
//
//   FolderScan: CFolderExtensionFind over a generated tree of 100,000 files (1,110 folders,
//     40 extensions in mixed case, a few links), the extension set built as it goes.
//   BareNftw: nftw(FTW_PHYS) over the same tree, counting files: the floor of any walk.
//   BareFilesystem: std::filesystem::recursive_directory_iterator over it, counting files.
//   ProgramSearchCold: a fresh DesktopAssociations of this machine (system entries, MIME
//     database, mimeapps.list) and the programs of 50 extensions, as one build pays it.
//   ProgramSearchWarm: the 50 extensions again on a loaded database (the per-extension cost).
//   ReadDesktopFiles: only reading this machine's .desktop files and globs2 into memory,
//     the floor of the cold search.
//
// The tree lives in the temporary folder (TMPDIR=/dev/shm keeps the disk out of the
// figures). Compare CPU times: the machine is shared, so wall times carry others' load.
#include <benchmark/benchmark.h>
#include <ftw.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/sync_event.h"
#include "editor/builder/build_progress.h"
#include "editor/builder/folder_extension_find.h"
#include "platform/bounded_file_read.h"
#include "platform/desktop_associations.h"
#include "platform/scratch_folder_testing.h"

namespace tolvan::builder {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 100000;

// "a7" and the like (appended, not "a" + text: GCC 12 warns falsely on that form).
std::string Name(const char* prefix, int number) {
  std::string name = prefix;
  name += std::to_string(number);
  return name;
}

const std::string& Tree() {
  static test_support::ScratchFolder* scratch = [] {
    auto* folder = new test_support::ScratchFolder("tolvan_builder_bench");
    const char* extensions[] = {"doc", "DOC", "txt", "pdf", "xlsx", "png", "JPG", "c", "h",
                                "cpp", "md", "html", "css", "js", "json", "xml", "csv", "tar",
                                "gz", "zip", "odt", "ods", "odp", "ppt", "svg", "gif", "bmp",
                                "tiff", "mp3", "ogg", "wav", "mp4", "mkv", "iso", "py", "sh",
                                "rs", "go", "java", "Kt"};
    int file = 0;
    for (int a = 0; a < 10; ++a) {
      for (int b = 0; b < 10; ++b) {
        for (int c = 0; c < 10; ++c) {
          fs::path dir = fs::path(folder->Path()) / Name("a", a) / Name("b", b) / Name("c", c);
          fs::create_directories(dir);
          for (int k = 0; k < kFiles / 1000; ++k, ++file) {
            std::ofstream(dir / (Name("file", file) + "." + extensions[file % 40]));
          }
        }
      }
      fs::create_directory_symlink(folder->Path(), fs::path(folder->Path()) / Name("a", a) / "loop");
    }
    return folder;
  }();
  return scratch->Path();
}

void FolderScan(benchmark::State& state) {
  const std::string& root = Tree();
  SilentProgress progress;
  CSyncEvent cancel(true, false);
  size_t extensions = 0;
  for (auto _ : state) {
    CFolderExtensionFind find(progress, cancel);
    find.Scan(root + "/*");
    extensions = find.Extensions().size();
    benchmark::DoNotOptimize(extensions);
  }
  state.counters["extensions"] = static_cast<double>(extensions);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(FolderScan)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

size_t nftw_files = 0;
int CountFile(const char*, const struct stat*, int type, struct FTW*) {
  if (type == FTW_F) ++nftw_files;
  return 0;
}

void BareNftw(benchmark::State& state) {
  const std::string& root = Tree();
  for (auto _ : state) {
    nftw_files = 0;
    nftw(root.c_str(), CountFile, 64, FTW_PHYS);
    benchmark::DoNotOptimize(nftw_files);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BareNftw)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BareFilesystem(benchmark::State& state) {
  const std::string& root = Tree();
  for (auto _ : state) {
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) ++files;
    }
    benchmark::DoNotOptimize(files);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BareFilesystem)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

const std::vector<std::string>& FiftyExtensions() {
  static const std::vector<std::string> extensions = {
      "txt", "TXT", "c",   "h",    "cpp",  "md",   "html", "css",  "js",   "json",
      "xml", "csv", "png", "JPG",  "jpeg", "gif",  "bmp",  "tiff", "svg",  "webp",
      "pdf", "doc", "odt", "ods",  "odp",  "xlsx", "pptx", "rtf",  "tar",  "gz",
      "zip", "mp3", "ogg", "wav",  "mp4",  "mkv",  "iso",  "py",   "sh",   "rs",
      "go",  "java", "log", "conf", "ini", "desktop", "ico", "tga", "xpm", "unknownext"};
  return extensions;
}

void ProgramSearchCold(benchmark::State& state) {
  size_t found = 0;
  for (auto _ : state) {
    platform::DesktopAssociations associations(platform::DesktopRoots::FromEnvironment(nullptr));
    found = 0;
    for (const std::string& extension : FiftyExtensions()) {
      found += associations.ProgramsForExtension(extension).size();
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["programs"] = static_cast<double>(found);
}
BENCHMARK(ProgramSearchCold)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void ProgramSearchWarm(benchmark::State& state) {
  platform::DesktopAssociations associations(platform::DesktopRoots::FromEnvironment(nullptr));
  associations.Load();
  for (auto _ : state) {
    size_t found = 0;
    for (const std::string& extension : FiftyExtensions()) {
      found += associations.ProgramsForExtension(extension).size();
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(ProgramSearchWarm)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void ReadDesktopFiles(benchmark::State& state) {
  platform::DesktopRoots roots = platform::DesktopRoots::FromEnvironment(nullptr);
  for (auto _ : state) {
    size_t bytes = 0;
    for (const std::string& dir : roots.data_dirs) {
      if (auto text = platform::ReadBoundedFile(dir + "/mime/globs2", 8 << 20, true)) {
        bytes += text->size();
      }
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(dir + "/applications", error)) {
        if (entry.path().extension() != ".desktop") continue;
        if (auto text = platform::ReadBoundedFile(entry.path().string(), 1 << 20, true)) {
          bytes += text->size();
        }
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(ReadDesktopFiles)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace tolvan::builder

BENCHMARK_MAIN();
