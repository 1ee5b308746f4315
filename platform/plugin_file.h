// Opening a rule plug-in for loading: the file is found only beneath one folder, copied
// into sealed memory, and loaded from that memory's descriptor.
//
// OpenBeneath refuses any name that leads out of the folder: an absolute name, a ".."
// component, or a symbolic link whose target lies outside (openat2 RESOLVE_BENEATH; where
// the kernel lacks it, every component is opened without following links). Only a regular
// file is returned.
//
// SealedCopy copies a descriptor's bytes into a memfd and seals it against every change,
// so what is verified is exactly what is loaded: nobody can swap or rewrite the file
// between the check and the load.
//
// SharedObject loads a shared object from such a descriptor through /proc/self/fd/N and
// looks its symbols up.
#pragma once

#include <cstddef>
#include <string>

namespace tolvan::platform {

// A read-only descriptor of the regular file `relative` below the folder `dir_fd`; -1 with
// *error set otherwise.
int OpenBeneath(int dir_fd, const std::string& relative, std::string* error);

// A sealed memfd holding the whole content of `fd` (at most `max_bytes`); -1 with *error.
int SealedCopy(int fd, size_t max_bytes, std::string* error);

class SharedObject {
 public:
  SharedObject() = default;
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;
  ~SharedObject() { Close(); }

  // Loads the shared object held by `fd` (the descriptor stays the caller's). 0, or -1
  // with *error set (the loader's text).
  int Open(int fd, std::string* error);
  // The address of `name`, null when absent or nothing is loaded.
  void* Symbol(const char* name) const;
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
  int fd_ = -1;  // a descriptor of our own, kept while loaded so its number is not reused
};

}  // namespace tolvan::platform
