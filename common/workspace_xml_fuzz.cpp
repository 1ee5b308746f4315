// Fuzz target for the XML reader: any input either loads or fails with a parser error;
// a document that loads and can be written must load again from its own text and give
// the same text back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/workspace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tolvan::CWorkspace ws;
  if (ws.LoadText(text) != 0) return 0;
  std::string saved = ws.SaveText();
  if (saved.empty()) return 0;  // holds a name the writer refuses (for example "a<b")
  tolvan::CWorkspace again;
  if (again.LoadText(saved) != 0) std::abort();
  if (again.SaveText() != saved) std::abort();
  return 0;
}
