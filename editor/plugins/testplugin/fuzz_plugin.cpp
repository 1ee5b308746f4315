// A rule plug-in that answers with the fuzzer's bytes (fuzz_feed.h): each entry point takes
// a result code and, on success, a string of random length and content (odd byte lengths,
// lone surrogates, no XML at all). It keeps the boundary's ownership rules, as any plug-in
// must: the host cannot defend against a plug-in that frees its strings twice.
#include <cstdint>

#include "editor/plugins/testplugin/fuzz_feed.h"
#include "plugins/skeleton/bstr/bstr.h"

namespace {

uint32_t TakeU32() {
  uint8_t bytes[4];
  TolvanFuzzFeedTake(bytes, 4);
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

int TakeResult() {
  uint8_t pick = 0;
  TolvanFuzzFeedTake(&pick, 1);
  switch (pick % 6) {
    case 0:
    case 1:
      return 0;
    case 2:
      return -100;
    case 3:
      return -1000;
    case 4:
      return -1;
    default:
      return static_cast<int>(TakeU32());
  }
}

BSTR TakeString() {
  uint8_t kind = 0;
  TolvanFuzzFeedTake(&kind, 1);
  if (kind % 8 == 0) return nullptr;
  uint32_t length = TakeU32() % 4096;
  BSTR text = SysAllocStringByteLen(nullptr, length);
  if (text != nullptr) TolvanFuzzFeedTake(reinterpret_cast<uint8_t*>(text), length);
  return text;
}

int Step(BSTR* in_out) {
  SysFreeString(*in_out);
  *in_out = nullptr;
  int result = TakeResult();
  if (result == 0) *in_out = TakeString();
  return result;
}

}  // namespace

#define API extern "C" __attribute__((visibility("default")))

API int InitPlugin(BSTR) { return TakeResult() == 0 ? 0 : -1; }
API void ClosePlugin() {}
API int PreClearOldRule(BSTR* rule, BSTR) { return Step(rule); }
API int InitRule(BSTR* rule, BSTR, int) { return Step(rule); }
API int ExecPluginUI(void*, BSTR* rule, int) { return Step(rule); }
API int BuildRule(BSTR* rule, int) { return Step(rule); }
API BSTR GetLastErrorInfo() { return TakeString(); }
