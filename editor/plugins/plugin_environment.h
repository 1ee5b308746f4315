// The environment document a plug-in receives at InitPlugin: one node "Environment" with
// "SettingRootPath" (this system's settings folder, …/Orvantis/Tolvan/) and
// "ApplicationRootPath" (the program folder), each ending in '/'.
#pragma once

#include <string>

namespace tolvan::editor {

struct PluginFolders {
  std::string program_folder;  // with trailing '/'; the template tree is below it
  std::string setting_folder;  // with trailing '/'

  // The running editor's folders (platform/folders.h).
  static PluginFolders OfThisProgram();
};

// The folder of the template tree: program folder + "Template/".
std::string TemplateFolder(const PluginFolders& folders);

// The environment document's XML text.
std::string BuildEnvironmentDocument(const PluginFolders& folders);

}  // namespace tolvan::editor
