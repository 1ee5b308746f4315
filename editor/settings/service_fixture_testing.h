// Test support: a real TolvanService (and TolvanCtl runs) in scratch data and runtime
// folders, with a stand-in of the filter's port so its scanner starts without fanotify.
// Everything started here is stopped by the destructor. Needs TOLVAN_PROGRAM_DIR.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/filter/testing/daemon_process.h"
#include "service/scanner/fake_filter_port_testing.h"
#include "tray/client/service_manager.h"

namespace tolvan::testing {

class ServiceFixture {
 public:
  ServiceFixture() {
    data_ = scratch_.path() + "data/";
    runtime_ = scratch_.path() + "run/";
    std::filesystem::create_directories(data_);
    std::filesystem::create_directories(runtime_);
    // The editor in this process and every program started here use these folders.
    setenv("TOLVAN_DATA_DIR", data_.c_str(), 1);
    setenv("TOLVAN_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  ~ServiceFixture() {
    StopService();
    unsetenv("TOLVAN_DATA_DIR");
    unsetenv("TOLVAN_RUNTIME_DIR");
  }
  ServiceFixture(const ServiceFixture&) = delete;
  ServiceFixture& operator=(const ServiceFixture&) = delete;

  // Starts the service; true once `client` (connected) reaches it.
  bool StartService(CServiceControl& client) {
    if (!filter_) {
      filter_ = std::make_unique<FakeFilterPort>(runtime_);
      filter_->unload_status = 0xC01C0010;  // refused: it stays loaded across restarts
    }
    if (!service_.Exec(std::string(TOLVAN_PROGRAM_DIR) + "TolvanService", {}, runtime_,
                       scratch_.path() + "service.log")) {
      return false;
    }
    return WaitFor([&] { return client.IsServiceReachable() != 0; });
  }
  void StopService() {
    service_.Kill();
    filter_.reset();
  }

  // Runs TolvanCtl with `args`; its exit code (-1 when it did not end in time).
  int Ctl(const std::vector<std::string>& args) {
    DaemonProcess ctl;
    if (!ctl.Exec(std::string(TOLVAN_PROGRAM_DIR) + "TolvanCtl", args, runtime_,
                  scratch_.path() + "ctl.log")) {
      return -1;
    }
    return ctl.Wait(30000);
  }

  static bool WaitFor(const std::function<bool()>& condition, int limit_ms = 10000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < until) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string ServiceLog() const { return ReadFile(scratch_.path() + "service.log"); }
  std::string CtlLog() const { return ReadFile(scratch_.path() + "ctl.log"); }

  const std::string& scratch() const { return scratch_.path(); }
  const std::string& data() const { return data_; }
  const std::string& runtime() const { return runtime_; }
  std::string SettingFile() const { return data_ + "Orvantis/Tolvan/Setting.xml"; }

 private:
  TempRuntimeDir scratch_;
  std::string data_;
  std::string runtime_;
  std::unique_ptr<FakeFilterPort> filter_;
  DaemonProcess service_;
};

}  // namespace tolvan::testing
