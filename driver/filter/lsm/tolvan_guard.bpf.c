// The kernel half of TolvanFilter's BPF LSM mode: refuses, with EPERM and before anything
// changes, the renames, deletions, links, truncations and attribute changes of covered
// files, the creation of names in covered folders, and the opens whose block the filter
// has cached for that process and file.
//
// Which inodes are covered is the filter's knowledge (its maps are filled by LsmGuard);
// this program only looks them up: one hash lookup per hook and object. Every hook
// returns a constant (0 or -EPERM). The loader's own process is never refused, so the
// filter can tidy up after itself. Refusals go to the filter through a ring buffer, at
// most TOLVAN_DENIALS_PER_WINDOW per CPU and second; the rest are counted.
//
// The programs live only as long as the loader's link descriptors: a filter that dies
// leaves no enforcement behind.
#include "driver/filter/lsm/kernel_types.bpf.h"

#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

#include "driver/filter/lsm/guard_abi.h"

#define EPERM 1
#define RENAME_EXCHANGE 2
#define ATTR_MODE 1
#define ATTR_UID 2
#define ATTR_GID 4
#define ATTR_SIZE 8
#define S_IFMT 00170000
#define S_IFDIR 0040000
#define FMODE_WRITE 2

char LICENSE[] SEC("license") = "GPL";

// Set by the loader before load: the loader's thread group, and the position of the dentry
// among inode_setattr's arguments (kernels from 6.3 on pass an idmap first).
const volatile __u32 loader_tgid = 0;
const volatile __u32 setattr_dentry_arg = 0;

struct {
  __uint(type, BPF_MAP_TYPE_HASH);
  __uint(max_entries, 1 << 20);
  __uint(map_flags, BPF_F_NO_PREALLOC);
  __type(key, struct tolvan_file_key);
  __type(value, __u32);
} covered SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_HASH);
  __uint(max_entries, 1 << 16);
  __uint(map_flags, BPF_F_NO_PREALLOC);
  __type(key, struct tolvan_process_file_key);
  __type(value, __u8);  // TOLVAN_BLOCK_* | TOLVAN_ALLOW_RETRY
} answers SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_RINGBUF);
  __uint(max_entries, 1 << 18);
} denials SEC(".maps");

struct rate_window {
  __u64 start;
  __u32 sent;
  __u32 dropped;
};

struct {
  __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
  __uint(max_entries, 1);
  __type(key, __u32);
  __type(value, struct rate_window);
} rate SEC(".maps");

static __always_inline bool key_of(struct inode* inode, struct tolvan_file_key* key) {
  if (!inode) return false;
  key->dev = BPF_CORE_READ(inode, i_sb, s_dev);
  key->ino = BPF_CORE_READ(inode, i_ino);
  return true;
}

static __always_inline __u32 cover_of(struct inode* inode, struct tolvan_file_key* key) {
  if (!key_of(inode, key)) return 0;
  __u32* flags = bpf_map_lookup_elem(&covered, key);
  return flags ? *flags : 0;
}

static __always_inline __u32 tgid_now(void) { return bpf_get_current_pid_tgid() >> 32; }

// Whether the filter let this process through for this file (a question it raised about an
// earlier refusal was answered with allow).
static __always_inline bool answered_allow(const struct tolvan_file_key* file) {
  struct tolvan_process_file_key key = {};
  key.tgid = tgid_now();
  key.file = *file;
  __u8* answer = bpf_map_lookup_elem(&answers, &key);
  return answer && (*answer & TOLVAN_ALLOW_RETRY);
}

static __always_inline void report(__u32 operation, const struct tolvan_file_key* file) {
  __u32 zero = 0;
  struct rate_window* w = bpf_map_lookup_elem(&rate, &zero);
  if (!w) return;
  __u64 now = bpf_ktime_get_ns();
  if (now - w->start > TOLVAN_DENIAL_WINDOW_NS) {
    w->start = now;
    w->sent = 0;
  }
  if (w->sent >= TOLVAN_DENIALS_PER_WINDOW) {
    w->dropped++;
    return;
  }
  struct tolvan_denial* d = bpf_ringbuf_reserve(&denials, sizeof *d, 0);
  if (!d) {
    w->dropped++;
    return;
  }
  __u64 id = bpf_get_current_pid_tgid();
  d->tgid = id >> 32;
  d->tid = (__u32)id;
  d->operation = operation;
  d->dropped = w->dropped;
  d->file = *file;
  bpf_get_current_comm(d->comm, sizeof d->comm);
  bpf_ringbuf_submit(d, 0);
  w->sent++;
  w->dropped = 0;
}

// Refuses `operation` on `inode` when it is covered with `need`; 0 otherwise.
static __always_inline int check(struct inode* inode, __u32 need, __u32 operation) {
  struct tolvan_file_key key;
  if (!(cover_of(inode, &key) & need)) return 0;
  if (tgid_now() == loader_tgid || answered_allow(&key)) return 0;
  report(operation, &key);
  return 1;
}

static __always_inline struct inode* inode_of(struct dentry* dentry) {
  return dentry ? BPF_CORE_READ(dentry, d_inode) : 0;
}

