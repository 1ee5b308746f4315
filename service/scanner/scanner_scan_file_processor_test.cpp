/*
 * Checks how NoUserQuestion decides when no user interface has connected. Each case gets a fresh
 * log, question and file request, asks once, then checks the verdict and whether exactly one
 * "Block" entry was logged. KindLog keeps each Log call as "kind:text" and drops the other
 * outputs.
 */
#include "service/scanner/scanner_scan_file_processor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/workspace_access.h"

namespace tolvan {
namespace {

class KindLog : public CLogWriter {
 public:
  void Log(std::string_view kind, std::string_view text, const CWorkspaceAccess&) override {
    entries.push_back(std::string(kind) + ":" + std::string(text));
  }
  void ReportEvent(uint32_t, std::string_view, int) override {}
  void ErrorLog(std::string_view, std::string_view, int) override {}
  std::vector<std::string> entries;
};

TEST(NoUserQuestion, DecidesAsAtStartUpWithoutAUserInterface) {
  struct Case {
    uint32_t group;
    bool logged_block;
    uint32_t verdict;
  };
  // Rule 0: no BootTimeProtect; rule 1: BootTimeProtect, AcceptIfNoUI; rule 2:
  // BootTimeProtect without AcceptIfNoUI. Group 1003 names no rule: the defaults.
  const std::vector<NoUserChoice> choices = {{false, false}, {true, true}, {true, false}};
  // Traced by position group - 1000: 1000 is rule 0 with no BootTimeProtect, so allow; 1001 is
  // rule 1, whose AcceptIfNoUI allows; 1002 is rule 2, a logged block; 1003 gives index 3, past
  // the three choices, so boot_time_protect is false and the access is allowed.
  const Case cases[] = {
      {1000, false, VerdictAllow},
      {1001, false, VerdictAllow},
      {1002, true, VerdictBlock},
      {1003, false, VerdictAllow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    // A new log per case keeps an earlier case's block entry out of this case's check.
    KindLog log;
    NoUserQuestion question(choices, &log);
    ScanRequest message{};
    message.size = kScanRequestSize;
    message.event_type = EventFile;
    message.group_id = c.group;
    CScannerAccessCheckRequest request;
    request.SetForTest(message, "/srv/secret/a.txt");
    CScannerAccessChecker checker(nullptr);
    EXPECT_EQ(question.AskUser(request, checker), c.verdict);
    // Only the blocking case may write, and exactly one entry, of kind Block, with the shared
    // block text.
    if (c.logged_block) {
      EXPECT_EQ(log.entries,
                std::vector<std::string>{"Block:" + std::string(kNoUserBlockLogText)});
    } else {
      EXPECT_TRUE(log.entries.empty());
    }
  }
}

}  // namespace
}  // namespace tolvan
