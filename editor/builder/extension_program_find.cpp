/*
 * Collects the programs registered to open files of one extension. Find normalises the extension,
 * then reads the registry: the extension's class under the machine's Classes key (following
 * CurVer) and the class's shell verb commands, the extension's OpenWithList, and each HKEY_USERS
 * subkey's FileExts OpenWithList. After the registry it appends the desktop's own associations.
 * Each registry command goes through AddProgramOfCommand, which cuts the program out of the
 * command line and resolves it to a real file. The program is kept only if
 * platform::IsTrustedProgramFile accepts it for the configured owner. AddProgram keeps first-found
 * order and drops duplicates regardless of case. The sources are held by reference and must
 * outlive the finder.
 */
#include "editor/builder/extension_program_find.h"

#include "common/utf16.h"
#include "common/workspace_node.h"
#include "platform/program_files.h"

namespace tolvan::builder {
namespace {

using platform::RegistryRoot;

// Key paths are joined by plain concatenation, so these trailing backslashes separate the name
// that follows. The leading ones separate the user subkey name enumerated under HKEY_USERS.
constexpr const char* kClassesRoot = "SOFTWARE\\Classes\\";
constexpr const char* kUserFileExts =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";
constexpr const char* kUserApplications = "\\Software\\Classes\\Applications\\";
// Value names of an open-with list longer than this are not application names.
constexpr size_t kMaxListValueName = 256;

// The text of a string value of `type` (REG_SZ or REG_EXPAND_SZ), up to its first NUL;
// nothing for another type, a missing value or one too long to read.
std::optional<std::string> ReadString(platform::RegistryKey& key, std::string_view name,
                                      uint32_t* type) {
  // The value is read twice: first with no buffer to learn its type and byte size, then into that
  // many bytes as UTF-16 units. For example, 10 bytes give 5 units.
  size_t size = 0;
  if (key.QueryValue(name, type, nullptr, 0, &size) != 0) return std::nullopt;
  if (*type != platform::kRegSz && *type != platform::kRegExpandSz) return std::nullopt;
  // Oversized data is rejected before anything is allocated for it.
  if (size > CExtensionProgramFind::kMaxValueBytes) return std::nullopt;
  std::u16string units(size / 2, u'\0');
  size_t again = 0;
  if (key.QueryValue(name, type, units.data(), units.size() * 2, &again) != 0) {
    return std::nullopt;
  }
  // The stored data may carry a terminating NUL, so the text is cut at the first one; 5 units
  // ending in NUL leave 4 characters.
  size_t end = units.find(u'\0');
  if (end != std::u16string::npos) units.resize(end);
  return ToUtf8(units);
}

// The default value of `path` as a plain string; empty when missing or of another type.
std::string ReadDefaultString(platform::RegistryReader& registry, RegistryRoot root,
                              const std::string& path) {
  auto key = registry.OpenKey(root, path);
  if (!key) return "";
  uint32_t type = 0;
  auto text = ReadString(*key, "", &type);
  // Only REG_SZ counts here, so an expandable default value gives an empty name, just as a missing
  // key does.
  return text && type == platform::kRegSz ? *text : "";
}

}  // namespace

// "*.doc" gives ".doc" and "doc" gives ".doc"; "**" becomes empty and then ".", which Find rejects
// by its length check.
std::string CExtensionProgramFind::NormalizeExtension(std::string_view extension) {
  std::string out;
  for (char c : extension) {
    if (c != '*') out.push_back(c);
  }
  if (out.empty() || out.front() != '.') out.insert(out.begin(), '.');
  return out;
}

// Comparison ignores case, so two spellings of one path count once, and the first spelling found
// is kept.
void CExtensionProgramFind::AddProgram(const std::string& path) {
  for (const std::string& known : programs_) {
    if (EqualsIgnoreCase(known, path)) return;
  }
  programs_.push_back(path);
}

std::string CExtensionProgramFind::ResolveCandidate(const std::string& candidate) const {
  // The file itself, the file with ".exe", or (for a bare name) the program found on the
  // search path, which is what the shell would run; each as its real file.
  std::string real = platform::RealRegularFile(candidate);
  if (real.empty()) real = platform::RealRegularFile(candidate + ".exe");
  if (real.empty()) real = platform::FindOnSearchPath(candidate, sources_.search_path);
  return real;
}

// The program is found by trimming the line from the right at each space until a prefix resolves.
// For `/opt/Image Tool/view -a -b` it tries the whole line, then `/opt/Image Tool/view -a`, then
// `/opt/Image Tool/view`. The first prefix that resolves ends the search, even if the ownership
// check then rejects it.
void CExtensionProgramFind::AddProgramOfCommand(std::string_view command) {
  std::string text(command);
  // With quotes, only the quoted part is kept, and an unclosed quote takes the rest of the line.
  // "\"\"" leaves an empty text, which the loop below never enters.
  if (!text.empty() && text.front() == '"') {
    size_t close = text.find('"', 1);
    text = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  text = ExpandEnvironmentText(text, sources_.environment);
  if (text.size() > kMaxValueBytes) return;
  std::string candidate = text;
  while (!candidate.empty()) {
    std::string real = ResolveCandidate(candidate);
    if (!real.empty()) {
      if (platform::IsTrustedProgramFile(real, sources_.trusted_owner)) AddProgram(real);
      return;
    }
    size_t space = candidate.find_last_of(' ');
    if (space == std::string::npos) return;
    candidate.resize(space);
  }
}

void CExtensionProgramFind::AddShellCommands(RegistryRoot root, const std::string& shell_key) {
  auto shell = sources_.registry->OpenKey(root, shell_key);
  if (!shell) return;
  std::string verb;
  // EnumerateSubkey returns nonzero past the last subkey, and kMaxEnumerated bounds the walk for a
  // huge key.
  for (size_t i = 0; i < kMaxEnumerated && shell->EnumerateSubkey(i, &verb) == 0; ++i) {
    auto command_key = sources_.registry->OpenKey(root, shell_key + "\\" + verb + "\\command");
    if (!command_key) continue;
    uint32_t type = 0;
    auto text = ReadString(*command_key, "", &type);
    if (!text) continue;
    std::string command = *text;
    // REG_EXPAND_SZ commands are expanded and held to kMaxExpandedCommand here; plain strings go
    // on unexpanded.
    if (type == platform::kRegExpandSz) {
      command = ExpandEnvironmentText(command, sources_.environment);
      if (command.size() > kMaxExpandedCommand) continue;
    }
    if (!command.empty()) AddProgramOfCommand(command);
  }
}

void CExtensionProgramFind::AddOpenWithList(RegistryRoot root, const std::string& list_key,
                                            const std::string& applications_prefix) {
  auto list = sources_.registry->OpenKey(root, list_key);
  if (!list) return;
  std::vector<std::string> names;
  std::string name;
  // Application names come both from the list's subkey names and from the data of its string
  // values; the MRUList value is skipped.
  for (size_t i = 0; i < kMaxEnumerated && list->EnumerateSubkey(i, &name) == 0; ++i) {
    names.push_back(name);
  }
  for (size_t i = 0; i < kMaxEnumerated && list->EnumerateValue(i, &name) == 0; ++i) {
    if (name.size() > kMaxListValueName || EqualsIgnoreCase(name, "MRUList")) continue;
    uint32_t type = 0;
    auto data = ReadString(*list, name, &type);
    if (data && type == platform::kRegSz && !data->empty()) names.push_back(*data);
  }
  for (const std::string& application : names) {
    // A name is one key: one holding a separator would reach elsewhere in the tree.
    if (application.find('\\') != std::string::npos) continue;
    AddShellCommands(root, applications_prefix + application + "\\shell");
  }
}

void CExtensionProgramFind::Find(std::string_view extension) {
  std::string dotted = NormalizeExtension(extension);
  // A bare "." from empty or all-star input has nothing to look up.
  if (dotted.size() < 2) return;
  // An extension holding a backslash would name a different key path, so the registry is not read
  // for it.
  if (sources_.registry != nullptr && dotted.find('\\') == std::string::npos) {
    platform::RegistryReader& registry = *sources_.registry;
    const std::string classes = kClassesRoot;
    std::string type_class = ReadDefaultString(registry, RegistryRoot::kLocalMachine,
                                               classes + dotted);
    if (!type_class.empty() && type_class.find('\\') == std::string::npos) {
      std::string current = ReadDefaultString(registry, RegistryRoot::kLocalMachine,
                                              classes + type_class + "\\CurVer");
      // CurVer replaces the class only when it is one plain key name.
      if (!current.empty() && current.find('\\') == std::string::npos) type_class = current;
      AddShellCommands(RegistryRoot::kLocalMachine, classes + type_class + "\\Shell");
    }
    AddOpenWithList(RegistryRoot::kLocalMachine, classes + dotted + "\\OpenWithList",
                    classes + "Applications\\");
    // Every subkey of HKEY_USERS is tried; one without this FileExts entry just fails to open in
    // AddOpenWithList.
    if (auto users = registry.OpenKey(RegistryRoot::kUsers, "")) {
      std::string user;
      for (size_t i = 0; i < kMaxEnumerated && users->EnumerateSubkey(i, &user) == 0; ++i) {
        AddOpenWithList(RegistryRoot::kUsers, user + kUserFileExts + dotted + "\\OpenWithList",
                        user + kUserApplications);
      }
    }
  }
  if (sources_.desktop != nullptr) {
    for (const std::string& program :
         sources_.desktop->ProgramsForExtension(std::string_view(dotted).substr(1))) {
      AddProgram(program);
    }
  }
}

}  // namespace tolvan::builder
