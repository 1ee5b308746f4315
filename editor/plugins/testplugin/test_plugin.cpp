// A rule plug-in for the host's tests. TOLVAN_TEST_PLUGIN_SCRIPT says what each entry
// point answers, as comma-separated "Entry=result[:mode]" items; an entry not named answers
// 0 with mode "mark". Modes of a successful rule step: "mark" (the rule's Title gets
// "/<Entry>" appended), "null" (no string handed back), "huge" (a string longer than the
// host reads), "badutf16" (lone surrogates in the Title), "unparsable" (not XML).
// "GetLastErrorInfo=mode" with mode null, empty, text, huge or badutf16.
// Every call is appended to the file TOLVAN_TEST_PLUGIN_LOG as one line.
//
// Built three times: all seven entry points (Full), only InitPlugin and ClosePlugin
// (Minimal), everything but ClosePlugin (NoClose).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/utf16.h"
#include "common/workspace.h"
#include "plugins/skeleton/bstr_text.h"
#include "plugins/skeleton/plugin_abi.h"

using namespace tolvan;
using tolvan::plugin::BstrToUtf8;
using tolvan::plugin::NewBstr;

namespace {

struct Answer {
  int result = 0;
  std::string mode = "mark";
};

Answer AnswerOf(const std::string& entry) {
  Answer answer;
  const char* script = std::getenv("TOLVAN_TEST_PLUGIN_SCRIPT");
  std::string text = script != nullptr ? script : "";
  size_t at = text.find(entry + "=");
  while (at != std::string::npos && at != 0 && text[at - 1] != ',') {
    at = text.find(entry + "=", at + 1);
  }
  if (at == std::string::npos) return answer;
  std::string item = text.substr(at + entry.size() + 1);
  item = item.substr(0, item.find(','));
  size_t colon = item.find(':');
  if (entry == "GetLastErrorInfo") {
    answer.mode = item;
    return answer;
  }
  answer.result = std::atoi(item.substr(0, colon).c_str());
  if (colon != std::string::npos) answer.mode = item.substr(colon + 1);
  return answer;
}

void Log(const std::string& line) {
  const char* path = std::getenv("TOLVAN_TEST_PLUGIN_LOG");
  if (path == nullptr) return;
  FILE* file = std::fopen(path, "a");
  if (file == nullptr) return;
  std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
}

#ifndef TEST_PLUGIN_Minimal
std::string TitleOf(BSTR text) {
  CWorkspace document;
  document.LoadText(BstrToUtf8(text));
  return document.GetAccess("ProtectRule::EditInfo::Description").GetString("Title");
}

BSTR Huge() {
  BSTR text = SysAllocStringLen(nullptr, (32u << 20) + 1);
  if (text != nullptr) {
    for (uint32_t i = 0; i < SysStringLen(text); ++i) text[i] = u'x';
  }
  return text;
}

// One rule step: log, free the handed-over string, answer as scripted.
int Step(const char* entry, BSTR* rule, BSTR template_rule, int new_rule) {
  Answer answer = AnswerOf(entry);
  std::string title = TitleOf(*rule);
  Log(std::string(entry) + " new=" + std::to_string(new_rule) + " title=" + title +
      (template_rule != nullptr ? " template=" + TitleOf(template_rule) : ""));
  CWorkspace document;
  document.LoadText(BstrToUtf8(*rule));
  SysFreeString(*rule);
  *rule = nullptr;
  if (answer.result != 0) return answer.result;
  if (answer.mode == "null") return 0;
  if (answer.mode == "huge") {
    *rule = Huge();
    return 0;
  }
  if (answer.mode == "unparsable") {
    *rule = NewBstr("<CWorkspaceClass Name=\"CWorkspace\"><Subnode");
    return 0;
  }
  CWorkspaceAccess description = document.GetAccess("ProtectRule::EditInfo::Description");
  description.SetString("Title", title + "/" + entry);
  std::u16string wide = ToUtf16(document.SaveText());
  if (answer.mode == "badutf16") {
    // A lone high surrogate and a lone low one in front of the step's mark in the Title.
    size_t at = wide.find(ToUtf16(std::string("/") + entry));
    if (at != std::u16string::npos) {
      wide.insert(at, {static_cast<char16_t>(0xD801), static_cast<char16_t>(0xDC41)});
      wide.insert(at + 1, 1, u'x');
    }
  }
  *rule = SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
  return 0;
}
#endif

}  // namespace

#define API extern "C" __attribute__((visibility("default")))

API int InitPlugin(BSTR environment) {
  CWorkspace document;
  document.LoadText(BstrToUtf8(environment));
  CWorkspaceAccess env = document.GetAccess("Environment");
  Log("InitPlugin setting=" + env.GetString("SettingRootPath") +
      " program=" + env.GetString("ApplicationRootPath"));
  return AnswerOf("InitPlugin").result;
}

#ifndef TEST_PLUGIN_NoClose
API void ClosePlugin() { Log("ClosePlugin"); }
#endif

#ifndef TEST_PLUGIN_Minimal
API int PreClearOldRule(BSTR* old_rule, BSTR template_rule) {
  return Step("PreClearOldRule", old_rule, template_rule, -1);
}
API int InitRule(BSTR* rule, BSTR template_rule, int new_rule) {
  return Step("InitRule", rule, template_rule, new_rule);
}
API int ExecPluginUI(void* parent, BSTR* rule, int new_rule) {
  Log(std::string("parent=") + (parent != nullptr ? "set" : "null"));
  return Step("ExecPluginUI", rule, nullptr, new_rule);
}
API int BuildRule(BSTR* rule, int new_rule) { return Step("BuildRule", rule, nullptr, new_rule); }
API BSTR GetLastErrorInfo() {
  std::string mode = AnswerOf("GetLastErrorInfo").mode;
  Log("GetLastErrorInfo");
  if (mode == "null") return nullptr;
  if (mode == "empty") return SysAllocStringLen(nullptr, 0);
  if (mode == "huge") return Huge();
  if (mode == "badutf16") {
    const char16_t bad[] = {u'E', 0xDC01, u'r', 0xD800};
    return SysAllocStringLen(bad, 4);
  }
  return NewBstr("テストプラグインのエラー");
}
#endif
