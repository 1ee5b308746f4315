// The editor's start-up and editing costs, each beside a plain baseline in the same binary:
//
//   Scan/tree:0 (shipped), Scan/tree:1 (generated): CProtectRuleTemplateManager::Load over the
//   shipped tree
//     and over a generated tree of 1,000 templates (20 categories of 50): listing, loading,
//     merging with the catalogue keys and sorting.
//   LoadFiles/tree:0, LoadFiles/tree:1: only loading the same Category.xml and
//     Template.xml files into documents, the floor any scan pays.
//   Transaction: BeginTransaction + CommitTransaction on a setting of 1,000 rules (one
//     snapshot of the whole Setting node, then its release).
//   PlainCopy: CopyFrom of the same Setting node into a fresh document.
//
// The generated tree lives in the temporary folder (TMPDIR=/dev/shm keeps the disk out of
// the figures). Compare CPU times: the machine is shared, so wall times carry other
// programs' load.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/protect_rule.h"
#include "common/setting_layout.h"
#include "common/workspace.h"
#include "common/workspace_file_load.h"
#include "common/workspace_list_access.h"
#include "editor/settings/setting_manager.h"
#include "editor/templates/template_fixture_testing.h"
#include "editor/templates/template_folders.h"
#include "editor/templates/template_manager.h"
#include "platform/scratch_folder_testing.h"

namespace tolvan {
namespace {

constexpr int kCategories = 20;
constexpr int kTemplatesPerCategory = 50;
constexpr int kRules = 1000;

testing::KeyList TemplateKeys(int c, int t) {
  std::string n = std::to_string(c) + "_" + std::to_string(t);
  testing::KeyList keys{
      {"Name", "Template_" + n},
      {"EditInfo::Description::Title", "テンプレート " + n},
      {"EditInfo::Description::Info", "生成されたテンプレート " + n + " の説明です。"},
      {"EditInfo::Description::IconFile", "icon.svg"},
      {"EditInfo::EditOption::ViewRank", std::to_string(t % 7)},
      {"ProtectInfo::EventType", "FileAccess"},
      {"ProtectInfo::AccessType::ReadAccess", "1"},
  };
  for (int p = 0; p < 4; ++p) {
    keys.emplace_back("ProtectInfo::ProtectPathList::ProtectPathList_000" + std::to_string(p),
                      "/home/*/Data" + n + "/" + std::to_string(p) + "/*");
    keys.emplace_back("ProtectInfo::AcceptProgramList::AcceptProgramList_000" + std::to_string(p),
                      "/usr/bin/program" + std::to_string(p));
  }
  return keys;
}

// A generated tree of 1,000 templates in a scratch folder, made once and removed at exit.
class GeneratedTree {
 public:
  GeneratedTree() : scratch_("tolvan-editor-bench") {
    if (scratch_.Path().empty()) return;
    folder_ = scratch_.Path() + "/";
    for (int c = 0; c < kCategories; ++c) {
      std::string category = folder_ + "Template/" + (c % 2 ? "SystemGuard/" : "LeakGuard/") +
                             "category" + std::to_string(c) + "/";
      testing::WriteTemplateDocument(category + "Category.xml", "Category",
                                     {{"Name", "Category" + std::to_string(c)},
                                      {"Title", "分類 " + std::to_string(c)},
                                      {"ViewRank", std::to_string(c % 4)}});
      for (int t = 0; t < kTemplatesPerCategory; ++t) {
        testing::WriteTemplateDocument(category + "t" + std::to_string(t) + "/Template.xml",
                                       "Template", TemplateKeys(c, t));
      }
    }
  }
  const std::string& folder() const { return folder_; }

 private:
  test_support::ScratchFolder scratch_;
  std::string folder_;
};

const std::string& ProgramFolder(int which) {
  static GeneratedTree generated;
  static const std::string shipped = TOLVAN_SHIPPED_TEMPLATES;
  return which == 0 ? shipped : generated.folder();
}

void BM_Scan(benchmark::State& state) {
  const std::string& folder = ProgramFolder(static_cast<int>(state.range(0)));
  int templates = 0;
  for (auto _ : state) {
    CProtectRuleTemplateManager manager(folder);
    manager.Load();
    templates = 0;
    for (int c = 0; c < manager.GetCategoryList().GetChildCount(); ++c) {
      templates += manager.GetTemplateList(c).GetChildCount();
    }
    benchmark::DoNotOptimize(templates);
  }
  state.counters["templates"] = templates;
}

void BM_LoadFiles(benchmark::State& state) {
  const std::string root = ProgramFolder(static_cast<int>(state.range(0))) + "Template/";
  std::vector<std::string> files;
  for (const char* type : {"LeakGuard/", "SystemGuard/"}) {
    for (const std::string& category : ListSubfolders(root + type)) {
      std::string folder = root + type + category + "/";
      files.push_back(folder + "Category.xml");
      for (const std::string& t : ListSubfolders(folder))
        files.push_back(folder + t + "/Template.xml");
    }
  }
  for (auto _ : state) {
    for (const std::string& file : files) {
      CWorkspace document("");
      benchmark::DoNotOptimize(LoadWorkspaceFile(document, file).failure);
    }
  }
  state.counters["files"] = static_cast<double>(files.size());
}

void FillSetting(CSettingManager& manager) {
  std::vector<std::string> keys;
  for (int i = 0; i < kRules; ++i) {
    testing::KeyList rule = TemplateKeys(i / 50, i % 50);
    CWorkspaceAccess item =
        manager.GetSetting().GetChild("ProtectRule").GetChild(FormatItemName("ProtectRule", i));
    for (const auto& [key, value] : rule) item.SetString(key, value);
  }
}

void BM_Transaction(benchmark::State& state) {
  CSettingManager manager(nullptr, "/nonexistent/");
  FillSetting(manager);
  for (auto _ : state) {
    int number = manager.BeginTransaction();
    manager.CommitTransaction(number);
  }
}

void BM_PlainCopy(benchmark::State& state) {
  CSettingManager manager(nullptr, "/nonexistent/");
  FillSetting(manager);
  for (auto _ : state) {
    CWorkspace copy("");
    copy.GetAccess(layout::kSettingNode).CopyFrom(manager.GetSetting());
    benchmark::DoNotOptimize(copy);
  }
}

BENCHMARK(BM_Scan)->Arg(0)->Arg(1)->ArgName("tree")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFiles)->Arg(0)->Arg(1)->ArgName("tree")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transaction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvan

BENCHMARK_MAIN();
