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

constexpr std::string_view kEnd = "\r\n\r\n";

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
  EXPECT_EQ(AppendRecord(file_, "[A]\r\n\r\n", kEnd).status, 0);
  EXPECT_EQ(AppendRecord(file_, "[B]\r\n\r\n", kEnd).status, 0);
  EXPECT_EQ(Read(), "[A]\r\n\r\n[B]\r\n\r\n");
  struct stat st{};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AppendFileTest, FragmentOfAKilledWriterIsCutBeforeTheNextRecord) {
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"[A]\r\n\r\n[B]\r\nhal", "[A]\r\n\r\n[C]\r\n\r\n"},
      {"[B]\r\n\"x\" = \"", "[C]\r\n\r\n"},
      {"[A]\r\n\r\n[B]\r\n\r", "[A]\r\n\r\n[C]\r\n\r\n"},
      // A terminator straddling the 64 KiB read blocks is still found.
      {std::string(65536 - 2, 'x') + "\r\n\r\n" + std::string(65536 - 2, 'y'),
       std::string(65536 - 2, 'x') + "\r\n\r\n[C]\r\n\r\n"},
  };
  for (const Case& c : cases) {
    Write(c.before);
    AppendResult r = AppendRecord(file_, "[C]\r\n\r\n", kEnd);
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(Read(), c.after);
    EXPECT_EQ(r.repaired, c.before.size() + 7 - c.after.size());
  }
}

TEST_F(AppendFileTest, FailuresNameTheFileAndWriteNothing) {
  ASSERT_EQ(symlink("/etc/passwd", file_.c_str()), 0);
  AppendResult r = AppendRecord(file_, "[A]\r\n\r\n", kEnd);
  EXPECT_EQ(r.status, -1);
  EXPECT_NE(r.error.find(file_), std::string::npos) << r.error;

  r = AppendRecord(dir_ + "/missing/log", "[A]\r\n\r\n", kEnd);
  EXPECT_EQ(r.status, -1);
  EXPECT_NE(r.error.find(dir_ + "/missing/log"), std::string::npos) << r.error;
}

// The file-size limit stands in for a full disk: the write that crosses it is cut short,
// reported, and leaves no fragment behind.
TEST_F(AppendFileTest, ShortWriteIsReportedAndTakenBack) {
  Write("[A]\r\n\r\n");
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  AppendResult r = AppendRecord(file_, "[Bbbbbbb]\r\n\r\n", kEnd);
  AppendResult r2 = AppendRecord(file_, "[Cccccccc]\r\n\r\n", kEnd);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(r.status, -1);
  EXPECT_NE(r.error.find("short write to " + file_), std::string::npos) << r.error;
  EXPECT_EQ(r2.status, -1);
  EXPECT_EQ(Read(), "[A]\r\n\r\n");
}

}  // namespace
}  // namespace tolvan::platform
