// CExtensionProgramFind: the programs registered to open files with a given extension,
// the second half of both automatic searches. Two sources, merged in the order found and
// each program once (paths compared without regard to case):
//   1. the registry walk over our registry layer, key by key as the editor has always
//      walked it: the extension's class (and its CurVer) and the class's shell commands,
//      the extension's OpenWithList, and every user's FileExts OpenWithList under
//      HKEY_USERS, so registrations made with TolvanReg count;
//   2. this desktop's own registrations (platform::DesktopAssociations).
// A command's program is cut from the command line as Windows would run it and resolved
// to the real file; a program that an ordinary user could replace is never returned.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "editor/templates/environment_expansion.h"
#include "platform/desktop_associations.h"
#include "platform/registry.h"

namespace tolvan::builder {

// Where the search looks. Either source may be missing (null).
struct ProgramSources {
  platform::RegistryReader* registry = nullptr;
  platform::DesktopAssociations* desktop = nullptr;
  EnvironmentLookup environment = ProcessEnvironment;
  // Folders (PATH form) where a bare program name of a registry command is looked up.
  std::string search_path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  uid_t trusted_owner = 0;  // see platform::IsTrustedProgramFile
};

class CExtensionProgramFind {
 public:
  // Registry key and value data longer than this are not read.
  static constexpr size_t kMaxValueBytes = 64 * 1024;
  // A command expanded past this many characters gives nothing (the expansion's limit).
  static constexpr size_t kMaxExpandedCommand = 260;
  // At most this many subkeys or values of one key are looked at.
  static constexpr size_t kMaxEnumerated = 10000;

  explicit CExtensionProgramFind(const ProgramSources& sources) : sources_(sources) {}

  // Adds the programs for `extension` ("doc", ".doc" or "*.doc") to the result list.
  void Find(std::string_view extension);

  // The program a command line runs, added to the result list when found.
  void AddProgramOfCommand(std::string_view command);

  const std::vector<std::string>& Programs() const { return programs_; }

  // "." + `extension` with every '*' removed (the dot not doubled).
  static std::string NormalizeExtension(std::string_view extension);

 private:
  void AddProgram(const std::string& path);
  void AddShellCommands(platform::RegistryRoot root, const std::string& shell_key);
  void AddOpenWithList(platform::RegistryRoot root, const std::string& list_key,
                       const std::string& applications_prefix);
  std::string ResolveCandidate(const std::string& candidate) const;

  const ProgramSources& sources_;
  std::vector<std::string> programs_;
};

}  // namespace tolvan::builder
