/*
 * Checks the native encoding through its decoder, the stop at a truncated entry, and the priority
 * numbers. It also checks one real datagram sent to a socket the test binds, and the environment
 * checks of RunningUnderJournal.
 */
#include "platform/journal.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/local_socket.h"

namespace tolvan::platform {
namespace {

// A later duplicate name overwrites an earlier one in the map.
std::map<std::string, std::string> Decode(const std::string& entry) {
  std::map<std::string, std::string> fields;
  for (auto& [name, value] : DecodeJournalEntry(entry)) fields[name] = value;
  return fields;
}

TEST(JournalTest, EncodesFieldsPriorityAndMultiLineValues) {
  SystemLogEvent event;
  event.severity = SystemLogSeverity::kCritical;
  event.message = "unprotected";
  event.message_id = "0123456789abcdef0123456789abcdef";
  // "a\nb" forces the binary form, and the name check must leave out "bad name" and "_PID".
  event.fields = {{"TOLVAN_RULE", "Payroll"}, {"TOLVAN_TARGET", "a\nb"}, {"bad name", "x"},
                  {"_PID", "1"}};
  std::map<std::string, std::string> fields = Decode(EncodeJournalEntry(event, "TolvanFilter"));
  EXPECT_EQ(fields["MESSAGE"], "unprotected");
  // kCritical is syslog level 2.
  EXPECT_EQ(fields["PRIORITY"], "2");
  EXPECT_EQ(fields["SYSLOG_IDENTIFIER"], "TolvanFilter");
  EXPECT_EQ(fields["MESSAGE_ID"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(fields["TOLVAN_RULE"], "Payroll");
  EXPECT_EQ(fields["TOLVAN_TARGET"], "a\nb");
  EXPECT_EQ(fields.count("bad name"), 0u);
  EXPECT_EQ(fields.count("_PID"), 0u) << "trusted fields are the journal's own";
}

TEST(JournalTest, DecodingStopsAtATruncatedEntry) {
  // In the first entry, B's binary form lacks its eight length bytes; in the second, "B=2" has no
  // closing line break. Both entries keep only A.
  EXPECT_EQ(DecodeJournalEntry("A=1\nB\n\x05").size(), 1u);
  EXPECT_EQ(DecodeJournalEntry("A=1\nB=2").size(), 1u);
  EXPECT_TRUE(DecodeJournalEntry("").empty());
}

TEST(JournalTest, PrioritiesAreSyslogLevels) {
  EXPECT_EQ(JournalPriority(SystemLogSeverity::kInformation), 6);
  EXPECT_EQ(JournalPriority(SystemLogSeverity::kWarning), 4);
  EXPECT_EQ(JournalPriority(SystemLogSeverity::kError), 3);
  EXPECT_EQ(JournalPriority(SystemLogSeverity::kCritical), 2);
}

TEST(JournalTest, WritesOneDatagramPerReportToTheSocket) {
  // A private folder holds the socket, so the bound path cannot clash with another run.
  char folder[] = "/tmp/tolvan-journal-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string path = std::string(folder) + "/socket";
  UniqueFd receiver(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  // The test binds the receiving end itself and gives its path to OpenJournalLog, so the datagram
  // lands here.
  ASSERT_EQ(bind(receiver.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  auto log = OpenJournalLog("TolvanService", path);
  log->Write(SystemLogSeverity::kError, "setting not loaded");
  char buffer[4096];
  // One recv reads the whole datagram; this entry is far below 4096 bytes.
  ssize_t n = recv(receiver.Get(), buffer, sizeof(buffer), 0);
  ASSERT_GT(n, 0);
  std::map<std::string, std::string> fields = Decode(std::string(buffer, size_t(n)));
  EXPECT_EQ(fields["MESSAGE"], "setting not loaded");
  EXPECT_EQ(fields["PRIORITY"], "3");
  EXPECT_EQ(fields["SYSLOG_IDENTIFIER"], "TolvanService");
  unlink(path.c_str());
  rmdir(folder);
}

TEST(JournalTest, UnderJournalOnlyWhenSystemdSaysSo) {
  unsetenv("INVOCATION_ID");
  unsetenv("JOURNAL_STREAM");
  EXPECT_FALSE(RunningUnderJournal());
  // The test relies on "1:2" not being stderr's device and inode.
  setenv("JOURNAL_STREAM", "1:2", 1);
  EXPECT_FALSE(RunningUnderJournal()) << "stderr is not that stream";
  setenv("INVOCATION_ID", "abc", 1);
  EXPECT_TRUE(RunningUnderJournal());
  // Both variables are unset at the end rather than restored.
  unsetenv("INVOCATION_ID");
  unsetenv("JOURNAL_STREAM");
}

}  // namespace
}  // namespace tolvan::platform
