// The checks of the folder the administrator picks for a folder rule, and the texts the
// rule gets from it.
//
// ReviewPath runs the path dialog's OK checks in order: empty (refused), network path
// (refused: a path beginning with a backslash, or a folder on a network filesystem: NFS,
// CIFS/SMB, SSHFS and the other FUSE network mounts, which the filter never intercepts),
// missing folder (asks), system folder (asks). Questions go through PathPrompter, which the
// dialog implements with message boxes and tests with a fake.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mount_table.h"
#include "plugins/skeleton/rule_paths.h"

namespace tolvan::haldor {

class PathPrompter {
 public:
  virtual ~PathPrompter() = default;
  // An exclamation message box with OK.
  virtual void Warn(std::string_view title, std::string_view text) = 0;
  // An exclamation message box with OK/Cancel; true for OK.
  virtual bool Confirm(std::string_view title, std::string_view text) = 0;
};

// What the checks need to know of the machine.
struct FolderFacts {
  std::vector<platform::MountEntry> mounts;
  std::function<bool(const std::string&)> is_folder;

  // This machine: its mount table and its file system.
  static FolderFacts OfThisMachine();
};

// True for network filesystems: NFS, CIFS/SMB, SSHFS and the other FUSE network mounts,
// and the cluster filesystems.
bool IsNetworkFilesystem(const platform::MountEntry& mount);
// The mount holding `path` (longest mount point that is the path or a folder above it).
const platform::MountEntry* MountOf(const std::vector<platform::MountEntry>& mounts,
                                    const std::string& path);

// The system folders (/usr /etc /bin /sbin /lib /lib64 /boot and their contents, the root
// itself, and /opt itself but not its subfolders), compared without regard to case.
bool IsSystemPath(const std::string& path_with_separator);

// The separator rule all plug-ins share (rule_paths.h).
using plugin::WithSeparator;

// The last component: for "/data/x/" "x"; for a root ("/", "C:\") the root itself.
std::string DisplayName(const std::string& path);

// The path to keep, with its separator, or nothing when the dialog stays open.
std::optional<std::string> ReviewPath(const std::string& text, const FolderFacts& facts,
                                      PathPrompter& prompter);

// The rule's title and description for a folder, by AcceptService.
std::string RuleTitle(const std::string& folder, int accept_service);
std::string RuleInfo(const std::string& folder, int accept_service);

}  // namespace tolvan::haldor
