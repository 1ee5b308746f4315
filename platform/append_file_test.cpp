#include "platform/append_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tolvan::platform {
namespace {

constexpr std::string_view kHead = "[E]\r\n";
constexpr std::string_view kEnd = "\r\n\r\n";

// A record with head and terminator around `body`.
std::string R(const std::string& body) { return std::string(kHead) + body + std::string(kEnd); }

class AppendFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tolvan_append_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/log";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Read() {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Write(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }

  std::string dir_;
  std::string file_;
};

TEST_F(AppendFileTest, AppendsWholeRecordsAndCreatesTheFile) {
  umask(022);
  EXPECT_EQ(AppendRecord(file_, R("A"), kHead, kEnd).status, 0);
  EXPECT_EQ(AppendRecord(file_, R("B"), kHead, kEnd).status, 0);
  EXPECT_EQ(Read(), R("A") + R("B"));
  struct stat st{};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AppendFileTest, OnlyAFragmentOfThisWriterIsCutBeforeTheNextRecord) {
  const std::string c = R("C");
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      // What a killed writer leaves: the start of a record after the last whole one.
      {"fragment", R("A") + "[E]\r\nhal", R("A") + c},
      {"fragment alone", "[E]\r\n\"x\" = \"", c},
      {"fragment up to its last CR", R("A") + "[E]\r\nB\r\n\r", R("A") + c},
      {"part of the head", R("A") + "[E", R("A") + c},
      // A terminator straddling the 64 KiB read blocks is still found.
      {"long", std::string(65536 - 2, 'x') + "\r\n\r\n[E]\r\n" + std::string(65536, 'y'),
       std::string(65536 - 2, 'x') + "\r\n\r\n" + c},
      // Anything else stays, byte for byte; the record begins on a fresh line.
      {"LF line ends", "[E]\nA\n\n[E]\nB\n\n", "[E]\nA\n\n[E]\nB\n\n" + c},
      {"LF line ends, no last empty line", "[E]\nA\n", "[E]\nA\n" + c},
      {"a line added by hand", R("A") + "checked by admin", R("A") + "checked by admin\r\n" + c},
      {"a line added by hand, LF", R("A") + "note\n", R("A") + "note\n" + c},
      {"no record at all", "notes", "notes\r\n" + c},
      {"a head, then a bare LF", R("A") + "[E]\r\nx\ny", R("A") + "[E]\r\nx\ny\r\n" + c},
  };
  for (const Case& k : cases) {
    Write(k.before);
    AppendResult r = AppendRecord(file_, c, kHead, kEnd);
    EXPECT_EQ(r.status, 0) << k.what << ": " << r.error;
    EXPECT_EQ(Read(), k.after) << k.what;
    const bool cut = k.after.size() < k.before.size() + c.size();
    EXPECT_EQ(r.repaired, cut ? k.before.size() + c.size() - k.after.size() : 0u) << k.what;
  }
}

TEST_F(AppendFileTest, FailuresNameTheFileAndWriteNothing) {
  ASSERT_EQ(symlink("/etc/passwd", file_.c_str()), 0);
  AppendResult r = AppendRecord(file_, R("A"), kHead, kEnd);
  EXPECT_EQ(r.status, -1);
  EXPECT_NE(r.error.find(file_), std::string::npos) << r.error;

  r = AppendRecord(dir_ + "/missing/log", R("A"), kHead, kEnd);
  EXPECT_EQ(r.status, -1);
  EXPECT_NE(r.error.find(dir_ + "/missing/log"), std::string::npos) << r.error;
}

// The file-size limit stands in for a full disk: the write that crosses it is cut short,
// reported, and leaves no fragment behind.
TEST_F(AppendFileTest, ShortWriteIsReportedAndTakenBack) {
  Write(R("A"));
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 13;  // room for 3 bytes of the next record
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  AppendResult r = AppendRecord(file_, R("Bbbbbbbbbbbb"), kHead, kEnd);
  AppendResult r2 = AppendRecord(file_, R("Ccccccccccccc"), kHead, kEnd);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(r.status, -1);
  EXPECT_NE(r.error.find("short write to " + file_), std::string::npos) << r.error;
  EXPECT_EQ(r2.status, -1);
  EXPECT_EQ(Read(), R("A"));
}

}  // namespace
}  // namespace tolvan::platform
