#include "service/host/scanner_lifecycle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvan {
namespace {

class RecordingBroadcast : public CUIBroadcastAccess {
 public:
  int UpdateSettingBroadcast() override { return Add("UpdateSettingBroadcast"); }
  int ServiceStart() override { return Add("ServiceStart"); }
  int ServiceStop() override { return Add("ServiceStop"); }
  int ServiceRestart() override { return Add("ServiceRestart"); }
  int Add(const char* name) {
    sent.push_back(name);
    return 0;
  }
  std::vector<std::string> sent;
};

// Behaves as the scanner: a start of a running scanner is a restart; a failing start
// leaves it closed without a word, or, with `keep`, a failing restart runs on with what it
// had.
class ScriptedScanner : public ProtectionScanner {
 public:
  int Open(CUIBroadcastAccess* broadcast, std::string* error) override {
    bool restart = open;
    if (fail) {
      open = restart && keep;
      *error = "cannot start";
      return -1;
    }
    open = true;
    restart ? broadcast->ServiceRestart() : broadcast->ServiceStart();
    last = broadcast;
    if (after_open) after_open();
    return 0;
  }
  void Close() override {
    ++closes;
    if (open && last) last->ServiceStop();
    open = false;
  }
  bool IsOpen() const override { return open; }
  bool UnloadProtect() const override { return protect; }
  void SetSelfRestartHandler(std::function<void(bool running)> handler) override {
    self_restart = std::move(handler);
  }
  std::function<void(bool running)> self_restart;
  // Runs as a start succeeds, before Open returns (what the scanner's threads may do then).
  std::function<void()> after_open;
  bool open = false;
  bool fail = false;
  bool protect = false;
  bool keep = false;
  int closes = 0;
  CUIBroadcastAccess* last = nullptr;
};

TEST(ScannerLifecycle, FailedRestartClosesTheScannerAndTellsTheUserInterfaces) {
  ScriptedScanner scanner;
  RecordingBroadcast broadcast;
  std::vector<std::string> errors;
  std::vector<bool> accepted_changes;
  ScannerLifecycle lifecycle(&scanner, &broadcast, [&](const std::string& e) { errors.push_back(e); });
  lifecycle.SetStopAcceptedObserver([&](bool accepted) { accepted_changes.push_back(accepted); });

  scanner.protect = true;
  ASSERT_EQ(lifecycle.RestartScanner(), 0);
  EXPECT_FALSE(lifecycle.StopAccepted());  // unload protection: the service refuses stops
  scanner.fail = true;
  EXPECT_EQ(lifecycle.RestartScanner(), -1);
  EXPECT_FALSE(lifecycle.IsScannerRunning());
  EXPECT_TRUE(lifecycle.StopAccepted());
  EXPECT_EQ(scanner.closes, 0) << "a failed start leaves the filter for the next start";
  EXPECT_EQ(broadcast.sent, (std::vector<std::string>{"ServiceStart", "ServiceStop"}));
  EXPECT_EQ(errors, std::vector<std::string>{"cannot start"});
  EXPECT_EQ(accepted_changes, (std::vector<bool>{false, true}));

  // A scanner under unload protection that ends by itself no longer holds the service,
  // and the supervisor hears so (it refused manual stops meanwhile).
  scanner.fail = false;
  ASSERT_EQ(lifecycle.RestartScanner(), 0);
  EXPECT_FALSE(lifecycle.StopAccepted());
  scanner.open = false;
  EXPECT_TRUE(lifecycle.StopAccepted());
  ASSERT_TRUE(scanner.self_restart);
  scanner.self_restart(false);
  EXPECT_EQ(accepted_changes, (std::vector<bool>{false, true, false, true}));
  // It gets its link back by itself: unload protection holds the service again.
  scanner.open = true;
  scanner.self_restart(true);
  EXPECT_FALSE(lifecycle.StopAccepted());
  EXPECT_EQ(accepted_changes, (std::vector<bool>{false, true, false, true, false}));
  scanner.open = false;
  scanner.self_restart(false);
  scanner.fail = true;
  broadcast.sent.resize(2);

  // A failed start of a stopped scanner has nothing to announce.
  EXPECT_EQ(lifecycle.RestartScanner(), -1);
  EXPECT_EQ(broadcast.sent.size(), 2u);
}

TEST(ScannerLifecycle, RestartThatKeepsThePreviousSettingStopsNothing) {
  ScriptedScanner scanner;
  RecordingBroadcast broadcast;
  std::vector<std::string> errors;
  ScannerLifecycle lifecycle(&scanner, &broadcast, [&](const std::string& e) { errors.push_back(e); });
  scanner.protect = true;
  ASSERT_EQ(lifecycle.RestartScanner(), 0);
  scanner.fail = true;
  scanner.keep = true;
  EXPECT_EQ(lifecycle.RestartScanner(), -1);
  EXPECT_TRUE(lifecycle.IsScannerRunning());
  EXPECT_FALSE(lifecycle.StopAccepted()) << "still under unload protection";
  EXPECT_EQ(scanner.closes, 0);
  EXPECT_EQ(broadcast.sent, std::vector<std::string>{"ServiceStart"});
  EXPECT_EQ(errors, std::vector<std::string>{"cannot start"});
  lifecycle.StopScanner();
  EXPECT_FALSE(lifecycle.IsScannerRunning());
  EXPECT_TRUE(lifecycle.StopAccepted());
}

// The link breaks as soon as a start is through, and the scanner's own restart fails
// before Open has returned: the supervisor, told then that the service may be stopped, is
// not told afterwards that it holds.
TEST(ScannerLifecycle, AStartWhoseLinkBreaksAtOnceLeavesTheStopAccepted) {
  ScriptedScanner scanner;
  RecordingBroadcast broadcast;
  ScannerLifecycle lifecycle(&scanner, &broadcast, nullptr);
  std::vector<bool> accepted_changes;
  lifecycle.SetStopAcceptedObserver([&](bool accepted) { accepted_changes.push_back(accepted); });
  scanner.protect = true;
  scanner.after_open = [&] {
    scanner.open = false;
    scanner.self_restart(false);
  };
  ASSERT_EQ(lifecycle.RestartScanner(), 0);
  EXPECT_TRUE(lifecycle.StopAccepted());
  EXPECT_TRUE(accepted_changes.empty()) << "the supervisor was told the service holds";
  // It runs again by itself: its unload protection holds the service.
  scanner.open = true;
  scanner.self_restart(true);
  EXPECT_EQ(accepted_changes, std::vector<bool>{false});
}

TEST(ScannerLifecycle, NewMountRestartsOnlyARunningScanner) {
  ScriptedScanner scanner;
  RecordingBroadcast broadcast;
  ScannerLifecycle lifecycle(&scanner, &broadcast, nullptr);
  EXPECT_EQ(lifecycle.RestartIfRunning(), 0);
  EXPECT_TRUE(broadcast.sent.empty());
  ASSERT_EQ(lifecycle.RestartScanner(), 0);
  ASSERT_EQ(lifecycle.RestartIfRunning(), 0);
  lifecycle.StopScanner();
  lifecycle.StopScanner();
  EXPECT_EQ(broadcast.sent,
            (std::vector<std::string>{"ServiceStart", "ServiceRestart", "ServiceStop"}));
}

}  // namespace
}  // namespace tolvan
