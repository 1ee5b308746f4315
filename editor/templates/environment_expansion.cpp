#include "editor/templates/environment_expansion.h"

#include <cstdlib>

namespace tolvan {

std::optional<std::string> ProcessEnvironment(std::string_view name) {
  // No variable name holds '=' or NUL; getenv would match a prefix of another variable.
  if (name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) return std::nullopt;
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string ExpandEnvironmentText(std::string_view text, const EnvironmentLookup& lookup) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t open = text.find('%', at);
    if (open == std::string_view::npos) break;
    size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;  // a lone '%' to the end stays as written
    out.append(text, at, open - at);
    std::string_view name = text.substr(open + 1, close - open - 1);
    std::optional<std::string> value;
    if (!name.empty()) value = lookup(name);
    if (value) {
      out += *value;
    } else {
      out.append(text, open, close - open + 1);
    }
    at = close + 1;
  }
  out.append(text, at, std::string_view::npos);
  return out;
}

}  // namespace tolvan
