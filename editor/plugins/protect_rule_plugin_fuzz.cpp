// The plug-in host against a plug-in whose every answer (result codes, strings of any
// length and content, null strings, error texts) comes from the fuzzer. Each input loads
// the plug-in afresh, runs every step and unloads it: no crash, no leak.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/workspace.h"
#include "editor/plugins/protect_rule_plugin.h"
#include "editor/plugins/testplugin/fuzz_feed.h"
#include "platform/scratch_folder_testing.h"

namespace {

namespace fs = std::filesystem;

class YesPrompt : public tolvan::editor::PluginPrompt {
 public:
  bool ConfirmUnsignedPlugin(std::string_view) override { return true; }
};

// A program folder of our own whose template tree holds the fuzzing plug-in.
const tolvan::editor::PluginFolders& Folders() {
  static const tolvan::test_support::ScratchFolder scratch("plugin_fuzz");
  static const tolvan::editor::PluginFolders folders = [] {
    const std::string& root = scratch.Path();
    if (root.empty()) std::abort();
    fs::create_directories(root + "/Template/Plugins");
    fs::copy_file(TOLVAN_FUZZ_PLUGIN, root + "/Template/Plugins/Fuzz.so");
    return tolvan::editor::PluginFolders{root + "/", root + "/data/"};
  }();
  return folders;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvan;
  TolvanFuzzFeedSet(data, size);
  YesPrompt prompt;
  editor::CProtectRulePlugin host(Folders(), &prompt, nullptr);
  CWorkspace template_doc;
  CProtectRule tmpl(template_doc.GetAccess("ProtectRule"));
  SetRuleText(tmpl, layout::kPluginPath, "Plugins/Fuzz.so");
  CWorkspace rule_doc;
  CProtectRule rule(rule_doc.GetAccess("ProtectRule"));
  SetRuleText(rule, layout::kTitle, "rule");
  if (host.Load(tmpl) != 0) return 0;
  host.PreClearOldRule(rule, tmpl);
  host.InitRule(rule, tmpl, 1);
  host.ExecPluginUI(nullptr, rule, 1);
  host.BuildRule(rule, 0);
  host.GetLastErrorText();
  host.Unload();
  return 0;
}
