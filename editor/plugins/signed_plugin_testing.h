// SignedPluginFixture: a shipped plug-in as the editor loads it in a test: the built .so
// copied into a scratch program folder's template tree, its build-made signature put into
// a template that names it, and a host over that program folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/workspace.h"
#include "editor/plugins/protect_rule_plugin.h"
#include "platform/scratch_folder_testing.h"
#include "plugins/skeleton/plugin_skeleton.h"

namespace tolvan::test_support {

class RefusingPrompt : public editor::PluginPrompt {
 public:
  bool ConfirmUnsignedPlugin(std::string_view) override {
    ++shown;
    return false;
  }
  int shown = 0;
};

class SignedPluginFixture : public ::testing::Test {
 protected:
  // `so` the built plug-in; the template names it "Plugins/<file name>".
  explicit SignedPluginFixture(std::string so) : so_(std::move(so)) {}

  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    root_ = scratch_.Path();
    folders_ = editor::PluginFolders{root_ + "/program/", root_ + "/settings/"};
    std::string name = std::filesystem::path(so_).filename().string();
    std::filesystem::create_directories(root_ + "/program/Template/Plugins");
    std::filesystem::copy_file(so_, root_ + "/program/Template/Plugins/" + name);
    std::ifstream in(so_ + ".sign", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    signature_ = text.str();
    CProtectRule tmpl = Template();
    SetRuleText(tmpl, layout::kPluginFile, name);
    SetRuleText(tmpl, layout::kPluginPath, "Plugins/" + name);
    SetRuleText(tmpl, layout::kPluginFileSign, signature_);
    host_ = std::make_unique<editor::CProtectRulePlugin>(folders_, &prompt_, nullptr);
  }

  CProtectRule Template() { return CProtectRule(template_doc_.GetAccess("ProtectRule")); }
  // Loads the plug-in into host_; the signature must verify without the warning.
  void LoadVerified() {
    ASSERT_FALSE(signature_.empty());
    ASSERT_EQ(host_->Load(Template()), 0) << host_->LoadError();
    EXPECT_EQ(prompt_.shown, 0);
  }

  // Builds through the host and with `plain` (the same plug-in's object in this process)
  // on a rule holding one template path each: the results and both lists must agree.
  void ExpectBuildLikePlain(plugin::CPluginSkeleton& plain) {
    CWorkspace doc;
    CWorkspace expected_doc;
    CProtectRule rule(doc.GetAccess("ProtectRule"));
    CProtectRule expected(expected_doc.GetAccess("ProtectRule"));
    GetRuleList(rule, layout::kProtectPathList).Add("/template/path");
    GetRuleList(expected, layout::kProtectPathList).Add("/template/path");
    int result = host_->BuildRule(rule, 1);
    EXPECT_EQ(result, plain.BuildRule(expected, 1));
    if (result != 0) return;
    for (const layout::RuleListKey& key : {layout::kProtectPathList, layout::kAcceptProgramList})
      EXPECT_EQ(GetRuleListItems(rule, key), GetRuleListItems(expected, key));
  }

  std::string so_;
  ScratchFolder scratch_{"signed_plugin"};
  std::string root_;
  std::string signature_;
  editor::PluginFolders folders_;
  CWorkspace template_doc_;
  RefusingPrompt prompt_;
  std::unique_ptr<editor::CProtectRulePlugin> host_;
};

}  // namespace tolvan::test_support
