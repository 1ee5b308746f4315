// The few kernel types the guard program reads, declared with only the members it uses.
// preserve_access_index makes every member access a CO-RE relocation: libbpf finds the
// real offsets in the running kernel's BTF at load time, so the one object works on every
// kernel that has the BPF LSM, and the tree needs no full vmlinux.h of one kernel.
#pragma once

typedef unsigned char __u8;
typedef unsigned short __u16;
typedef unsigned int __u32;
typedef unsigned long long __u64;
typedef int __s32;
typedef long long __s64;
typedef __u16 __be16;
typedef __u32 __be32;
typedef __u32 __wsum;
typedef _Bool bool;
#define true 1
#define false 0

// The map types, flags and helper numbers libbpf's headers refer to.
enum bpf_map_type {
  BPF_MAP_TYPE_HASH = 1,
  BPF_MAP_TYPE_ARRAY = 2,
  BPF_MAP_TYPE_PERCPU_ARRAY = 6,
  BPF_MAP_TYPE_RINGBUF = 27,
};
enum {
  BPF_ANY = 0,
  BPF_NOEXIST = 1,
};
enum {
  BPF_F_NO_PREALLOC = 1,
};

struct super_block {
  __u32 s_dev;  // kernel dev_t: major << 20 | minor
} __attribute__((preserve_access_index));

struct inode {
  unsigned long i_ino;
  struct super_block* i_sb;
  unsigned int i_nlink;
  __u16 i_mode;
} __attribute__((preserve_access_index));

struct dentry {
  struct inode* d_inode;
} __attribute__((preserve_access_index));

struct vfsmount;

struct path {
  struct vfsmount* mnt;
  struct dentry* dentry;
} __attribute__((preserve_access_index));

struct file {
  unsigned int f_mode;  // FMODE_*
  struct path f_path;
  struct inode* f_inode;
} __attribute__((preserve_access_index));

struct iattr {
  unsigned int ia_valid;
} __attribute__((preserve_access_index));

struct qstr;
struct mnt_idmap;
struct user_namespace;
