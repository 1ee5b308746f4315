#include "plugins/skeleton/plugin_skeleton.h"

#include <memory>
#include <new>

#include "common/workspace.h"
#include "plugins/skeleton/bstr_text.h"

namespace tolvan::plugin {

namespace {

// The module's one plug-in object. The editor calls the entry points one at a time, so no
// lock guards it.
CPluginSkeleton* g_plugin = nullptr;

// A document of the default type loaded from a boundary string. A text that does not parse
// leaves the document empty or partly filled; that is not reported.
void LoadDocument(CWorkspace& document, BSTR text) {
  document.LoadText(BstrToUtf8(text));
}

// Takes over the in-and-out string: it is freed when the holder goes, whatever the result.
BstrPtr TakeOver(BSTR* in_out) {
  if (in_out == nullptr) return BstrPtr();
  BstrPtr held(*in_out);
  *in_out = nullptr;
  return held;
}

// Stores document A's text as the new in-and-out string. A string that cannot be made
// (memory) fails the step rather than hand the caller a null.
int StoreResult(CWorkspace& document, BSTR* in_out) {
  BSTR text = NewBstr(document.SaveText());
  if (text == nullptr) return kResultFailure;
  *in_out = text;
  return kResultSuccess;
}

CProtectRule RuleOf(CWorkspace& document) {
  return CProtectRule(document.GetAccess(kProtectRuleNode));
}

// The pattern every rule step shares: take over the in-and-out string, load it (and the
// template, when there is one), run the step, hand back the document on success.
template <typename Step>
int RunRuleStep(BSTR* in_out, BSTR template_text, bool with_template, Step step) {
  BstrPtr taken = TakeOver(in_out);
  if (g_plugin == nullptr || in_out == nullptr) return kResultFailure;
  CWorkspace rule_document;
  LoadDocument(rule_document, taken.get());
  taken.reset();
  CWorkspace template_document;
  if (with_template) LoadDocument(template_document, template_text);
  int result = step(RuleOf(rule_document), RuleOf(template_document));
  if (result != kResultSuccess) return result;
  return StoreResult(rule_document, in_out);
}

// No exception may cross the C boundary: a step that throws has failed.
template <typename Body>
int Guarded(Body body) {
  try {
    return body();
  } catch (...) {
    return kResultFailure;
  }
}

}  // namespace

int CPluginSkeleton::PreClearOldRule(const CProtectRule&, const CProtectRule&) {
  return kResultNotImplemented;
}
int CPluginSkeleton::InitRule(const CProtectRule&, const CProtectRule&, int) {
  return kResultNotImplemented;
}
int CPluginSkeleton::ExecPluginUI(void*, const CProtectRule&, int) {
  return kResultNotImplemented;
}
int CPluginSkeleton::BuildRule(const CProtectRule&, int) { return kResultNotImplemented; }
std::string CPluginSkeleton::GetLastErrorInfo() { return {}; }

int RunInitPlugin(BSTR environment, PluginFactory factory) {
  if (g_plugin != nullptr) return kResultFailure;
  CWorkspace document;
  if (Guarded([&] { LoadDocument(document, environment); return 0; }) != 0) {
    return kResultFailure;
  }
  CPluginSkeleton* object = nullptr;
  try {
    object = factory != nullptr ? factory() : nullptr;
  } catch (...) {
    object = nullptr;
  }
  if (object == nullptr) return kResultFailure;
  // The object stays even when Init fails: a later InitPlugin answers -1 until ClosePlugin.
  g_plugin = object;
  return Guarded([&] { return object->Init(document.GetAccess(kEnvironmentNode)); });
}

void RunClosePlugin() {
  if (g_plugin == nullptr) return;
  std::unique_ptr<CPluginSkeleton> object(g_plugin);
  g_plugin = nullptr;
  Guarded([&] { object->Close(); return 0; });
}

int RunPreClearOldRule(BSTR* old_rule, BSTR template_rule) {
  return Guarded([&] { return RunRuleStep(old_rule, template_rule, true,
                     [](const CProtectRule& a, const CProtectRule& b) {
                       return g_plugin->PreClearOldRule(a, b);
                     }); });
}

int RunInitRule(BSTR* rule, BSTR template_rule, int new_rule) {
  return Guarded([&] { return RunRuleStep(rule, template_rule, true,
                     [new_rule](const CProtectRule& a, const CProtectRule& b) {
                       return g_plugin->InitRule(a, b, new_rule);
                     }); });
}

int RunExecPluginUI(void* parent_window, BSTR* rule, int new_rule) {
  return Guarded([&] { return RunRuleStep(rule, nullptr, false,
                     [parent_window, new_rule](const CProtectRule& a, const CProtectRule&) {
                       return g_plugin->ExecPluginUI(parent_window, a, new_rule);
                     }); });
}

int RunBuildRule(BSTR* rule, int new_rule) {
  return Guarded([&] { return RunRuleStep(rule, nullptr, false,
                     [new_rule](const CProtectRule& a, const CProtectRule&) {
                       return g_plugin->BuildRule(a, new_rule);
                     }); });
}

BSTR RunGetLastErrorInfo() {
  std::string text;
  Guarded([&] {
    if (g_plugin != nullptr) text = g_plugin->GetLastErrorInfo();
    return 0;
  });
  BSTR result = nullptr;
  Guarded([&] { result = NewBstr(text); return 0; });
  // Never null: when even the text cannot be made, an empty string (or, with no memory
  // at all, the null that the caller reads as empty).
  if (result == nullptr) result = SysAllocStringLen(nullptr, 0);
  return result;
}

CPluginSkeleton* CurrentPluginObject() { return g_plugin; }

}  // namespace tolvan::plugin
