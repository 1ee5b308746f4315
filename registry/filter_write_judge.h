// The registry write judge that asks TolvanFilter: each value write goes to the filter's
// port on a connection of the registry role, and the filter decides it as the kernel
// filter decides a registry callback (rule table, remembered verdicts, the service and,
// through it, the user). When the filter does not run, or anything fails on the way, the
// write goes ahead.
//
// A registry connection carries one question at a time, so connections are kept in a
// small pool: writers on several threads ask at once, each on its own connection.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "registry/registry_write_judge.h"

namespace tolvan {

class PortClient;

class FilterWriteJudge final : public RegistryWriteJudge {
 public:
  // `runtime_folder`: where the filter's port lives (with a trailing '/').
  explicit FilterWriteJudge(std::string runtime_folder);
  ~FilterWriteJudge() override;

  bool Allows(const ScanRequest& request) override;

 private:
  static constexpr size_t kMaxIdleConnections = 8;
  std::string runtime_folder_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<PortClient>> idle_;  // guarded by mutex_
};

}  // namespace tolvan
