/*
 * Derives the plug-in folders and builds the environment document as CWorkspace XML text, with
 * both root paths given a trailing slash.
 */
#include "editor/plugins/plugin_environment.h"

#include "common/workspace.h"
#include "platform/folders.h"
#include "plugins/skeleton/plugin_abi.h"

namespace tolvan::editor {

PluginFolders PluginFolders::OfThisProgram() {
  return PluginFolders{platform::ProgramFolder(), platform::SettingFolder()};
}

std::string TemplateFolder(const PluginFolders& folders) {
  // The trailing slash makes the join correct whether or not the stored folder ends in '/'.
  return platform::WithTrailingSlash(folders.program_folder) + "Template/";
}

std::string BuildEnvironmentDocument(const PluginFolders& folders) {
  CWorkspace document;
  CWorkspaceAccess environment = document.GetAccess(plugin::kEnvironmentNode);
  environment.SetString(plugin::kSettingRootPathKey,
                        platform::WithTrailingSlash(folders.setting_folder));
  environment.SetString(plugin::kApplicationRootPathKey,
                        platform::WithTrailingSlash(folders.program_folder));
  return document.SaveText();
}

}  // namespace tolvan::editor
