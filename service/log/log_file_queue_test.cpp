#include "service/log/log_file_queue.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/mount_scratch.h"
#include "platform/scratch_folder_testing.h"
#include "service/log/log_file_check.h"

namespace tolvan {
namespace {

using namespace std::chrono_literals;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A whole record whose LogText is `text` and whose padding makes it `size` bytes or so.
std::string Record(const std::string& text, size_t pad = 0) {
  return std::string(kLogEntryHeader) + "\"Pad\" = \"" + std::string(pad, 'p') +
         "\"\r\n\"LogText\" = \"" + text + "\"\r\n\r\n";
}

class Reports {
 public:
  void Add(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class LogFileQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    file_ = folder_.Path() + "/TolvanLog.log";
  }

  LogFileQueue::Sinks SinksFor(const std::string& file) {
    LogFileQueue::Sinks sinks;
    sinks.path = [file](std::string*) { return file; };
    sinks.report = [this](const std::string& text) { reports_.Add(text); };
    sinks.loss_record = [](const std::string& text) { return Record(text); };
    return sinks;
  }

  // Sinks for file_ whose writer waits, before it touches the file, until OpenGate: a
  // writer stuck on the disk.
  LogFileQueue::Sinks GatedSinks() {
    LogFileQueue::Sinks sinks = SinksFor(file_);
    sinks.path = [this, path = sinks.path](std::string* error) {
      std::unique_lock<std::mutex> lock(gate_mutex_);
      gate_changed_.wait(lock, [&] { return gate_open_; });
      return path(error);
    };
    return sinks;
  }
  void OpenGate() {
    {
      std::lock_guard<std::mutex> lock(gate_mutex_);
      gate_open_ = true;
    }
    gate_changed_.notify_all();
  }

