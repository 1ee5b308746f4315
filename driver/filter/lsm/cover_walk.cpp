/*
 * Turns a rule table's CoverPlan into covers. For each planned folder, Resolve finds every
 * directory whose path upper-cases to it. Walk then lists that directory's entries, and everything
 * below them when the folder is deep, asking the table whether each path may be covered. Each hit
 * reaches the sink through Cover, which enforces the limit and counts into result. stop is checked
 * between planned folders and before each directory is read, so a stopped walk returns a partial
 * result with stopped set.
 */
#include "driver/filter/lsm/cover_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/utf16.h"
#include "driver/core/port_messages.h"
#include "driver/filter/lsm/lsm_guard.h"

namespace tolvan {
namespace {

class Walker {
 public:
  Walker(const RuleSnapshot& table, const CoverSink& sink, const std::atomic<bool>& stop,
         size_t limit, const std::function<void(const std::string&)>& progress)
      : table_(table), sink_(sink), stop_(stop), limit_(limit), progress_(progress) {}

  // Every real folder whose upper-cased path is `folder` (there may be several that differ
  // only in case), each walked.
  void Resolve(const CoverFolder& folder) {
    // Each component of the upper-cased folder is matched against the real entries of every
    // candidate so far, so "/HOME/A/" can resolve to both /home/a and /Home/A. Empty components,
    // such as the one after the trailing '/', are skipped. An empty candidate list ends the
    // search.
    std::vector<std::string> found = {"/"};
    std::u16string_view rest(folder.folder);
    rest.remove_prefix(1);
    while (!rest.empty() && !found.empty()) {
      size_t slash = rest.find(u'/');
      std::u16string_view name = rest.substr(0, slash);
      rest.remove_prefix(slash == std::u16string_view::npos ? rest.size() : slash + 1);
      if (name.empty()) continue;
      std::vector<std::string> next;
      for (const std::string& parent : found) MatchNames(parent, name, &next);
      found = std::move(next);
    }
    for (const std::string& dir : found) {
      struct stat st;
      // lstat keeps a symbolic link that carries the folder's name from being walked as the
      // folder.
      if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      // A creation folder is covered against new entries. It is also covered as a file when the
      // table may cover its own path.
      if (folder.creation)
        Cover(st, LsmGuard::kFolder | (MayCover(dir) ? LsmGuard::kFile : 0), dir);
      // The root is passed as "" so that joined paths read "/x" rather than "//x".
      Walk(dir == "/" ? "" : dir, folder.deep);
    }
  }

  CoverWalkResult result;

 private:
  void MatchNames(const std::string& parent, std::u16string_view upper,
                  std::vector<std::string>* out) {
    DIR* d = opendir(parent.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
      std::string_view n(e->d_name);
      if (n == "." || n == "..") continue;
      if (Utf16Upcase(ToUtf16(n)) == upper)
        out->push_back((parent == "/" ? "" : parent) + "/" + std::string(n));
    }
    closedir(d);
  }

  bool MayCover(const std::string& path) {
    std::u16string p = ToUtf16(path);
    return p.size() <= kMaxPathUnits && table_.MayCover(p, EventFile);
  }

  void Cover(const struct stat& st, uint32_t cover, const std::string& path) {
    if (cover == 0) return;
    // Once files plus folders reach limit_, no further cover reaches the sink. A cover that
    // carries both bits counts as a file.
    if (result.files + result.folders >= limit_) {
      result.truncated = true;
      return;
    }
    sink_(st.st_dev, st.st_ino, cover, path);
    if (cover & LsmGuard::kFile) ++result.files;
    else ++result.folders;
  }

  // Everything below `dir` ("" for the root), or its own entries only when not `deep`.
  void Walk(const std::string& dir, bool deep) {
    std::vector<std::string> pending = {dir};
    while (!pending.empty()) {
      if (stop_) {
        result.stopped = true;
        return;
      }
      std::string here = std::move(pending.back());
      pending.pop_back();
      DIR* d = opendir(here.empty() ? "/" : here.c_str());
      if (!d) continue;
      while (dirent* e = readdir(d)) {
        std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        if (++result.entries % 100000 == 0)
          progress_("covering: " + std::to_string(result.entries) + " entries looked at");
        std::string path = here + "/" + std::string(n);
        struct stat st;
        // AT_SYMLINK_NOFOLLOW stats the link itself, so a link to a directory is not S_ISDIR and
        // is never pushed.
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        uint32_t cover = MayCover(path) ? LsmGuard::kFile : 0;
        if (S_ISDIR(st.st_mode)) {
          // The path without a trailing '/' decides the file bit. The folder bit is given only
          // when the table may cover the path with a '/' added.
          if (MayCover(path + "/")) cover |= LsmGuard::kFolder;
          if (deep) pending.push_back(path);
        }
        Cover(st, cover, path);
      }
      closedir(d);
    }
  }

  const RuleSnapshot& table_;
  const CoverSink& sink_;
  const std::atomic<bool>& stop_;
  size_t limit_;
  const std::function<void(const std::string&)>& progress_;
};

}  // namespace

CoverWalkResult WalkCover(const RuleSnapshot& table, const CoverSink& sink,
                          const std::atomic<bool>& stop, size_t limit,
                          const std::function<void(const std::string&)>& progress) {
  Walker walker(table, sink, stop, limit, progress);
  for (const CoverFolder& folder : PlanCover(table).folders) {
    if (stop) {
      walker.result.stopped = true;
      break;
    }
    walker.Resolve(folder);
  }
  return walker.result;
}

}  // namespace tolvan