SEC("lsm/path_rename")
int BPF_PROG(tolvan_path_rename, const struct path* old_dir, struct dentry* old_dentry,
             const struct path* new_dir, struct dentry* new_dentry, unsigned int flags) {
  // The file that moves, a file it would replace (or, with RENAME_EXCHANGE, that moves
  // the other way), and the folders that lose or gain a name.
  if (check(inode_of(old_dentry), TOLVAN_COVER_FILE, TOLVAN_OP_RENAME)) return -EPERM;
  if (check(inode_of(new_dentry), TOLVAN_COVER_FILE, TOLVAN_OP_RENAME)) return -EPERM;
  if (check(inode_of(BPF_CORE_READ(new_dir, dentry)), TOLVAN_COVER_FOLDER, TOLVAN_OP_CREATE))
    return -EPERM;
  if ((flags & RENAME_EXCHANGE) &&
      check(inode_of(BPF_CORE_READ(old_dir, dentry)), TOLVAN_COVER_FOLDER, TOLVAN_OP_CREATE))
    return -EPERM;
  return 0;
}

SEC("lsm/path_unlink")
int BPF_PROG(tolvan_path_unlink, const struct path* dir, struct dentry* dentry) {
  if (check(inode_of(dentry), TOLVAN_COVER_FILE, TOLVAN_OP_UNLINK)) return -EPERM;
  return 0;
}

SEC("lsm/path_rmdir")
int BPF_PROG(tolvan_path_rmdir, const struct path* dir, struct dentry* dentry) {
  if (check(inode_of(dentry), TOLVAN_COVER_FILE | TOLVAN_COVER_FOLDER, TOLVAN_OP_RMDIR))
    return -EPERM;
  return 0;
}

SEC("lsm/path_link")
int BPF_PROG(tolvan_path_link, struct dentry* old_dentry, const struct path* new_dir,
             struct dentry* new_dentry) {
  if (check(inode_of(old_dentry), TOLVAN_COVER_FILE, TOLVAN_OP_LINK)) return -EPERM;
  if (check(inode_of(BPF_CORE_READ(new_dir, dentry)), TOLVAN_COVER_FOLDER, TOLVAN_OP_CREATE))
    return -EPERM;
  return 0;
}

// Creating a name in a covered folder: files (open with O_CREAT comes here too), device
// nodes, folders and symbolic links.
SEC("lsm/path_mknod")
int BPF_PROG(tolvan_path_mknod, const struct path* dir, struct dentry* dentry) {
  if (check(inode_of(BPF_CORE_READ(dir, dentry)), TOLVAN_COVER_FOLDER, TOLVAN_OP_CREATE))
    return -EPERM;
  return 0;
}

SEC("lsm/path_mkdir")
int BPF_PROG(tolvan_path_mkdir, const struct path* dir, struct dentry* dentry) {
  if (check(inode_of(BPF_CORE_READ(dir, dentry)), TOLVAN_COVER_FOLDER, TOLVAN_OP_CREATE))
    return -EPERM;
  return 0;
}

SEC("lsm/path_symlink")
int BPF_PROG(tolvan_path_symlink, const struct path* dir, struct dentry* dentry) {
  if (check(inode_of(BPF_CORE_READ(dir, dentry)), TOLVAN_COVER_FOLDER, TOLVAN_OP_CREATE))
    return -EPERM;
  return 0;
}

// truncate(2), and on kernels before 6.2 also ftruncate and O_TRUNC.
SEC("lsm/path_truncate")
int BPF_PROG(tolvan_path_truncate, const struct path* path) {
  if (check(inode_of(BPF_CORE_READ(path, dentry)), TOLVAN_COVER_FILE, TOLVAN_OP_TRUNCATE))
    return -EPERM;
  return 0;
}

// ftruncate and O_TRUNC from 6.2 on (the loader leaves this out where the hook is missing).
SEC("lsm/file_truncate")
int BPF_PROG(tolvan_file_truncate, struct file* file) {
  if (check(BPF_CORE_READ(file, f_inode), TOLVAN_COVER_FILE, TOLVAN_OP_TRUNCATE)) return -EPERM;
  return 0;
}

// Every attribute change: mode, owner, times and every form of truncation.
SEC("lsm/inode_setattr")
int BPF_PROG(tolvan_inode_setattr, void* first, void* second) {
  struct dentry* dentry = setattr_dentry_arg == 1 ? second : first;
  if (check(inode_of(dentry), TOLVAN_COVER_FILE, TOLVAN_OP_SETATTR)) return -EPERM;
  return 0;
}

// An open of a file whose block the filter has cached for this process and this kind of
// open (reading or writing).
SEC("lsm/file_open")
int BPF_PROG(tolvan_file_open, struct file* file) {
  struct tolvan_process_file_key key = {};
  if (!key_of(BPF_CORE_READ(file, f_inode), &key.file)) return 0;
  key.tgid = tgid_now();
  __u8* blocked = bpf_map_lookup_elem(&answers, &key);
  if (!blocked) return 0;
  __u8 kind = (BPF_CORE_READ(file, f_mode) & FMODE_WRITE) ? TOLVAN_BLOCK_WRITE : TOLVAN_BLOCK_READ;
  if (!(*blocked & kind)) return 0;
  report(TOLVAN_OP_OPEN, &key.file);
  return -EPERM;
}

// A covered inode that is freed with no name left is gone: its number may be given to a
// new file, which must not inherit the cover. (An inode evicted from the cache while it
// still has names keeps its entry.)
SEC("lsm/inode_free_security")
int BPF_PROG(tolvan_inode_free, struct inode* inode) {
  struct tolvan_file_key key;
  if (!key_of(inode, &key)) return 0;
  if (BPF_CORE_READ(inode, i_nlink) != 0) return 0;
  bpf_map_delete_elem(&covered, &key);
  return 0;
}