  std::mutex gate_mutex_;
  std::condition_variable gate_changed_;
  bool gate_open_ = false;
  test_support::ScratchFolder folder_{"tolvan_logq"};
  std::string file_;
  Reports reports_;
};

// Rotation moves whole files only: every file holds whole records, the newest in
// TolvanLog.log, and no file grows past the limit (but for one record larger than it).
TEST_F(LogFileQueueTest, RotationKeepsEveryRecordWholeAndBoundsTheFiles) {
  struct Case {
    uint64_t max_bytes;
    int keep;
    int records;
    size_t pad_every;  // every n-th record is larger than a whole file
  } cases[] = {{4096, 3, 200, 0}, {4096, 1, 100, 0}, {20000, 5, 300, 37}};
  for (const Case& c : cases) {
    for (int k = 0; k <= c.keep + 1; ++k)
      unlink((k == 0 ? file_ : file_ + "." + std::to_string(k)).c_str());
    {
      LogFileQueue queue(SinksFor(file_), {c.max_bytes, c.keep, 100000});
      for (int i = 0; i < c.records; ++i) {
        size_t pad = (c.pad_every != 0 && i % c.pad_every == 0) ? c.max_bytes + 10 : i % 300;
        ASSERT_TRUE(queue.Post(Record("record " + std::to_string(i), pad)));
      }
      ASSERT_TRUE(queue.Flush(30s));
      EXPECT_EQ(queue.Lost(), 0u);
    }
    // Newest first: TolvanLog.log, .1, .2, ...; the records run backwards without a gap.
    int expected = c.records - 1;
    size_t files = 0;
    for (int k = 0; k <= c.keep + 1; ++k) {
      std::string path = k == 0 ? file_ : file_ + "." + std::to_string(k);
      if (access(path.c_str(), F_OK) != 0) continue;
      ++files;
      ASSERT_LE(k, c.keep) << "more files kept than configured";
      std::string text = ReadAll(path);
      LogFileShape shape = ShapeOfLogFile(text);
      EXPECT_TRUE(shape.whole) << path << ": " << shape.broken.substr(0, 100);
      if (shape.records.size() > 1) {
        EXPECT_LE(text.size(), c.max_bytes) << path;
      }
      for (size_t r = shape.records.size(); r-- > 0;) {
        std::string want = "\"LogText\" = \"record " + std::to_string(expected--) + "\"";
        EXPECT_NE(shape.records[r].find(want), std::string_view::npos) << path << " " << want;
      }
    }
    EXPECT_EQ(files, static_cast<size_t>(c.keep + 1));
    EXPECT_GE(expected, 0) << "the oldest records were rotated away";
  }
}

// Post never waits on the writer: with the writer stuck, a full queue drops and counts,
// and the count is reported once records are written again.
TEST_F(LogFileQueueTest, AFullQueueDropsAndTheCountIsReportedWhenWritingResumes) {
  LogFileQueue::Sinks sinks = GatedSinks();
  {
    LogFileQueue queue(sinks, {1 << 20, 2, 4});
    int accepted = 0;
    for (int i = 0; i < 50; ++i) accepted += queue.Post(Record("r" + std::to_string(i)));
    // The writer may have taken the first record before it stuck: 4 or 5 accepted.
    EXPECT_GE(accepted, 4);
    EXPECT_LE(accepted, 5);
    EXPECT_EQ(queue.Lost(), static_cast<uint64_t>(50 - accepted));
    OpenGate();
    ASSERT_TRUE(queue.Flush(10s));
    ASSERT_TRUE(queue.Post(Record("after")));
    ASSERT_TRUE(queue.Flush(10s));
  }
  std::string text = ReadAll(file_);
  EXPECT_TRUE(ShapeOfLogFile(text).whole);
  EXPECT_NE(text.find("event log records lost: "), std::string::npos) << text;
  bool counted = false;
  for (const std::string& line : reports_.Lines())
    counted |= line.find("event log records lost: ") != std::string::npos;
  EXPECT_TRUE(counted);
}

// A full disk (a small tmpfs, filled up): records are dropped without waiting, the loss is
// reported at once, and the count when space returns; no file holds a broken record.
TEST_F(LogFileQueueTest, AFullDiskDropsRecordsAndReportsTheCountWhenSpaceReturns) {
  platform::ScratchMount scratch;
  if (!scratch.ok()) GTEST_SKIP() << "needs root: " << scratch.error();
  // The scratch tmpfs is small: fill it to the last byte.
  std::string filler = scratch.dir() + "/filler";
  {
    std::ofstream out(filler, std::ios::binary);
    std::string block(64 * 1024, 'f');
    while (out.write(block.data(), block.size())) {
    }
  }
  {
    std::ofstream out(filler + "2", std::ios::binary);
    while (out.put('f')) {
    }
  }
  std::string file = scratch.dir() + "/TolvanLog.log";
  {
    LogFileQueue queue(SinksFor(file), {1 << 20, 2, 4096});
    for (int i = 0; i < 500; ++i) queue.Post(Record("full " + std::to_string(i), 2000));
    ASSERT_TRUE(queue.Flush(30s));
    EXPECT_EQ(queue.Lost(), 500u);
    std::vector<std::string> lines = reports_.Lines();
    ASSERT_EQ(lines.size(), 1u) << "one report for the whole outage";
    EXPECT_NE(lines[0].find("event log records are being lost"), std::string::npos) << lines[0];

    unlink(filler.c_str());
    ASSERT_TRUE(queue.Post(Record("space is back")));
    ASSERT_TRUE(queue.Flush(30s));
    lines = reports_.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("event log records lost: 500"), std::string::npos) << lines[1];
  }
  std::string text = ReadAll(file);
  LogFileShape shape = ShapeOfLogFile(text);
  EXPECT_TRUE(shape.whole);
  ASSERT_EQ(shape.records.size(), 2u);
  EXPECT_NE(shape.records[0].find("space is back"), std::string_view::npos);
  EXPECT_NE(shape.records[1].find("event log records lost: 500"), std::string_view::npos);
}

// An erase empties the current file in place (its mode stays) and removes every rotated
// file, also those beyond the kept count; its record is then the log's first, and writing
// goes on after it.
TEST_F(LogFileQueueTest, EraseEmptiesTheLogAndItsRotatedFilesThenWritingGoesOn) {
  const std::string stale = file_ + ".9";  // kept under a larger limit before
  std::ofstream(stale) << Record("stale");
  {
    LogFileQueue queue(SinksFor(file_), {4096, 3, 100000});
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(queue.Post(Record("before " + std::to_string(i), 200)));
    ASSERT_TRUE(queue.Flush(30s));
    ASSERT_EQ(access((file_ + ".3").c_str(), F_OK), 0) << "the records were rotated";
    ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
    std::string error;
    ASSERT_EQ(queue.Erase(Record("erased"), 10s, &error), 0) << error;
    EXPECT_EQ(ReadAll(file_), Record("erased"));
    for (int k = 1; k <= kMaxKeptLogFiles; ++k) {
      EXPECT_NE(access((file_ + "." + std::to_string(k)).c_str(), F_OK), 0) << k;
    }
    struct stat st{};
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "an administrator's narrower mode stays";
    ASSERT_TRUE(queue.Post(Record("after")));
    ASSERT_TRUE(queue.Flush(10s));
    EXPECT_EQ(queue.Lost(), 0u);
    // An erase without a record of its own leaves an empty file; a missing log is no error.
    ASSERT_EQ(queue.Erase({}, 10s, &error), 0) << error;
    EXPECT_EQ(ReadAll(file_), "");
    unlink(file_.c_str());
    EXPECT_EQ(queue.Erase(Record("again"), 10s, &error), 0) << error;
  }
  EXPECT_EQ(ReadAll(file_), Record("again"));
}

// What cannot be erased is said, with the file and the reason; nothing is half done to the
// current file when a rotated one stays.
TEST_F(LogFileQueueTest, AnEraseThatFailsSaysWhichFileAndWhy) {
  struct Case {
    const char* what;
    std::string blocker;  // a non-empty folder made here
    const char* said;
  } cases[] = {
      {"a rotated file that cannot go", file_ + ".2", "cannot delete "},
      {"a folder in the log's place", file_, "cannot open "},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder_.Path());
    std::filesystem::create_directories(folder_.Path());
    std::ofstream(file_) << Record("kept");
    if (c.blocker == file_) unlink(file_.c_str());
    std::filesystem::create_directories(c.blocker + "/inside");
    LogFileQueue queue(SinksFor(file_), {});
    std::string error;
    EXPECT_EQ(queue.Erase(Record("erased"), 10s, &error), -1) << c.what;
    EXPECT_EQ(error.rfind(c.said + c.blocker + ": ", 0), 0u) << c.what << ": " << error;
    if (c.blocker != file_) {
      EXPECT_EQ(ReadAll(file_), Record("kept")) << c.what;
    }
  }
}

