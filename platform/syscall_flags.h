// Which open a blocked thread is making: the system call it is in and the flags it passed,
// read from /proc/<tid>/syscall (and, for openat2, from the caller's open_how). TolvanFilter
// uses it to tell a read-only open from one that writes, truncates or creates.
//
// The thread must be blocked (it is, while it waits for our permission answer). Reading
// takes no lock that an opener waiting for a verdict could hold.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvan::platform {

enum class SyscallKind { kOpen, kOpenat, kOpenat2, kCreat, kExec, kOther };

struct SyscallSnapshot {
  long nr = -1;
  uint64_t args[6] = {};
};

// Parses the text of /proc/<tid>/syscall ("nr arg0 ... arg5 sp pc", hex args). Returns 0,
// or -1 for "running", a thread outside a system call, or malformed text.
int ParseSyscallLine(std::string_view text, SyscallSnapshot* out);

// The kind of an open-family system call number, native or 32-bit compat numbering (the
// two sets do not overlap for calls that can reach an open permission check).
SyscallKind ClassifySyscall(long nr);

// Open flags of the open the thread `tid` is in. Returns 0 with *flags set (O_CREAT for
// creat), 1 when the thread is in execve/execveat, or -1 when they cannot be read.
int ReadOpenFlags(uint32_t tid, uint64_t* flags);

// The same through `syscall_fd`, a descriptor of /proc/<tid>/syscall kept open by the
// caller (OpenSyscallFile): each read shows the thread's current system call, and saves
// the open and close of the file on every event.
int ReadOpenFlagsFrom(int syscall_fd, uint32_t tid, uint64_t* flags);
// Opens /proc/<tid>/syscall; -1 when it cannot be opened.
int OpenSyscallFile(uint32_t tid);

// True when open flags ask for writing, truncation or creation.
bool OpenFlagsWrite(uint64_t flags);

}  // namespace tolvan::platform
