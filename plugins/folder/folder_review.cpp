/*
 * Implements the folder rule's path checks and texts. ReviewPath appends a separator, finds the
 * path's mount in the facts' table with MountOf and refuses network mounts by IsNetworkFilesystem.
 * It then asks about missing and system folders through the prompter and stops at the first
 * refusal or Cancel. FolderFacts carries the mount table and the folder test, so callers can
 * substitute both. RuleTitle and RuleInfo fill their text's first "%s" with DisplayName, the
 * path's last component.
 */
#include "plugins/folder/folder_review.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "plugins/folder/haldor_texts.h"

namespace tolvan::haldor {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Folds only A–Z and leaves every other byte, UTF-8 included, as it is.
std::string AsciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text;
}

// Replaces only the first "%s"; a pattern without one comes back unchanged, as the isolate
// description in the tests shows.
std::string Format(std::string_view pattern, const std::string& name) {
  std::string text(pattern);
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name);
  return text;
}

constexpr std::array<std::string_view, 13> kNetworkTypes = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs",
    "coda", "ceph", "glusterfs", "lustre", "gpfs", "9p"};
constexpr std::array<std::string_view, 11> kFuseNetworkTypes = {
    "sshfs", "rclone", "s3fs", "gcsfuse", "davfs2", "curlftpfs",
    "smbnetfs", "ceph-fuse", "glusterfs", "blobfuse", "goofys"};

// The system's own folders: everything below these.
constexpr std::array<std::string_view, 7> kSystemTrees = {
    "/usr/", "/etc/", "/bin/", "/sbin/", "/lib/", "/lib64/", "/boot/"};
// The folder of installed programs: only the folder itself.
constexpr std::string_view kProgramsFolder = "/opt/";

}  // namespace

FolderFacts FolderFacts::OfThisMachine() {
  FolderFacts facts;
  std::string error;
  // The error text is not kept, so ReviewPath works with whatever entries mounts holds after the
  // read.
  platform::ReadMountInfo(&facts.mounts, &error);
  // The error_code overload throws nothing, and any error counts as "not a folder".
  facts.is_folder = [](const std::string& path) {
    std::error_code code;
    return std::filesystem::is_directory(path, code);
  };
  return facts;
}

bool IsNetworkFilesystem(const platform::MountEntry& mount) {
  const std::string& type = mount.fs_type;
  if (std::find(kNetworkTypes.begin(), kNetworkTypes.end(), type) != kNetworkTypes.end()) {
    return true;
  }
  // Plain "fuse" has an empty subtype. "fuseblk" also enters this branch but is ruled out by the
  // final check, so its source never makes it a network mount.
  if (type.starts_with("fuse.") || type == "fuse" || type == "fuseblk") {
    std::string subtype = type.size() > 5 ? type.substr(5) : "";
    if (std::find(kFuseNetworkTypes.begin(), kFuseNetworkTypes.end(), subtype) !=
        kFuseNetworkTypes.end()) {
      return true;
    }
    // A FUSE mount of "host:path" or "user@host:path" reaches another machine.
    return mount.source.find(':') != std::string::npos && type != "fuseblk";
  }
  return false;
}

const platform::MountEntry* MountOf(const std::vector<platform::MountEntry>& mounts,
                                    const std::string& path) {
  const platform::MountEntry* best = nullptr;
  size_t best_length = 0;
  // Both sides end in a separator, so the mount "/data" does not hold "/database/", because
  // "/data/" is not its prefix.
  std::string target = WithSeparator(path);
  for (const platform::MountEntry& mount : mounts) {
    std::string point = WithSeparator(mount.mount_point);
    // With ">=", a later entry whose mount point is as long replaces an earlier one, so the last
    // listed of duplicate mount points wins.
    if (target.starts_with(point) && (best == nullptr || point.size() >= best_length)) {
      best = &mount;
      best_length = point.size();
    }
  }
  return best;
}

bool IsSystemPath(const std::string& path_with_separator) {
  // Case folding lets "/Usr/Bin/" match "/usr/".
  std::string path = AsciiLower(path_with_separator);
  // "/" and "/opt/" match only as themselves; "/opt/" is not in kSystemTrees, so "/opt/app/" is
  // not a system path.
  if (path == "/" || path == kProgramsFolder) return true;
  return std::any_of(kSystemTrees.begin(), kSystemTrees.end(),
                     [&](std::string_view tree) { return path.starts_with(tree); });
}

std::string DisplayName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && IsSeparator(trimmed.back())) trimmed.pop_back();
  // "C:\" trims to "C:", a drive root, which gets its separator back.
  bool drive_root = trimmed.size() == 2 && trimmed[1] == ':';
  if (trimmed == "/" || trimmed == "\\" || drive_root) {
    return WithSeparator(trimmed);
  }
  size_t slash = trimmed.find_last_of("/\\");
  // A path without separators is its own name, e.g. "Data".
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::optional<std::string> ReviewPath(const std::string& text, const FolderFacts& facts,
                                      PathPrompter& prompter) {
  if (text.empty()) {
    prompter.Warn(kBadPathTitle, kEmptyPath);
    return std::nullopt;
  }
  // A leading backslash, as in "\\server\share", is refused before any mount lookup.
  if (text[0] == '\\') {
    prompter.Warn(kBadPathTitle, kNetworkPath);
    return std::nullopt;
  }
  std::string path = WithSeparator(text);
  // This is null when no mount point is a prefix of the path, and then the path is not treated as
  // network.
  const platform::MountEntry* mount = MountOf(facts.mounts, path);
  if (mount != nullptr && IsNetworkFilesystem(*mount)) {
    prompter.Warn(kBadPathTitle, kNetworkPath);
    return std::nullopt;
  }
  // An unset is_folder counts every path as missing, so the missing-folder question is asked.
  bool exists = facts.is_folder && facts.is_folder(path);
  // Cancel keeps the dialog open. OK continues to the system check, so "/ETC" on a case-sensitive
  // file system asks both questions.
  if (!exists && !prompter.Confirm(kBadPathTitle, kMissingFolder)) return std::nullopt;
  if (IsSystemPath(path) && !prompter.Confirm(kBadPathTitle, kSystemFolder)) {
    return std::nullopt;
  }
  return path;
}

std::string RuleTitle(const std::string& folder, int accept_service) {
  // A nonzero accept_service picks the protect texts and zero picks the isolate texts; RuleInfo
  // chooses the same way.
  return Format(accept_service != 0 ? kProtectTitle : kIsolateTitle, DisplayName(folder));
}

std::string RuleInfo(const std::string& folder, int accept_service) {
  return Format(accept_service != 0 ? kProtectInfo : kIsolateInfo, DisplayName(folder));
}

}  // namespace tolvan::haldor
