/*
 * Tests the route in two layers. Tables check the pure choice of way and the text mapping. Then
 * LogDeleteRoute::Delete runs against FakeServiceControl over a scratch log that has a rotated
 * ".2" file. The fake deletes nothing, so files still present after a success show the service way
 * was taken, and files gone show the editor deleted them itself.
 */
#include "editor/logview/log_delete_route.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/pipe_commands.h"
#include "editor/logview/log_testing.h"
#include "platform/scratch_folder_testing.h"
#include "tray/testing/fake_service_control.h"

namespace tolvan::logview {
namespace {

TEST(LogDeleteRoute, TheServiceEmptiesItsOwnLogWhileItAnswers) {
  struct Case {
    bool log_is_services, reachable;
    LogDeleteWay way;
  } cases[] = {
      {true, true, LogDeleteWay::kService},
      {true, false, LogDeleteWay::kDirect},   // no service runs: the editor deletes it
      {false, true, LogDeleteWay::kDirect},   // a log of one's own, whatever service runs
      {false, false, LogDeleteWay::kDirect},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseLogDeleteWay(c.log_is_services, c.reachable), c.way)
        << c.log_is_services << c.reachable;
  }
}

TEST(LogDeleteRoute, WhatThePersonIsToldUnderLogDeleteError) {
  struct Case {
    const char* what;
    std::string text;
    int code;
    std::string shown;  // empty: the editor deletes the log itself
  } cases[] = {
      {"refused", "サービスはアクセスを拒否しました", kErrorAccessDenied, "サービスはアクセスを拒否しました"},
      {"the service could not", "cannot empty /d/TolvanLog.log: Read-only file system",
       kErrorCannotDeleteLog,
       "ログファイルを削除できませんでした。\r\ncannot empty /d/TolvanLog.log: Read-only file system"},
      {"went away", "サービスが停止中です", 0, ""},
      {"not connected", "サービスへ接続していません", 0, ""},
      {"no reply", "サービスはアクセスを拒否しました", 0, "サービスはアクセスを拒否しました"},
      {"failed inside", "サービスはアクセスを拒否しました", kErrorCommandFailed,
       "サービスはアクセスを拒否しました"},
  };
  // Code 0 leads to the fallback only with the stopped-service or not-connected texts. Code 0 with
  // any other text (the "no reply" case), or any other code such as kErrorCommandFailed, is shown
  // as the client gave it.
  for (const Case& c : cases) EXPECT_EQ(ServiceDeleteErrorText(c.text, c.code), c.shown) << c.what;
  // DirectDeleteErrorText only puts kDeleteErrorText in front, so the trailing CR LF of the
  // reasons stays.
  EXPECT_EQ(DirectDeleteErrorText("/d/TolvanLog.log: Permission denied\r\n"),
            "ログファイルを削除できませんでした。\r\n/d/TolvanLog.log: Permission denied\r\n");
}

class LogDeleteRouteRun : public ::testing::Test {
 protected:
  // Three numbered records plus a ".2" rotated file. DeleteLogFiles walks the numbered suffixes,
  // so a direct deletion must remove both for LogLeft to turn false.
  void SetUp() override {
    testing::WriteNumberedLog(File(), 3);
    std::ofstream(File() + ".2") << testing::NumberedRecord(0);
  }
  std::string File() const { return scratch_.Path() + "/TolvanLog.log"; }
  bool LogLeft() const {
    return std::filesystem::exists(File()) || std::filesystem::exists(File() + ".2");
  }

  test_support::ScratchFolder scratch_{"tolvan_logroute"};
  tolvan::testing::FakeServiceControl service_;
};

// Each way end to end against a service that answers as the case says.
TEST_F(LogDeleteRouteRun, EachOutcomeOfEachWay) {
  struct Case {
    const char* what;
    bool with_service;
    int status;             // the service's reachability
    std::string fail_with;  // the client's exception, empty: DeleteLog succeeds
    int fail_code;
    int result;
    LogDeleteWay way;
    bool asked;     // DeleteLog was sent
    bool left;      // the files are still there (the fake service deletes nothing)
    std::string error;
  } cases[] = {
      {"the service empties it", true, kStatusProtecting, "", 0, 0, LogDeleteWay::kService, true, true, ""},
      {"a service that does not protect still answers", true, kStatusNotProtecting, "", 0, 0,
       LogDeleteWay::kService, true, true, ""},
      {"refused", true, kStatusProtecting, "サービスはアクセスを拒否しました", kErrorAccessDenied, -1,
       LogDeleteWay::kService, true, true, "サービスはアクセスを拒否しました"},
      {"the service cannot", true, kStatusProtecting, "cannot empty x: EIO", kErrorCannotDeleteLog, -1,
       LogDeleteWay::kService, true, true, "ログファイルを削除できませんでした。\r\ncannot empty x: EIO"},
      {"the service stopped meanwhile", true, kStatusProtecting, "サービスが停止中です", 0, 0,
       LogDeleteWay::kDirect, true, false, ""},
      {"no service runs", true, kStatusUnreachable, "", 0, 0, LogDeleteWay::kDirect, false, false, ""},
      {"nobody's log", false, kStatusProtecting, "", 0, 0, LogDeleteWay::kDirect, false, false, ""},
  };
  for (const Case& c : cases) {
    // Called again for each case because the direct cases remove the files. The fake's calls,
    // status and failure are reset before each route is built.
    SetUp();
    service_.calls.clear();
    service_.status = c.status;
    service_.fail_with = c.fail_with;
    service_.fail_code = c.fail_code;
    // A null service makes Delete go direct whatever the status, as in "nobody's log", where the
    // status is kStatusProtecting.
    LogDeleteRoute route(File(), c.with_service ? &service_ : nullptr);
    std::string error;
    EXPECT_EQ(route.Delete(&error), c.result) << c.what;
    EXPECT_EQ(route.last_way(), c.way) << c.what;
    // In "the service stopped meanwhile", DeleteLog was sent and threw, and then the files were
    // deleted directly, so both asked and !left hold.
    EXPECT_EQ(!service_.calls.empty() && service_.calls.back() == "DeleteLog", c.asked) << c.what;
    EXPECT_EQ(LogLeft(), c.left) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST_F(LogDeleteRouteRun, ADirectDeletionThatFailsNamesEachFileAndItsReason) {
  std::filesystem::remove(File());
  // A non-empty folder in the log's place makes unlink fail with an error that is not retried, so
  // the report's first line names the log's path.
  std::filesystem::create_directories(File() + "/inside");  // a folder cannot be unlinked
  LogDeleteRoute route(File(), nullptr);
  std::string error;
  EXPECT_EQ(route.Delete(&error), -1);
  // rfind at position 0 checks the error begins with the prefix and the path.
  EXPECT_EQ(error.rfind("ログファイルを削除できませんでした。\r\n" + File() + ": ", 0), 0u) << error;
  // DeleteLogFiles goes from the highest suffix down to the log itself and keeps going past a
  // failure, so ".2" is removed before the log fails.
  EXPECT_FALSE(std::filesystem::exists(File() + ".2")) << "the rotated file went all the same";
}

}  // namespace
}  // namespace tolvan::logview
