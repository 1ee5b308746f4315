/*
 * Loads the kernel guard program through its generated skeleton and drives its maps: covered for
 * protected inodes, answers for per-process file decisions, and the denials ring buffer. Start
 * checks that bpf is among the active LSMs when that list can be read, and fills the program's
 * read-only settings. It leaves out the file_truncate program on kernels without that hook, then
 * loads, attaches and opens the ring buffer. Any failure returns null with a reason in why. Map
 * keys use the kernel's device numbering, so every dev_t goes through KernelDev first.
 */
#include "driver/filter/lsm/lsm_guard.h"

#include <bpf/bpf.h>
#include <bpf/btf.h>
#include <bpf/libbpf.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "driver/filter/lsm/guard_abi.h"
#include "tolvan_guard.skel.h"

namespace tolvan {
namespace {

// Returning 0 for every message keeps libbpf's own messages out of the output.
int Quiet(enum libbpf_print_level, const char*, va_list) { return 0; }

// Whether the active LSM list names bpf ("" when securityfs cannot be read).
std::string ActiveLsms() {
  std::ifstream in("/sys/kernel/security/lsm");
  std::string list;
  std::getline(in, list);
  return list;
}

// Splits on commas and needs an exact entry: "capability,bpf" has bpf, "capability,bpfx" does not.
// An empty list never matches.
bool ListHas(const std::string& list, const std::string& name) {
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    if (list.compare(at, end - at, name) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Kernels from 6.3 on pass an idmap before the dentry to inode_setattr.
uint32_t SetattrDentryArg() {
  struct btf* vmlinux = btf__load_vmlinux_btf();
  if (!vmlinux) return 0;
  uint32_t arg = 0;
  int id = btf__find_by_name_kind(vmlinux, "bpf_lsm_inode_setattr", BTF_KIND_FUNC);
  if (id > 0) {
    const struct btf_type* func = btf__type_by_id(vmlinux, id);
    const struct btf_type* proto = func ? btf__type_by_id(vmlinux, func->type) : nullptr;
    // The hook's prototype has three parameters only when an idmap comes first, which puts the
    // dentry at index 1. Without vmlinux BTF or the function, index 0 is used.
    if (proto && btf_vlen(proto) == 3) arg = 1;
  }
  btf__free(vmlinux);
  return arg;
}

// An id above zero means the kernel's BTF has the LSM hook of that name.
bool KernelHasHook(const char* hook) {
  return libbpf_find_vmlinux_btf_id(hook, BPF_LSM_MAC) > 0;
}

tolvan_process_file_key ProcessFile(uint32_t pid, dev_t dev, ino_t ino) {
  // Value-initialisation zeros pad, so equal process and file pairs give byte-equal map keys.
  tolvan_process_file_key key{};
  key.tgid = pid;
  key.file.dev = LsmGuard::KernelDev(dev);
  key.file.ino = ino;
  return key;
}

// Turns a libbpf result into 0 or a positive errno, using EIO when errno was left at 0.
int Errno(int result) { return result == 0 ? 0 : (errno != 0 ? errno : EIO); }

// Deletes every key of `map_fd` for which `match` holds.
template <typename Key, typename Match>
void DeleteWhere(int map_fd, Match match) {
  // Keys are collected over one full get_next_key pass and deleted only afterwards, so the
  // iteration never runs over a map it is changing.
  std::vector<Key> doomed;
  Key key{}, next{};
  Key* previous = nullptr;
  while (bpf_map_get_next_key(map_fd, previous, &next) == 0) {
    if (match(next)) doomed.push_back(next);
    key = next;
    previous = &key;
  }
  for (const Key& k : doomed) bpf_map_delete_elem(map_fd, &k);
}

}  // namespace

struct LsmGuard::Parts {
  tolvan_guard* skeleton = nullptr;
  ring_buffer* ring = nullptr;
  const std::function<void(const Denial&)>* sink = nullptr;
  // The ring buffer is freed before the skeleton whose map it reads.
  ~Parts() {
    if (ring) ring_buffer__free(ring);
    if (skeleton) tolvan_guard__destroy(skeleton);
  }
};

std::unique_ptr<LsmGuard> LsmGuard::Start(std::string* why) {
  libbpf_set_print(Quiet);
  std::string lsms = ActiveLsms();
  // An unreadable LSM list lets loading go on; only a readable list without bpf stops here.
  if (!lsms.empty() && !ListHas(lsms, "bpf")) {
    *why = "the BPF LSM is not active (active: " + lsms + ")";
    return nullptr;
  }
  // On every failure below, parts still owns what was made, and its destructor frees it.
  auto parts = std::make_unique<Parts>();
  parts->skeleton = tolvan_guard__open();
  if (!parts->skeleton) {
    *why = std::string("cannot open the guard program: ") + strerror(errno);
    return nullptr;
  }
  tolvan_guard* s = parts->skeleton;
  // Read-only data is filled between open and load, because libbpf freezes it at load.
  s->rodata->loader_tgid = static_cast<uint32_t>(getpid());
  s->rodata->setattr_dentry_arg = SetattrDentryArg();
  // ftruncate and O_TRUNC have their own hook from 6.2 on; before, path_truncate sees them.
  if (!KernelHasHook("file_truncate")) bpf_program__set_autoload(s->progs.tolvan_file_truncate, false);
  if (int err = tolvan_guard__load(s); err != 0) {
    *why = std::string("the kernel refuses the guard program: ") + strerror(-err);
    return nullptr;
  }
  if (int err = tolvan_guard__attach(s); err != 0) {
    *why = std::string("the kernel refuses to attach the guard program: ") + strerror(-err);
    return nullptr;
  }
  parts->ring = ring_buffer__new(
      bpf_map__fd(s->maps.denials),
      [](void* context, void* data, size_t size) -> int {
        auto* p = static_cast<Parts*>(context);
        // Records shorter than a denial are skipped, as are any that arrive with no sink set. comm
        // need not end in NUL, so strnlen bounds it.
        if (size < sizeof(tolvan_denial) || !p->sink) return 0;
        tolvan_denial d;
        std::memcpy(&d, data, sizeof d);
        (*p->sink)(Denial{d.tgid, d.tid, d.operation, d.dropped, d.file.dev, d.file.ino,
                          std::string(d.comm, strnlen(d.comm, sizeof d.comm))});
        return 0;
      },
      parts.get(), nullptr);
  if (!parts->ring) {
    *why = std::string("cannot read the guard's denials: ") + strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<LsmGuard>(new LsmGuard(std::move(parts)));
}

LsmGuard::LsmGuard(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
LsmGuard::~LsmGuard() = default;

// For example, major 8 and minor 1 give (8 << 20) | 1 = 8388609.
uint64_t LsmGuard::KernelDev(dev_t st_dev) {
  return (uint64_t(major(st_dev)) << 20) | minor(st_dev);
}

int LsmGuard::Cover(dev_t dev, ino_t ino, uint32_t cover) {
  tolvan_file_key key{KernelDev(dev), ino};
  // BPF_ANY replaces any earlier value, so the bits passed become the inode's whole cover rather
  // than being added to it.
  uint32_t value = cover;
  return Errno(bpf_map_update_elem(bpf_map__fd(parts_->skeleton->maps.covered), &key, &value,
                                   BPF_ANY));
}

int LsmGuard::Uncover(dev_t dev, ino_t ino) {
  tolvan_file_key key{KernelDev(dev), ino};
  return Errno(bpf_map_delete_elem(bpf_map__fd(parts_->skeleton->maps.covered), &key));
}

void LsmGuard::UncoverAllExcept(const std::set<std::pair<dev_t, ino_t>>& keep) {
  std::set<std::pair<uint64_t, uint64_t>> kept;
  for (const auto& [dev, ino] : keep) kept.emplace(KernelDev(dev), ino);
  DeleteWhere<tolvan_file_key>(bpf_map__fd(parts_->skeleton->maps.covered),
                               [&](const tolvan_file_key& k) { return !kept.count({k.dev, k.ino}); });
}

size_t LsmGuard::covered_count() const {
  int fd = bpf_map__fd(parts_->skeleton->maps.covered);
  size_t count = 0;
  tolvan_file_key key{}, next{};
  tolvan_file_key* previous = nullptr;
  // Counts by walking every key, so the cost grows with the size of the map.
  while (bpf_map_get_next_key(fd, previous, &next) == 0) {
    ++count;
    key = next;
    previous = &key;
  }
  return count;
}

// Adds `bits` to what the answers map holds for the process and file.
int LsmGuard::Answer(uint32_t pid, dev_t dev, ino_t ino, uint8_t bits) {
  tolvan_process_file_key key = ProcessFile(pid, dev, ino);
  int fd = bpf_map__fd(parts_->skeleton->maps.answers);
  uint8_t value = 0;
  // A missing entry starts at 0. The bits are OR-ed, so a block and a retry permission can sit on
  // one key.
  if (bpf_map_lookup_elem(fd, &key, &value) != 0) value = 0;
  value |= bits;
  return Errno(bpf_map_update_elem(fd, &key, &value, BPF_ANY));
}

int LsmGuard::CacheBlock(uint32_t pid, dev_t dev, ino_t ino, bool writing) {
  return Answer(pid, dev, ino, writing ? TOLVAN_BLOCK_WRITE : TOLVAN_BLOCK_READ);
}

int LsmGuard::AllowRetry(uint32_t pid, dev_t dev, ino_t ino) {
  return Answer(pid, dev, ino, TOLVAN_ALLOW_RETRY);
}

void LsmGuard::ForgetProcess(uint32_t pid) {
  DeleteWhere<tolvan_process_file_key>(bpf_map__fd(parts_->skeleton->maps.answers),
                                       [pid](const tolvan_process_file_key& k) { return k.tgid == pid; });
}

void LsmGuard::ForgetAnswers() {
  DeleteWhere<tolvan_process_file_key>(bpf_map__fd(parts_->skeleton->maps.answers),
                                       [](const tolvan_process_file_key&) { return true; });
}

int LsmGuard::denial_fd() const { return ring_buffer__epoll_fd(parts_->ring); }

size_t LsmGuard::DrainDenials(const std::function<void(const Denial&)>& sink) {
  // The sink is reachable by the callback only during this consume. A negative result counts as
  // nothing drained.
  parts_->sink = &sink;
  int n = ring_buffer__consume(parts_->ring);
  parts_->sink = nullptr;
  return n > 0 ? size_t(n) : 0;
}

const char* LsmGuard::OperationName(uint32_t operation) {
  switch (operation) {
    case TOLVAN_OP_RENAME: return "rename";
    case TOLVAN_OP_UNLINK: return "unlink";
    case TOLVAN_OP_RMDIR: return "rmdir";
    case TOLVAN_OP_LINK: return "link";
    case TOLVAN_OP_TRUNCATE: return "truncate";
    case TOLVAN_OP_SETATTR: return "attribute change";
    case TOLVAN_OP_CREATE: return "create";
    case TOLVAN_OP_OPEN: return "open";
    default: return "operation";
  }
}

}  // namespace tolvan
