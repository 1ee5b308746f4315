// A ProcessHandleSource for tests: processes are identities the test declares running;
// a handle sees the test end them, and records whether it was told to terminate.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/process_handle.h"

namespace tolvan::platform {

// Running and terminated identities share one mutex. Each handle keeps a raw pointer to its owner,
// so the source must outlive every handle it gave out.
class FakeProcessHandles : public ProcessHandleSource {
 public:
  void Start(const ProcessIdentity& identity) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_.push_back(identity);
  }
  void End(const ProcessIdentity& identity) {
    std::lock_guard<std::mutex> lock(mutex_);
    // std::erase drops every equal entry, so one End undoes any number of Starts of the same
    // identity.
    std::erase(running_, identity);
  }
  bool Running(const ProcessIdentity& identity) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const ProcessIdentity& p : running_) {
      if (p == identity) return true;
    }
    return false;
  }
  std::vector<ProcessIdentity> Terminated() {
    std::lock_guard<std::mutex> lock(mutex_);
    return terminated_;
  }

  std::unique_ptr<ProcessHandle> Open(const ProcessIdentity& identity) override {
    // Like the system source, this gives a null handle for an identity that is not running.
    if (!Running(identity)) return nullptr;
    return std::make_unique<Handle>(this, identity);
  }

 private:
  class Handle : public ProcessHandle {
   public:
    Handle(FakeProcessHandles* owner, ProcessIdentity identity)
        : owner_(owner), identity_(identity) {}
    bool IsRunning() override { return owner_->Running(identity_); }
    int Terminate() override {
      if (!owner_->Running(identity_)) return -1;
      {
        std::lock_guard<std::mutex> lock(owner_->mutex_);
        owner_->terminated_.push_back(identity_);
      }
      owner_->End(identity_);
      return 0;
    }

   private:
    FakeProcessHandles* owner_;
    ProcessIdentity identity_;
  };

  std::mutex mutex_;
  std::vector<ProcessIdentity> running_;
  std::vector<ProcessIdentity> terminated_;
};

}  // namespace tolvan::platform
