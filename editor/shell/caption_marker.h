// Caption markers of the editor's dialog and page texts: a text that begins with "%B" is
// shown bold, "%L" large and bold, "%R" in red (RGB(255, 0, 0)); the marker itself is
// removed. "\r\n" breaks become line breaks.
#pragma once

#include <string_view>

class QLabel;

namespace tolvan::shell {

void SetMarkedText(QLabel& label, std::string_view text);

}  // namespace tolvan::shell