// Posters never stop while erases come between their records: every file state is whole
// records, the erase's record is always the first of the log it starts, and no record is
// torn by an erase.
TEST_F(LogFileQueueTest, ErasesBetweenConcurrentRecordsNeverTearTheLog) {
  LogFileQueue queue(SinksFor(file_), {8192, 2, 4096});
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; !stop.load(); ++i) {
        queue.Post(Record("poster " + std::to_string(t) + " record " + std::to_string(i), i % 500));
        if (i % 8 == 0) std::this_thread::sleep_for(1ms);
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    std::string error;
    EXPECT_EQ(queue.Erase(Record("erase " + std::to_string(round)), 30s, &error), 0) << error;
  }
  stop = true;
  for (std::thread& poster : posters) poster.join();
  ASSERT_TRUE(queue.Flush(10s));
  // What the posters wrote after the last round: whole records, in files that start with
  // that round's erase record or (once rotated on) with a whole poster's record.
  for (const std::string& path : {file_, file_ + ".1", file_ + ".2"}) {
    LogFileShape shape = ShapeOfLogFile(ReadAll(path));
    EXPECT_TRUE(shape.whole) << path << ": " << shape.broken.substr(0, 100);
  }
  const uint64_t lost = queue.Lost();  // a busy machine may have filled the queue
  std::string error;
  ASSERT_EQ(queue.Erase(Record("last erase"), 10s, &error), 0) << error;
  ASSERT_TRUE(queue.Post(Record("after the last erase")));
  ASSERT_TRUE(queue.Flush(10s));
  EXPECT_EQ(queue.Lost(), lost);
  EXPECT_EQ(ReadAll(file_), Record("last erase") + Record("after the last erase"));
}

// The loss count belongs to the service's run, not to the file: an erase keeps it.
TEST_F(LogFileQueueTest, AnEraseKeepsTheLossCount) {
  LogFileQueue::Sinks sinks = GatedSinks();
  LogFileQueue queue(sinks, {1 << 20, 2, 4});
  for (int i = 0; i < 20; ++i) queue.Post(Record("r" + std::to_string(i)));
  const uint64_t lost = queue.Lost();
  ASSERT_GT(lost, 0u);
  int erased = 1;
  std::string error;
  // Queued past the full queue's bound; it waits for the stuck writer.
  std::thread eraser([&] { erased = queue.Erase(Record("erased"), 10s, &error); });
  // Give the eraser a moment to queue behind the full queue (the outcome is the same if
  // the gate opens first).
  std::this_thread::sleep_for(100ms);
  OpenGate();
  eraser.join();
  EXPECT_EQ(erased, 0) << error;
  ASSERT_TRUE(queue.Flush(10s));
  EXPECT_EQ(queue.Lost(), lost);
  EXPECT_EQ(ReadAll(file_), Record("erased"));
}

TEST(LogFileLimits, ComeFromTheEnvironmentWithinBounds) {
  struct Case {
    const char* max_bytes;
    const char* keep;
    uint64_t want_bytes;
    int want_keep;
  } cases[] = {{"65536", "2", 65536, 2},
               {"100", "0", LogFileLimits{}.max_bytes, LogFileLimits{}.keep_files},
               {"12x", "101", LogFileLimits{}.max_bytes, LogFileLimits{}.keep_files},
               {"", "", LogFileLimits{}.max_bytes, LogFileLimits{}.keep_files}};
  for (const Case& c : cases) {
    setenv("TOLVAN_LOG_MAX_BYTES", c.max_bytes, 1);
    setenv("TOLVAN_LOG_KEEP_FILES", c.keep, 1);
    LogFileLimits limits = LogFileLimitsFromEnvironment();
    EXPECT_EQ(limits.max_bytes, c.want_bytes) << c.max_bytes;
    EXPECT_EQ(limits.keep_files, c.want_keep) << c.keep;
  }
  unsetenv("TOLVAN_LOG_MAX_BYTES");
  unsetenv("TOLVAN_LOG_KEEP_FILES");
}

}  // namespace
}  // namespace tolvan
