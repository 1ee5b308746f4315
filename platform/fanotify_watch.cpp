#include "platform/fanotify_watch.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <string.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace tolvan::platform {
namespace {

// Room for a handle as the kernel fills it: the header and the longest handle we keep.
struct HandleBuffer {
  file_handle header;
  unsigned char bytes[FileKey::kMaxHandle];
};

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

int FanotifyWatch::WatchFile(int dir_fd, const char* name) {
  Learn(dir_fd);
  return Mark(FAN_MARK_DONT_FOLLOW, kFileMask, dir_fd, name);
}

void FanotifyWatch::Unwatch() {
  if (fd_ >= 0) fanotify_mark(fd_, FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr);
}

int FanotifyWatch::Read(std::vector<WatchEvent>* out) {
  out->clear();
  if (fd_ < 0) return 0;
  ssize_t n = read(fd_, buffer_, sizeof(buffer_));
  if (n < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
  auto* meta = reinterpret_cast<fanotify_event_metadata*>(buffer_);
  for (; FAN_EVENT_OK(meta, n); meta = FAN_EVENT_NEXT(meta, n)) {
    if (meta->vers != FANOTIFY_METADATA_VERSION) continue;
    if (meta->fd >= 0) close(meta->fd);  // not expected with handles, never leaked
    WatchEvent e;
    e.mask = meta->mask;
    e.pid = static_cast<uint32_t>(meta->pid);
    const char* p = reinterpret_cast<const char*>(meta) + meta->metadata_len;
    const char* end = reinterpret_cast<const char*>(meta) + meta->event_len;
    bool known = true;
    while (p + sizeof(fanotify_event_info_header) <= end) {
      const auto* hdr = reinterpret_cast<const fanotify_event_info_header*>(p);
      if (hdr->len < sizeof(fanotify_event_info_header) || p + hdr->len > end) break;
      const bool folder_name = hdr->info_type == FAN_EVENT_INFO_TYPE_DFID_NAME;
      const bool object = hdr->info_type == FAN_EVENT_INFO_TYPE_FID;
      if ((folder_name || object) && hdr->len >= sizeof(fanotify_event_info_fid) +
                                                     sizeof(file_handle)) {
        const auto* info = reinterpret_cast<const fanotify_event_info_fid*>(p);
        const auto* handle = reinterpret_cast<const file_handle*>(info->handle);
        const char* handle_end = reinterpret_cast<const char*>(handle->f_handle) +
                                 handle->handle_bytes;
        uint64_t dev = 0;
        if (handle_end > p + hdr->len || handle->handle_bytes > FileKey::kMaxHandle ||
            !DeviceOf(&info->fsid, &dev)) {
          known = false;
        } else {
          FileKey& key = folder_name ? e.folder : e.file;
          key.dev = dev;
          key.type = handle->handle_type;
          key.length = handle->handle_bytes;
          std::memcpy(key.bytes, handle->f_handle, handle->handle_bytes);
          if (folder_name) {
            e.has_folder = true;
            e.name = std::string_view(handle_end, strnlen(handle_end, p + hdr->len - handle_end));
          } else {
            e.has_file = true;
          }
        }
      }
      p += hdr->len;
    }
    if (known) out->push_back(e);
  }
  return static_cast<int>(out->size());
}

}  // namespace tolvan::platform
