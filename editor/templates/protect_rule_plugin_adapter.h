// ProtectRulePluginAdapter: the editor's plug-in host (CProtectRulePlugin) as the host that
// template application calls (TemplatePluginHost). Template application knows only its own
// small interface, the host knows nothing of templates; this class joins them, so the
// dependency runs one way: templates on plug-ins. It owns nothing: the host lives as long
// as the rule builder, which reaches ExecPluginUI and BuildRule through it too. Why a load failed is the host's LoadError(), for the log.
#pragma once

#include <string>

#include "editor/plugins/protect_rule_plugin.h"
#include "editor/templates/template_plugin_host.h"

namespace tolvan {

class ProtectRulePluginAdapter : public TemplatePluginHost {
 public:
  explicit ProtectRulePluginAdapter(editor::CProtectRulePlugin& host) : host_(host) {}

  int Load(const CProtectRule& template_rule) override { return host_.Load(template_rule); }
  int IsLoaded() override { return host_.IsLoaded() ? 1 : 0; }
  int PreClearOldRule(const CProtectRule& old_rule, const CProtectRule& template_rule) override {
    return host_.PreClearOldRule(old_rule, template_rule);
  }
  int InitRule(const CProtectRule& rule, const CProtectRule& template_rule,
               int new_rule) override {
    return host_.InitRule(rule, template_rule, new_rule);
  }
  int ExecPluginUI(void* parent_window, const CProtectRule& rule, int new_rule) override {
    return host_.ExecPluginUI(parent_window, rule, new_rule);
  }
  int BuildRule(const CProtectRule& rule, int new_rule) override {
    return host_.BuildRule(rule, new_rule);
  }
  std::string GetLastErrorText() override { return host_.GetLastErrorText(); }
  void Unload() override { host_.Unload(); }

 private:
  editor::CProtectRulePlugin& host_;
};

}  // namespace tolvan
