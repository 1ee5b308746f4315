// A scratch tmpfs for tests and benchmarks that need a filesystem of their own to mark:
// mounted under /tmp on construction, lazily unmounted and removed on destruction, so a
// failing test never leaves a mark on a filesystem anyone else uses. Needs root.
#pragma once

#include <string>

namespace tolvan::platform {

class ScratchMount {
 public:
  // Mounts under /tmp, or under `parent` (e.g. inside another scratch mount, to show a
  // mount appearing below a watched folder).
  explicit ScratchMount(const std::string& parent = "/tmp");
  ~ScratchMount();
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  // False when not root or the mount failed; error() says why.
  bool ok() const { return !dir_.empty(); }
  const std::string& error() const { return error_; }
  // Mount point, without a trailing '/'.
  const std::string& dir() const { return dir_; }

  // Writes `text` to dir()/name; returns the full path (empty on failure).
  std::string WriteFile(const std::string& name, const std::string& text, unsigned mode = 0644);

 private:
  std::string dir_;
  std::string error_;
};

}  // namespace tolvan::platform
