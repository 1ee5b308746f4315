#include "registry/filter_write_judge.h"

#include "driver/filter/port_client.h"

namespace tolvan {

FilterWriteJudge::FilterWriteJudge(std::string runtime_folder)
    : runtime_folder_(std::move(runtime_folder)) {}

FilterWriteJudge::~FilterWriteJudge() = default;

bool FilterWriteJudge::Allows(const ScanRequest& request) {
  std::unique_ptr<PortClient> client;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      client = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!client) {
      client = std::make_unique<PortClient>();
      // One try, no waiting: a filter that does not listen is a filter that does not run.
      if (client->Connect(runtime_folder_, PortRole::kRegistry, 0) != 0) return true;
    }
    // No time limit: the filter answers within its own deadlines, or waits for the user
    // after the service said "pending". A filter that goes away closes the connection.
    int64_t verdict = client->Judge(request, -1);
    if (verdict < 0) {
      // A kept connection may belong to a filter that restarted: ask once on a new one.
      client.reset();
      continue;
    }
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdleConnections) idle_.push_back(std::move(client));
    return verdict != VerdictBlock;
  }
  return true;
}

}  // namespace tolvan
