/*
 * Exercises the eraser end to end against a real log file in a scratch folder. One entry is
 * written, the log is erased for a described peer, and another entry follows. After a flush the
 * file is parsed to check that only the deletion record and the later entry remain.
 */
#include "service/host/service_log_eraser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/scratch_folder_testing.h"
#include "service/log/log_file_check.h"
#include "service/log/system_log_fake.h"

namespace tolvan {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The emptied log starts with one record naming who emptied it; the earlier entries are
// gone and later ones follow it.
TEST(ServiceLogEraser, TheEmptiedLogStartsWithWhoEmptiedIt) {
  // Two requesters: one whose user name the record shows as the account name, and one it shows
  // only as "uid N", which takes the fallback branch of DescribeRequester.
  struct Case {
    uid_t uid;
    const char* user;  // as the record names them
  } cases[] = {{0, "root"}, {4000000, "uid 4000000"}};
  for (const Case& c : cases) {
    test_support::ScratchFolder folder("tolvan_eraser");
    const std::string file = folder.Path() + "/TolvanLog.log";
    CLogManager log(std::make_unique<FakeSystemLog>(std::make_shared<SystemLogRecord>()), file);
    CWorkspace empty;
    log.Log(kLogTypeBlock, "before", empty.GetAccess("Log"));
    ServiceLogEraser eraser(&log);
    PipePeer peer;
    peer.credentials.uid = c.uid;
    peer.credentials.pid = 4242;
    peer.program = "/opt/Orvantis/Tolvan/TolvanRuleEditor";
    std::string error;
    ASSERT_EQ(eraser.EraseLog(peer, &error), 0) << error;
    log.Log(kLogTypeBlock, "after", empty.GetAccess("Log"));
    // Flush waits up to ten seconds for the writer's thread, so the file holds every queued entry,
    // the erase included, before it is read.
    ASSERT_TRUE(log.Flush(std::chrono::seconds(10)));
    std::string text = ReadAll(file);
    LogFileShape shape = ShapeOfLogFile(text);
    ASSERT_TRUE(shape.whole);
    ASSERT_EQ(shape.records.size(), 2u) << text;
    std::string_view first = shape.records[0];
    for (std::string line : {std::string("\"ProcessFile\" = \"/opt/Orvantis/Tolvan/TolvanRuleEditor\""),
                             "\"ProcessUser\" = \"" + std::string(c.user) + "\"",
                             std::string("\"ProcessPID\" = \"4242\""),
                             std::string("\"LogType\" = \"LogDeleted\""),
                             std::string("\"LogText\" = \"全てのログを削除しました\"")}) {
      EXPECT_NE(first.find(line), std::string_view::npos) << line << "\n" << first;
    }
    EXPECT_NE(shape.records[1].find("\"LogText\" = \"after\""), std::string_view::npos);
    // The entry written before the erase must be absent from the whole file, not only from the
    // parsed records.
    EXPECT_EQ(text.find("before"), std::string::npos);
  }
}

}  // namespace
}  // namespace tolvan
