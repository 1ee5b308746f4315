// What the plug-in host asks of the window layer: the administrator's answer to the
// warning about a plug-in whose signature does not verify. The editor's windows implement
// it with an OK/Cancel message box (exclamation icon); tests use a fake.
#pragma once

#include <string_view>

namespace tolvan::editor {

class PluginPrompt {
 public:
  virtual ~PluginPrompt() = default;
  // True only when the administrator chose OK.
  virtual bool ConfirmUnsignedPlugin(std::string_view text) = 0;
};

}  // namespace tolvan::editor
