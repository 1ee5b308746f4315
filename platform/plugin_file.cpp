/*
 * Opens a plug-in file found only beneath a folder, copies it into a sealed memfd and loads it
 * with dlopen. The caller first calls OpenBeneath, then SealedCopy on its result, then
 * SharedObject::Open on the memfd. SharedObject keeps its own duplicate descriptor open for as
 * long as the object is loaded.
 */
#include "platform/plugin_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/descriptor_path.h"

namespace tolvan::platform {

namespace {

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

// The component walk for kernels without openat2: no component may be a link or "..".
int OpenComponentsNoFollow(int dir_fd, const std::string& relative) {
  // The walk closes each descriptor it steps past, so it starts from a duplicate and leaves the
  // caller's dir_fd open.
  int current = dup(dir_fd);
  if (current < 0) return -1;
  size_t start = 0;
  while (true) {
    size_t slash = relative.find('/', start);
    bool last = slash == std::string::npos;
    std::string part = relative.substr(start, last ? std::string::npos : slash - start);
    // Empty and "." parts are skipped: "a//./b" walks only "a" then "b". ".." is not checked here,
    // because OpenBeneath refused it beforehand.
    if (part.empty() || part == ".") {
      if (last) break;
      start = slash + 1;
      continue;
    }
    // Folders are opened O_PATH only to be walked; only the last part is opened for reading.
    // O_NOFOLLOW keeps a link from being followed at any step.
    int flags = O_CLOEXEC | O_NOFOLLOW | (last ? O_RDONLY : (O_PATH | O_DIRECTORY));
    int next = openat(current, part.c_str(), flags);
    // close may change errno, so the failure from openat is saved and restored around it.
    int saved = errno;
    close(current);
    errno = saved;
    if (next < 0) return -1;
    current = next;
    if (last) return current;
    start = slash + 1;
  }
  // This is reached only when the last part is empty or ".", as in "dir/" or "a/.", which names no
  // file.
  close(current);
  errno = EISDIR;
  return -1;
}

}  // namespace

int OpenBeneath(int dir_fd, const std::string& relative, std::string* error) {
  if (relative.empty() || relative[0] == '/') {
    *error = "not a name below the folder: " + relative;
    return -1;
  }
  // Each component is compared whole, so "a/../b" is refused while "..x" passes.
  for (size_t start = 0;;) {
    size_t slash = relative.find('/', start);
    if (relative.compare(start, slash == std::string::npos ? std::string::npos : slash - start,
                         "..") == 0) {
      *error = "a \"..\" component leads out of the folder: " + relative;
      return -1;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC;
  // RESOLVE_NO_MAGICLINKS also refuses /proc-style links, which would otherwise jump outside the
  // folder.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  int fd = static_cast<int>(syscall(SYS_openat2, dir_fd, relative.c_str(), &how, sizeof(how)));
  // Only ENOSYS and EPERM lead to the component walk; any other failure is final.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
    fd = OpenComponentsNoFollow(dir_fd, relative);
  }
  if (fd < 0) {
    *error = Reason(relative);
    return -1;
  }
  struct stat st{};
  // The check is made on the opened descriptor, so the file checked is the one returned; a folder
  // or device is refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = "not a regular file: " + relative;
    return -1;
  }
  return fd;
}

int SealedCopy(int fd, size_t max_bytes, std::string* error) {
  int memory = memfd_create("tolvan-plugin", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (memory < 0) {
    *error = Reason("memfd_create");
    return -1;
  }
  std::vector<char> buffer(64 * 1024);
  size_t total = 0;
  off_t offset = 0;
  for (;;) {
    // pread at an explicit offset leaves fd's own file position untouched.
    ssize_t n = pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = Reason("reading the plug-in");
      close(memory);
      return -1;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
    // The size is checked before the chunk is written. With a 100 KiB limit, chunks of 64 and 64
    // KiB give 128 > 100 and the copy is refused. A file of exactly max_bytes passes.
    if (total > max_bytes) {
      *error = "the plug-in is larger than " + std::to_string(max_bytes) + " bytes";
      close(memory);
      return -1;
    }
    // write may take only part of a chunk, so the loop retries until all n bytes are in the memfd.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(memory, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        *error = Reason("copying the plug-in");
        close(memory);
        return -1;
      }
      done += w;
    }
    offset += n;
  }
  // F_SEAL_SEAL comes last in the same call, so no later caller can lift or change these seals.
  if (fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    *error = Reason("sealing the plug-in copy");
    close(memory);
    return -1;
  }
  return memory;
}

int SharedObject::Open(int fd, std::string* error) {
  Close();
  // The loader knows objects by name: a name /proc/self/fd/N that an object not truly
  // unloaded still carries would give back that object, so take a number whose name no
  // loaded object has.
  int own = -1;
  // Each pass asks for a number above the last one rejected, and gives up after 1024 numbers or
  // when no descriptor can be had.
  for (int minimum = 64; minimum < 64 + 1024; ++minimum) {
    own = fcntl(fd, F_DUPFD_CLOEXEC, minimum);
    if (own < 0) break;
    const std::string name = DescriptorPath(own);
    // RTLD_NOLOAD returns a handle only when an object of that name is already loaded; dlclose
    // then drops the reference this call added.
    void* stale = dlopen(name.c_str(), RTLD_NOLOAD | RTLD_LAZY);
    if (stale == nullptr) break;
    dlclose(stale);
    close(own);
    // With ++minimum, the next F_DUPFD starts one above the number just rejected.
    minimum = own;  // the next try starts above this number
    own = -1;
  }
  if (own < 0) {
    *error = Reason("no descriptor to load the plug-in from");
    return -1;
  }
  const std::string name = DescriptorPath(own);
  // Clears any earlier loader error, so dlerror below reports only this dlopen.
  dlerror();
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here and not at a later
  // call.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    *error = text != nullptr ? text : "the plug-in could not be loaded";
    close(own);
    return -1;
  }
  handle_ = handle;
  fd_ = own;
  return 0;
}

void* SharedObject::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, name);
}

void SharedObject::Close() {
  // The object is unloaded before its descriptor is closed, so the number stays taken while the
  // name is still in use.
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace tolvan::platform
