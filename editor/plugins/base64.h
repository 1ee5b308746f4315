// Base64 with the standard alphabet, for the plug-in signature text (PluginFileSign).
// Decoding stops at the first character outside the alphabet ('=' padding included), so
// a text with trailing blanks or padding decodes to the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvan::editor {

std::string Base64Encode(std::string_view bytes);
// At most `max_bytes` decoded bytes; characters beyond those are not read.
std::string Base64Decode(std::string_view text, size_t max_bytes);

}  // namespace tolvan::editor
