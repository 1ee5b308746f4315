/*
 * Turns mountinfo text into MountEntry records and answers questions over them: which mounts hold
 * local files (one per device), which sit at or below a folder, and which device and mount ids a
 * path has. Parsing is pure text work; ReadMountInfo only gathers the file and hands it to
 * ParseMountInfo.
 */
#include "platform/mount_table.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace tolvan::platform {
namespace {

// statx's never-reused mount id (Linux 6.8); older headers do not name it.
constexpr unsigned kStatxMountIdUnique = 0x4000U;

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string Unescape(std::string_view text) {
  // Example: "\040" becomes 0*64 + 4*8 + 0 = 32, a space. The first digit is held to 0-3 so the
  // value fits a byte; a backslash not followed by three octal digits stays literal.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto octal = [&](size_t k, char high) { return text[k] >= '0' && text[k] <= high; };
    if (text[i] == '\\' && i + 3 < text.size() && octal(i + 1, '3') && octal(i + 2, '7') &&
        octal(i + 3, '7')) {
      out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                      (text[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  // Runs of spaces separate fields, so no empty field is produced.
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // id parent major:minor root mount-point options [optional...] - type source super
    std::vector<std::string_view> f = Fields(line);
    // Six fixed fields, the '-' separator and three fields after it make ten.
    if (f.size() < 10) continue;
    // Optional fields start at index 6 and end at the lone "-"; the type and source must follow
    // it, or the line is skipped.
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 2 >= f.size()) continue;
    std::string_view dev = f[2];
    size_t colon = dev.find(':');
    if (colon == std::string_view::npos) continue;
    std::string major_text(dev.substr(0, colon)), minor_text(dev.substr(colon + 1));
    char* stop = nullptr;
    MountEntry e;
    std::string id_text(f[0]);
    // Each number must consume its whole text, so a malformed line is dropped rather than misread.
    e.mount_id = std::strtoull(id_text.c_str(), &stop, 10);
    if (stop == id_text.c_str() || *stop != '\0') continue;
    e.major = static_cast<unsigned>(std::strtoul(major_text.c_str(), &stop, 10));
    if (stop == major_text.c_str() || *stop != '\0') continue;
    e.minor = static_cast<unsigned>(std::strtoul(minor_text.c_str(), &stop, 10));
    if (stop == minor_text.c_str() || *stop != '\0') continue;
    e.mount_point = Unescape(f[4]);
    e.fs_type = Unescape(f[dash + 1]);
    e.source = Unescape(f[dash + 2]);
    mounts.push_back(std::move(e));
  }
  return mounts;
}

int ReadMountInfo(std::vector<MountEntry>* out, std::string* error, const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return -1;
  }
  std::string text;
  char chunk[8192];
  // The whole file is read before parsing. An interrupted read is retried, and any other failure
  // returns -1 with nothing written to out.
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = std::string("cannot read ") + path + ": " + std::strerror(errno);
      close(fd);
      return -1;
    }
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  *out = ParseMountInfo(text);
  // Lines that did not parse were dropped, so success can come with an empty list.
  return 0;
}

bool IsLocalFilesystem(const MountEntry& entry) {
  const std::string& type = entry.fs_type;
  // tmpfs counts as local even though it lives on an anonymous device, so it is tested before the
  // major-number rule below.
  if (type == "tmpfs") return true;
  // FUSE (including fuseblk) runs its filesystem in a user process that may itself open
  // marked files: never marked.
  if (StartsWith(type, "fuse")) return false;
  static constexpr std::array<std::string_view, 12> kNetwork = {
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "ceph", "9p", "afs", "glusterfs", "lustre",
      "ncpfs", "virtiofs"};
  for (std::string_view n : kNetwork)
    if (type == n) return false;
  static constexpr std::array<std::string_view, 17> kDisk = {
      "ext2",  "ext3",  "ext4",     "xfs",    "btrfs",  "f2fs",  "vfat", "exfat", "ntfs",
      "ntfs3", "jfs",   "reiserfs", "hfsplus", "udf", "nilfs2", "bcachefs", "zfs"};
  for (std::string_view d : kDisk)
    if (type == d) return true;
  // Anything else backed by a block device (major number not 0) holds disk files; the
  // pseudo filesystems all live on anonymous devices (major 0).
  return entry.major != 0;
}

std::vector<MountEntry> LocalFilesystems(const std::vector<MountEntry>& mounts) {
  std::vector<MountEntry> out;
  for (const MountEntry& m : mounts) {
    if (!IsLocalFilesystem(m)) continue;
    // Mounts of a device already listed, such as bind mounts, are dropped, so the first one in
    // table order is kept.
    bool seen = false;
    for (const MountEntry& o : out)
      if (o.major == m.major && o.minor == m.minor) seen = true;
    if (!seen) out.push_back(m);
  }
  return out;
}

dev_t FilesystemOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_dev;
}

int OpenMountPoint(const std::string& path, MountIdentity* out) {
  int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // close may change errno, so the fstat error is saved for the caller.
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  *out = MountIdentity{};
  out->dev = st.st_dev;
  // Both ids from the same descriptor: the mount cannot change between the two calls.
  struct statx sx;
  // Each id is set only when the kernel reports it in stx_mask; otherwise it keeps the value
  // MountIdentity{} gave it. The returned O_PATH descriptor belongs to the caller.
  if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID))
    out->table_id = sx.stx_mnt_id;
  // The unique id is requested on its own and comes back in the same stx_mnt_id field.
  if (statx(fd, "", AT_EMPTY_PATH, kStatxMountIdUnique, &sx) == 0 &&
      (sx.stx_mask & kStatxMountIdUnique))
    out->unique_id = sx.stx_mnt_id;
  return fd;
}

std::vector<MountEntry> MountsBelow(const std::vector<MountEntry>& mounts,
                                    const std::string& root) {
  // Trailing slashes are trimmed, but a lone "/" is kept, and it includes every mount.
  std::string prefix = root;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  std::vector<MountEntry> below;
  for (const MountEntry& m : mounts) {
    const std::string& point = m.mount_point;
    // The '/' check keeps "/mnt/ab" out of the mounts below "/mnt/a".
    bool inside = prefix == "/" || point == prefix ||
                  (point.size() > prefix.size() && point.compare(0, prefix.size(), prefix) == 0 &&
                   point[prefix.size()] == '/');
    if (inside) below.push_back(m);
  }
  return below;
}

}  // namespace tolvan::platform
