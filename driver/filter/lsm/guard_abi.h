// What the guard program in the kernel (tolvan_guard.bpf.c) and its loader (LsmGuard)
// share: the keys and values of its maps and the denial record of its ring buffer. Plain C
// with the kernel's fixed-size integer names, so both compilers lay it out alike.
#pragma once

#ifndef __bpf__
#include <linux/types.h>
#endif

// A file as the kernel names it: the filesystem's kernel device number (major << 20 |
// minor, which is not the st_dev userspace sees) and the inode number.
struct tolvan_file_key {
  __u64 dev;
  __u64 ino;
};

// What a covered inode forbids (the value of the `covered` map).
enum {
  TOLVAN_COVER_FILE = 1,    // a protected file: no rename, unlink, link, truncate, setattr
  TOLVAN_COVER_FOLDER = 2,  // a covered folder: nothing new is created or moved in
};

// A process and a file, the key of the `answers` map: what the filter decided about them.
// The process is its thread group id.
struct tolvan_process_file_key {
  __u32 tgid;
  __u32 pad;
  struct tolvan_file_key file;
};

// The value of `answers`: bits of what the filter decided for the process and file.
enum {
  TOLVAN_BLOCK_READ = 1,   // a cached block: opens that do not ask for writing are refused
  TOLVAN_BLOCK_WRITE = 2,  // a cached block: opens that ask for writing are refused
  TOLVAN_ALLOW_RETRY = 4,  // the service allowed it: a refused operation may be retried
};

// What was refused (the `operation` of a denial).
enum {
  TOLVAN_OP_RENAME = 1,
  TOLVAN_OP_UNLINK = 2,
  TOLVAN_OP_RMDIR = 3,
  TOLVAN_OP_LINK = 4,
  TOLVAN_OP_TRUNCATE = 5,
  TOLVAN_OP_SETATTR = 6,
  TOLVAN_OP_CREATE = 7,
  TOLVAN_OP_OPEN = 8,
};

// One refused operation, as the ring buffer carries it.
struct tolvan_denial {
  __u32 tgid;
  __u32 tid;
  __u32 operation;
  __u32 dropped;  // denials not reported on this CPU since the last one (rate limit)
  struct tolvan_file_key file;
  char comm[16];  // the refused thread's command name (it may be gone when this is read)
};

// Rate limit of denial reports: at most this many per CPU and window.
#define TOLVAN_DENIALS_PER_WINDOW 64
#define TOLVAN_DENIAL_WINDOW_NS 1000000000ull
