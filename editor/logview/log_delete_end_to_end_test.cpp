// "削除" against the real TolvanService: the editor's log manager, run as the desktop user
// nobody in a child process, asks the service to empty its log. With the administrators'
// group ("sudo", gid 27, the service's default) the log is emptied and its first entry
// names who did it; without it the service refuses, logs the refusal, and the log stays.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "driver/filter/testing/daemon_process.h"
#include "editor/logview/log_manager.h"
#include "editor/logview/log_testing.h"
#include "editor/settings/service_fixture_testing.h"
#include "service/log/log_file_check.h"

namespace tolvan::logview {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr gid_t kAdministrators = 27;  // "sudo"

// A child that waits for the word, becomes nobody with `group`, and deletes the machine's
// log as the editor does (TOLVAN_DATA_DIR and TOLVAN_RUNTIME_DIR are the fixture's). It is
// forked before the service and its helpers start threads in this process. What "削除"
// would show goes to `shown`; the exit status is Delete's result (0 or 1), or 126/127
// when the child could not get there.
class EditorAsNobody {
 public:
  EditorAsNobody(gid_t group, std::string shown) {
    if (pipe(go_) != 0) return;
    started_ = child_.Fork([this, group, shown = std::move(shown)] {
      close(go_[1]);
      char word = 0;
      if (read(go_[0], &word, 1) != 1) return 127;
      std::ofstream out(shown);  // opened as root: nobody may not write there
      if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(kNobody) != 0) return 126;
      CLogManager manager;  // the machine's log, as the editor's window has it
      std::string error;
      int result = manager.Delete(&error);
      out << error;
      return result == 0 ? 0 : 1;
    });
    close(go_[0]);
  }
  ~EditorAsNobody() { close(go_[1]); }
  bool started() const { return started_; }
  // Lets it delete and waits for its end; its exit status.
  int Run() {
    if (write(go_[1], "g", 1) != 1) return -1;
    return child_.Wait(30000);
  }

 private:
  int go_[2] = {-1, -1};
  bool started_ = false;
  tolvan::testing::DaemonProcess child_;
};

TEST(LogDeleteEndToEnd, AnAdministratorEmptiesTheServicesLogAndNobodyElseMay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: runs the editor's deletion as another user";
  tolvan::testing::ServiceFixture service;
  const std::string folder = service.data() + "Orvantis/Tolvan/";
  const std::string log = folder + "TolvanLog.log";
  std::filesystem::create_directories(folder);
  chmod(service.data().c_str(), 0755);
  chmod((service.data() + "Orvantis").c_str(), 0755);
  chmod(folder.c_str(), 0755);
  testing::WriteNumberedLog(log, 3);
  std::ofstream(log + ".1") << testing::NumberedRecord(0);
  chmod(log.c_str(), 0644);

  EditorAsNobody user(kNogroup, service.scratch() + "user.txt");
  EditorAsNobody admin(kAdministrators, service.scratch() + "admin.txt");
  ASSERT_TRUE(user.started() && admin.started());
  CServiceManager client(service.runtime());
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_TRUE(service.StartService(client)) << service.ServiceLog();

  // The desktop user: refused, told so in the service's words, the log untouched, the
  // refusal logged with the user's uid.
  EXPECT_EQ(user.Run(), 1) << service.ServiceLog();
  EXPECT_EQ(service.ReadFile(service.scratch() + "user.txt"), "サービスはアクセスを拒否しました");
  EXPECT_NE(service.ReadFile(log).find("entry 3"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(log + ".1"));
  EXPECT_TRUE(tolvan::testing::ServiceFixture::WaitFor([&] {
    return service.ServiceLog().find("refused command DeleteLog from uid 65534") != std::string::npos;
  })) << service.ServiceLog();

  // An administrator: the log and its rotated file are emptied by the service, whose first
  // record says who did it.
  EXPECT_EQ(admin.Run(), 0) << service.ReadFile(service.scratch() + "admin.txt") << service.ServiceLog();
  EXPECT_FALSE(std::filesystem::exists(log + ".1"));
  std::string text = service.ReadFile(log);
  LogFileShape shape = ShapeOfLogFile(text);
  EXPECT_TRUE(shape.whole) << text;
  ASSERT_EQ(shape.records.size(), 1u) << text;
  EXPECT_NE(shape.records[0].find("\"LogType\" = \"LogDeleted\""), std::string_view::npos) << text;
  EXPECT_NE(shape.records[0].find("\"ProcessUser\" = \"nobody\""), std::string_view::npos) << text;
  EXPECT_NE(service.ServiceLog().find("command DeleteLog from uid 65534"), std::string::npos)
      << service.ServiceLog();

  // The viewer reads the emptied log as any other.
  CLogManager viewer(log);
  std::vector<LogEntry> page;
  std::string error;
  ASSERT_EQ(viewer.Read(page, 0, 50, &error), 1) << error;
  EXPECT_EQ(page[0].Get("LogType"), "LogDeleted");
  EXPECT_EQ(page[0].Get("LogText"), "全てのログを削除しました");
  client.Disconnect();
}

}  // namespace
}  // namespace tolvan::logview
