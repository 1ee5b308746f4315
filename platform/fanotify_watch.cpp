/*
 * Keeps a fanotify notification group whose events name files by handle and by folder handle plus
 * name, with helpers that turn descriptors and names into FileKeys and keys back into descriptors.
 * Every watch call first learns the filesystem id and device of what it marks, since events carry
 * only the fsid; Read turns each fsid back into a device through that list. Read copies records
 * out of the buffer before using them and drops an event carrying a handle it cannot place. Open
 * must come before any watch; Close also forgets the learned filesystems.
 */
#include "platform/fanotify_watch.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <string.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "platform/descriptor_path.h"

namespace tolvan::platform {
namespace {

// Room for a handle as the kernel fills it: the header and the longest handle we keep.
struct HandleBuffer {
  file_handle header;
  // The kernel writes the handle into the header's flexible f_handle array; this field gives it
  // room for kMaxHandle bytes.
  unsigned char bytes[FileKey::kMaxHandle];
};

// Refuses a handle longer than a FileKey holds with EOVERFLOW; otherwise copies it and zeroes the
// bytes past its length.
int FillKey(HandleBuffer& h, uint64_t dev, FileKey* out) {
  if (h.header.handle_bytes > FileKey::kMaxHandle) {
    errno = EOVERFLOW;
    return -1;
  }
  out->dev = dev;
  out->type = h.header.handle_type;
  out->length = h.header.handle_bytes;
  std::memset(out->bytes, 0, sizeof(out->bytes));
  std::memcpy(out->bytes, h.header.f_handle, h.header.handle_bytes);
  return 0;
}

// Name changes inside the folder, and through FAN_EVENT_ON_CHILD the attribute and content changes
// of its direct children; FAN_ONDIR includes subfolders.
constexpr uint64_t kFolderMask = FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO |
                                 FAN_ATTRIB | FAN_MODIFY | FAN_EVENT_ON_CHILD | FAN_ONDIR;
constexpr uint64_t kArrivalMask = FAN_CREATE | FAN_MOVED_TO | FAN_ONDIR;
constexpr uint64_t kFileMask = FAN_ATTRIB | FAN_MODIFY | FAN_DELETE_SELF;

}  // namespace

int FileKeyOf(int fd, uint64_t dev, FileKey* out) {
  HandleBuffer h;
  h.header.handle_bytes = FileKey::kMaxHandle;
  int mount_id = 0;
  if (name_to_handle_at(fd, "", &h.header, &mount_id, AT_EMPTY_PATH) != 0) return -1;
  return FillKey(h, dev, out);
}

int FileKeyAt(int dir_fd, const char* name, FileKey* out, struct stat* st) {
  if (fstatat(dir_fd, name, st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  HandleBuffer h;
  h.header.handle_bytes = FileKey::kMaxHandle;
  int mount_id = 0;
  // Without AT_SYMLINK_FOLLOW the final name is not followed, as in the fstatat above, so the
  // handle and st describe the same entry.
  if (name_to_handle_at(dir_fd, name, &h.header, &mount_id, 0) != 0) return -1;
  return FillKey(h, st->st_dev, out);
}

int OpenByKey(int mount_fd, const FileKey& key, int flags) {
  HandleBuffer h;
  h.header.handle_bytes = key.length;
  h.header.handle_type = key.type;
  std::memcpy(h.header.f_handle, key.bytes, key.length);
  return open_by_handle_at(mount_fd, &h.header, flags | O_CLOEXEC);
}

FanotifyWatch::~FanotifyWatch() { Close(); }

int FanotifyWatch::Open(std::string* error) {
  Close();
  // Events report the changed object by handle (FAN_REPORT_FID, FAN_REPORT_TARGET_FID) and its
  // folder by handle and name (FAN_REPORT_DFID_NAME), not by descriptor; FAN_CLASS_NOTIF asks for
  // no answers.
  fd_ = fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_REPORT_FID |
                          FAN_REPORT_TARGET_FID | FAN_UNLIMITED_QUEUE | FAN_UNLIMITED_MARKS |
                          FAN_CLOEXEC | FAN_NONBLOCK,
                      O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    if (error) *error = std::string("fanotify_init (notification group): ") + strerror(errno);
    return -1;
  }
  return 0;
}

void FanotifyWatch::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  filesystems_.clear();
}

// Events name a filesystem only by fsid, so each watched descriptor records its fsid beside its
// st_dev; the first device seen for an fsid is kept, and a failing stat call records nothing.
void FanotifyWatch::Learn(int fd) {
  struct statfs fs;
  struct stat st;
  if (fstatfs(fd, &fs) != 0 || fstat(fd, &st) != 0) return;
  Filesystem f;
  static_assert(sizeof(fs.f_fsid) == sizeof(f.fsid));
  std::memcpy(f.fsid, &fs.f_fsid, sizeof(f.fsid));
  f.dev = st.st_dev;
  for (const Filesystem& known : filesystems_)
    if (std::memcmp(known.fsid, f.fsid, sizeof(f.fsid)) == 0) return;
  filesystems_.push_back(f);
}

bool FanotifyWatch::DeviceOf(const void* fsid, uint64_t* dev) const {
  for (const Filesystem& f : filesystems_) {
    if (std::memcmp(f.fsid, fsid, sizeof(f.fsid)) == 0) {
      *dev = f.dev;
      return true;
    }
  }
  return false;
}

int FanotifyWatch::Mark(unsigned flags, uint64_t mask, int dir_fd, const char* name) {
  return fanotify_mark(fd_, FAN_MARK_ADD | flags, mask, dir_fd, name);
}

int FanotifyWatch::WatchFolder(int dir_fd) {
  Learn(dir_fd);
  return Mark(FAN_MARK_ONLYDIR, kFolderMask, dir_fd, nullptr);
}

int FanotifyWatch::WatchArrivals(int dir_fd) {
  Learn(dir_fd);
  return Mark(FAN_MARK_ONLYDIR, kArrivalMask, dir_fd, nullptr);
}

int FanotifyWatch::WatchFile(int fd) {
  Learn(fd);
  // The descriptor's own link in /proc, followed, names the file without opening it.
  return Mark(0, kFileMask, AT_FDCWD, DescriptorPath(fd).c_str());
}

void FanotifyWatch::Unwatch() {
  // FAN_MARK_FLUSH without a filesystem or mount flag drops the inode marks only; the group and
  // the learned filesystems stay for later watches.
  if (fd_ >= 0) fanotify_mark(fd_, FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr);
}

int FanotifyWatch::Read(std::vector<WatchEvent>* out) {
  // Fills out with the records of one read and returns their count; an empty queue or an
  // interrupted read gives 0, other read errors -1.
  out->clear();
  if (fd_ < 0) return 0;
  ssize_t n = read(fd_, buffer_, sizeof(buffer_));
  if (n < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
  // Events with handles and names have any length: records are copied out, never read in
  // place (they need not be aligned).
  const unsigned char* at = buffer_;
  const unsigned char* const stop = buffer_ + n;
  while (stop - at >= static_cast<ptrdiff_t>(sizeof(fanotify_event_metadata))) {
    fanotify_event_metadata meta;
    std::memcpy(&meta, at, sizeof(meta));
    // A record shorter than its header or running past the bytes read ends the parse of this
    // buffer.
    if (meta.event_len < sizeof(meta) || meta.event_len > static_cast<size_t>(stop - at)) break;
    const unsigned char* const event_end = at + meta.event_len;
    if (meta.vers == FANOTIFY_METADATA_VERSION) {
      if (meta.fd >= 0) close(meta.fd);  // not expected with handles, never leaked
      WatchEvent e;
      e.mask = meta.mask;
      e.pid = static_cast<uint32_t>(meta.pid);
      bool known = true;
      const unsigned char* p = at + meta.metadata_len;
      while (event_end - p >= static_cast<ptrdiff_t>(sizeof(fanotify_event_info_header))) {
        fanotify_event_info_header hdr;
        std::memcpy(&hdr, p, sizeof(hdr));
        if (hdr.len < sizeof(hdr) || hdr.len > static_cast<size_t>(event_end - p)) break;
        const bool folder_name = hdr.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME;
        const bool object = hdr.info_type == FAN_EVENT_INFO_TYPE_FID;
        // A handle record is the info header with fsid, then the file_handle header, then
        // handle_bytes of handle; a folder record's name follows.
        constexpr size_t kFixed = sizeof(fanotify_event_info_fid) + sizeof(file_handle);
        if ((folder_name || object) && hdr.len >= kFixed) {
          fanotify_event_info_fid info;
          file_handle handle;
          std::memcpy(&info, p, sizeof(info));
          std::memcpy(&handle, p + sizeof(info), sizeof(handle));
          const unsigned char* bytes = p + kFixed;
          const unsigned char* after = bytes + handle.handle_bytes;
          uint64_t dev = 0;
          // A handle too long to keep, running past its record, or from a filesystem no watch
          // learned makes the whole event dropped.
          if (handle.handle_bytes > FileKey::kMaxHandle || after > p + hdr.len ||
              !DeviceOf(&info.fsid, &dev)) {
            known = false;
          } else {
            FileKey& key = folder_name ? e.folder : e.file;
            key.dev = dev;
            key.type = handle.handle_type;
            key.length = handle.handle_bytes;
            std::memcpy(key.bytes, bytes, handle.handle_bytes);
            if (folder_name) {
              e.has_folder = true;
              const char* name = reinterpret_cast<const char*>(after);
              // The name is read up to its terminating zero but never past the record's end.
              e.name = std::string_view(name, strnlen(name, p + hdr.len - after));
            } else {
              e.has_file = true;
            }
          }
        }
        p += hdr.len;
      }
      if (known) out->push_back(e);
    }
    at = event_end;
  }
  return static_cast<int>(out->size());
}

}  // namespace tolvan::platform
