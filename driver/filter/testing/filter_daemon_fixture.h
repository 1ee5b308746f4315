// The fixture of the end-to-end tests of TolvanFilter: a real daemon on a scratch tmpfs,
// this test process as its service on the port, a control connection, and openers in
// child processes. Root only (skips otherwise); every test stops the daemon it started.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/utf16.h"
#include "driver/core/record_fixtures.h"
#include "driver/filter/port_client.h"
#include "driver/filter/testing/daemon_process.h"
#include "platform/mount_scratch.h"

namespace tolvan::testing {

// Opens `path` in a clean process; MODE letters as the opener takes them ("r", "w", ...).
// Returns 0 or the open's errno.
inline int OpenInChild(const std::string& path, const std::string& mode) {
  return RunOpener({mode, path});
}

class FilterDaemonFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!scratch_.ok()) GTEST_SKIP() << "needs root: " << scratch_.error();
    secret_ = scratch_.WriteFile("secret.txt", "secret");
    plain_ = scratch_.WriteFile("plain.txt", "plain");
    tool_ = scratch_.dir() + "/tool";
    std::filesystem::copy_file("/bin/true", tool_);
    chmod(tool_.c_str(), 0755);
  }
  void TearDown() override {
    service_.Close();
    control_.Close();
    daemon_.Kill();
    if (HasFailure()) {
      std::ifstream in(runtime_.path() + "filter.log");
      std::cerr << "filter log:\n" << in.rdbuf();
    }
  }

  // Upper-case pattern for a path (the service uploads upper-case patterns).
  static std::u16string U(const std::string& s) { return Utf16Upcase(ToUtf16(s)); }

  // Records of one group that `op` the files whose path matches `pattern`, for the access
  // bits `access` (0: any access).
  static std::vector<DriverRuleRecord> Rule(uint32_t group, const std::string& pattern,
                                            uint32_t op, uint32_t access = 0) {
    if (access == 0) return {fixtures::PathRecord(group, U(pattern), op, OpSkipGroup)};
    return {fixtures::PathRecord(group, U(pattern), OpNext, OpSkipGroup),
            fixtures::AccessRecord(group, access, op, OpSkipGroup)};
  }

  bool StartDaemon(DaemonProcess* daemon, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--mount", scratch_.dir()};
    if (!extra.empty() && extra[0] == "--mounts-under") args.clear();
    args.insert(args.end(), extra.begin(), extra.end());
    return daemon->Exec(TOLVAN_FILTER_PROGRAM, args, runtime_.path(),
                        runtime_.path() + "filter.log");
  }

  // Starts TolvanFilter on the scratch mount (with `extra` arguments), connects the service
  // (this test process) and a control connection, and uploads `records` (scanning on).
  void Start(const std::vector<DriverRuleRecord>& records, std::vector<std::string> extra = {}) {
    ASSERT_TRUE(StartDaemon(&daemon_, std::move(extra)));
    ASSERT_EQ(control_.Connect(runtime_.path(), PortRole::kControl), 0);
    ASSERT_EQ(service_.Connect(runtime_.path(), PortRole::kService), 0);
    ASSERT_EQ(control_.Upload(records), 0);
  }

  // Opens in a child on another thread while the test answers on the port.
  struct Opener {
    std::thread thread;
    std::atomic<int> result{-100};
    ~Opener() {
      if (thread.joinable()) thread.join();
    }
  };
  void OpenLater(Opener* o, const std::string& path, const std::string& mode) {
    o->thread = std::thread([o, path, mode] { o->result = OpenInChild(path, mode); });
  }
  int Join(Opener* o) {
    o->thread.join();
    return o->result;
  }

  // A service on this test's connection that answers every request with `verdict` (after
  // `delay_ms`) and posts the read again, until `stop`; counts in `answered`.
  std::thread AnswerEvery(std::atomic<bool>* stop, std::atomic<int>* answered,
                          std::function<uint32_t(const ScanRequestMessage&)> verdict,
                          int delay_ms = 0) {
    return std::thread([this, stop, answered, verdict, delay_ms] {
      for (int i = 0; i < 6; ++i) service_.PostRead();
      ScanRequestMessage m;
      while (!*stop) {
        if (service_.Receive(&m, 100) != 0) continue;
        if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        service_.Reply(m, verdict(m));
        service_.PostRead();
        ++*answered;
      }
    });
  }

  // Stops the filter started by Start, so that a test may start another.
  void Stop() {
    service_.Close();
    control_.Close();
    daemon_.Kill();
  }

  // Waits up to `timeout_ms` for the daemon's log to hold `text`.
  bool LogHas(const std::string& text, int timeout_ms = 5000) {
    for (int waited = 0;; waited += 50) {
      std::ifstream in(runtime_.path() + "filter.log");
      std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (log.find(text) != std::string::npos) return true;
      if (waited >= timeout_ms) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  platform::ScratchMount scratch_;
  TempRuntimeDir runtime_;
  DaemonProcess daemon_;
  PortClient service_, control_;
  std::string secret_, plain_, tool_;
};

}  // namespace tolvan::testing
