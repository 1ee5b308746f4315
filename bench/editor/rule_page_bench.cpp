// Opening a rule page on a large setting, beside the plain parse of the same file, in one
// binary:
//
//   PlainParse: CWorkspace::LoadFile of a Setting.xml with 1,000 rules (the floor: any
//     opening reads the file).
//   LoadAndOpenPage: CSettingManager::Load of that file, then a CProtectRulePage built on
//     it (category combo box and the list's lines for every LeakGuard rule), then one paint
//     of its first screen.
//   OpenPage: the page alone on settings already loaded (what a page switch or a refill
//     after an edit costs).
//
// The rules are three quarters LeakGuard, in five categories, with four protected paths,
// three file patterns and two accept programs each. Offscreen Qt. Compare CPU times: the
// machine is shared, so wall times carry other programs' load.
#include <benchmark/benchmark.h>

#include <QListView>
#include <QPixmap>

#include <string>

#include "editor/pages/page_messages.h"
#include "editor/pages/protect_rule_page.h"
#include "editor/pages/rule_list_model.h"
#include "editor/pages/rule_page_fixture_testing.h"
#include "editor/pages/rule_template_runner.h"
#include "editor/settings/setting_manager.h"
#include "editor/templates/template_manager.h"
#include "platform/scratch_folder_testing.h"
#include "tray/testing/offscreen_app.h"

namespace tolvan::pages {
namespace {

constexpr int kRules = 1000;

struct Fixture {
  Fixture() {
    tolvan::testing::OffscreenApp();
    testing::WriteTemplateTree(program);
    templates.Load();
    CSettingManager writer(nullptr, folder);
    const char* categories[] = {"Office", "Mail", "Unused", "Startup", "Gone"};
    for (int i = 0; i < kRules; ++i) {
      std::string n = std::to_string(i);
      testing::RuleFacts rule;
      rule.name = "Rule_" + n;
      rule.rule_type = i % 4 == 3 ? "SystemGuard" : "LeakGuard";
      rule.category = categories[i % 5];
      rule.title = "[文書] ルール " + n;
      rule.info = "生成されたルール " + n + " の説明です。\r\n二行目です。";
      rule.icon_path = i % 2 ? "LeakGuard/office/word/icon.svg" : "LeakGuard/mail/none.svg";
      for (int p = 0; p < 4; ++p) rule.protect_paths.push_back("/home/*/Data" + n + "/" + std::to_string(p));
      rule.protect_files = {"*.odt", "*.ods", "*.pdf"};
      rule.accept_programs = {"/usr/bin/libreoffice", "/usr/bin/evince"};
      testing::AddRuleTo(writer, rule);
    }
    writer.GetDocument().SaveFile(folder + "Setting.xml");
  }

  test_support::ScratchFolder scratch{"rule_page_bench"};
  std::string folder = scratch.Path() + "/";
  std::string program = folder + "program/";
  CProtectRuleTemplateManager templates{program};
  testing::FakeMessages messages;
};

Fixture& Shared() {
  static Fixture* fixture = new Fixture;
  return *fixture;
}

void PlainParse(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    CWorkspace document("");
    benchmark::DoNotOptimize(document.LoadFile(f.folder + "Setting.xml"));
  }
}
BENCHMARK(PlainParse)->Unit(benchmark::kMillisecond);

void LoadAndOpenPage(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    CSettingManager settings(nullptr, f.folder);
    settings.Load();
    DirectTemplateRunner runner(settings, f.templates, nullptr);
    CProtectRulePage page(settings, RuleGuard::kLeakGuard,
                          RulePageServices{&f.templates, &runner, &f.messages, {}});
    page.resize(760, 600);
    benchmark::DoNotOptimize(page.list()->grab());
    if (page.model()->rowCount() != kRules * 3 / 4) state.SkipWithError("wrong row count");
  }
}
BENCHMARK(LoadAndOpenPage)->Unit(benchmark::kMillisecond);

void OpenPage(benchmark::State& state) {
  Fixture& f = Shared();
  CSettingManager settings(nullptr, f.folder);
  settings.Load();
  DirectTemplateRunner runner(settings, f.templates, nullptr);
  for (auto _ : state) {
    CProtectRulePage page(settings, RuleGuard::kLeakGuard,
                          RulePageServices{&f.templates, &runner, &f.messages, {}});
    benchmark::DoNotOptimize(page.model()->rowCount());
  }
}
BENCHMARK(OpenPage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvan::pages

BENCHMARK_MAIN();
