// An appender killed at any moment never leaves a broken record among whole ones: records
// are whole, a fragment can only be the file's tail, and the next append cuts it off.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "common/workspace.h"
#include "service/log/log_file_check.h"
#include "service/log/log_manager.h"
#include "service/log/system_log_fake.h"

namespace tolvan {
namespace {

constexpr int kKills = 200;

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LogCrash, KilledAppenderLeavesOnlyWholeRecords) {
  // A process kill is the point here, not a power cut: memory-backed scratch space keeps
  // the fsyncs of each save short, so hundreds of kills fit in a few seconds.
  char pattern[] = "/dev/shm/tolvan_logcrash_XXXXXX";
  if (access("/dev/shm", W_OK) != 0) std::strcpy(pattern, "/tmp/tolvan_logcrash_XXXXXX");
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string file = dir + "/TolvanLog.log";
  std::mt19937 random(777);
  size_t last_records = 0;
  int fragments = 0;
  auto started = std::chrono::steady_clock::now();

  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto syslog = std::make_shared<SystemLogRecord>();
      CLogManager log(std::make_unique<FakeSystemLog>(syslog), file);
      CWorkspace details_document;
      CWorkspaceAccess details = details_document.GetAccess("Log");
      for (int i = 0;; ++i) {
        // Records from a few bytes to several pages, so that writes cross page bounds.
        details.SetString("CheckFile", std::string(static_cast<size_t>((i * 2654435761u) % 9000),
                                                   "=\"\r\n&x"[i % 6]));
        log.Log(kLogTypeBlock, "entry " + std::to_string(i), details);
      }
    }
    usleep(std::uniform_int_distribution<int>(200, 3000)(random));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    std::string text = ReadAll(file);
    LogFileShape shape = ShapeOfLogFile(text);
    if (!shape.whole) {
      // Only the tail may be broken, and only as the start of a record.
      ASSERT_EQ(shape.broken.data() + shape.broken.size(), text.data() + text.size())
          << "kill " << kill_number << ": a broken record before the end";
      ASSERT_EQ(std::string_view(kLogEntryHeader).substr(0, shape.broken.size()),
                shape.broken.substr(0, kLogEntryHeader.size()))
          << "kill " << kill_number << ": the tail is not the start of a record";
      ++fragments;
    }
    ASSERT_GE(shape.records.size(), last_records) << "kill " << kill_number << ": records lost";
    last_records = shape.records.size();
  }

  // One more entry repairs any tail, and the whole file is whole.
  {
    auto syslog = std::make_shared<SystemLogRecord>();
    CLogManager log(std::make_unique<FakeSystemLog>(syslog), file);
    CWorkspace empty;
    log.Log(kLogTypeBlock, "after the crashes", empty.GetAccess("Log"));
  }
  LogFileShape shape = ShapeOfLogFile(ReadAll(file));
  EXPECT_TRUE(shape.whole);
  EXPECT_GE(shape.records.size(), last_records + 1);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << kKills << " kills in " << seconds << " s; " << shape.records.size()
            << " records; a fragment was cut after " << fragments << " kills\n";
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace tolvan
