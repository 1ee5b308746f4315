/*
 * Tests Load and ValidateScanRequest against a single known process and a path converter with no
 * drives. Each malformed field is rejected as kInvalid with an error text. Valid file and registry
 * paths convert to the form the rules use. An unknown process or an unconvertible path gives its
 * own result and its own error message. One request object serves every case, as one object serves
 * every request on a scanner thread.
 */
#include "service/scanner/access_check_request.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/utf16.h"

namespace tolvan {
namespace {

// Only pid 100 has facts. Any other pid returns -1, which makes Load report kNoProcess.
class OneProcess : public platform::ProcessFactSource {
 public:
  int Read(uint32_t pid, uint32_t, platform::ProcessFacts* facts) override {
    if (pid != 100) return -1;
    *facts = {{100, 7}, "/usr/bin/writer", true, 1000, "alice", false, false};
    return 0;
  }
  bool IsRunning(const platform::ProcessIdentity&) override { return true; }
  int Terminate(const platform::ProcessIdentity&) override { return 0; }
};

// Builds a message that passes every check. The fill byte leaves all unset bytes non-zero,
// including the path units past path_length. The longest-path case thereby shows that Load writes
// the terminating zero itself.
ScanRequest Valid(uint32_t event_type, std::u16string_view path) {
  ScanRequest message;
  std::memset(&message, 0xAB, sizeof(message));  // undefined bytes are garbage
  message.size = kScanRequestSize;
  message.flags = FlagRequest;
  message.event_type = event_type;
  message.group_id = 1000;
  message.process_id = 100;
  message.thread_id = 100;
  message.access_flags = AccessWrite;
  // The length counts UTF-16 units, and each unit takes 2 bytes to copy.
  message.path_length = static_cast<uint16_t>(path.size());
  std::memcpy(message.path, path.data(), path.size() * 2);
  message.data_length = 0;
  message.data_type = 0;
  return message;
}

// Each case spoils exactly one field of an otherwise valid message. The NUL case puts the zero at
// unit 3 of the 11-unit path, inside path_length.
TEST(AccessCheckRequest, MalformedMessagesAreNotJudged) {
  struct Case {
    const char* what;
    void (*spoil)(ScanRequest&);
  } cases[] = {
      {"size", [](ScanRequest& m) { m.size = 4139; }},
      {"event type 0", [](ScanRequest& m) { m.event_type = 0; }},
      {"event type 3", [](ScanRequest& m) { m.event_type = 3; }},
      {"path length", [](ScanRequest& m) { m.path_length = kMaxPathUnits + 1; }},
      {"data length", [](ScanRequest& m) { m.data_length = kMaxDataBytes + 1; }},
      {"NUL in the path", [](ScanRequest& m) { m.path[3] = u'\0'; }},
  };
  OneProcess processes;
  CNtPathConverter converter(platform::SystemDeviceMap());  // no drives
  CScannerAccessCheckRequest request;
  // The valid message is rebuilt for every case, so only the spoiled field is wrong each time.
  for (const Case& c : cases) {
    ScanRequest message = Valid(EventFile, u"/data/a.txt");
    c.spoil(message);
    EXPECT_FALSE(ValidateScanRequest(message).empty()) << c.what;
    std::string error;
    EXPECT_EQ(request.Load(message, processes, converter, &error),
              CScannerAccessCheckRequest::LoadResult::kInvalid)
        << c.what;
    EXPECT_FALSE(error.empty());
  }
  // Event type 2 with an ordinary path passes validation: a registry path is not itself a fault.
  EXPECT_TRUE(ValidateScanRequest(Valid(EventRegistry, u"\\REGISTRY\\MACHINE\\x")).empty());
}

TEST(AccessCheckRequest, LoadsProcessAndConvertsPath) {
  OneProcess processes;
  CNtPathConverter converter(platform::SystemDeviceMap());  // no drives
  CScannerAccessCheckRequest request;
  std::string error;

  // A full-length path: the terminating zero lands in the spare unit.
  std::u16string longest(kMaxPathUnits, u'a');
  // A leading slash makes this a POSIX path, which converts to itself even with no drives, so the
  // target equals the UTF-8 of the input.
  longest[0] = u'/';
  ASSERT_EQ(request.Load(Valid(EventFile, longest), processes, converter, &error),
            CScannerAccessCheckRequest::LoadResult::kLoaded);
  EXPECT_EQ(request.target_path(), ToUtf8(longest));
  // With path_length equal to kMaxPathUnits, Load's terminator lands in the spare unit at index
  // kMaxPathUnits.
  EXPECT_EQ(request.message().path[kMaxPathUnits], u'\0');
  EXPECT_EQ(request.process().image_path(), "/usr/bin/writer");

  ASSERT_EQ(request.Load(Valid(EventFile, u"/home/a/\u00e9t\u00e9.txt"), processes, converter,
                         &error),
            CScannerAccessCheckRequest::LoadResult::kLoaded);
  // Each U+00E9 becomes the two UTF-8 bytes C3 A9, so the converted text is longer in bytes than
  // the path is in units.
  EXPECT_EQ(request.target_path(), "/home/a/\xc3\xa9t\xc3\xa9.txt");

  ASSERT_EQ(request.Load(Valid(EventRegistry, u"\\REGISTRY\\USER\\1000\\Env\\PATH"), processes,
                         converter, &error),
            CScannerAccessCheckRequest::LoadResult::kLoaded);
  EXPECT_EQ(request.target_path(), "HKU\\1000\\Env\\PATH");

  // A registry root with no mapping converts to nothing. The error shows pid 100 in hex, as "64".
  EXPECT_EQ(request.Load(Valid(EventRegistry, u"\\REGISTRY\\OTHER\\x"), processes, converter,
                         &error),
            CScannerAccessCheckRequest::LoadResult::kNoPath);
  EXPECT_EQ(error, "パス情報の取得に失敗しました : 64\n");
  // An NT device path needs a drive mapping, and this converter has none, so the result is
  // kNoPath.
  EXPECT_EQ(request.Load(Valid(EventFile, u"\\Device\\HarddiskVolume1\\x"), processes,
                         converter, &error),
            CScannerAccessCheckRequest::LoadResult::kNoPath);

  ScanRequest other = Valid(EventFile, u"/data/a.txt");
  // 0x1f is unknown to OneProcess, so Load stops at the process step and the error reads "1f".
  other.process_id = 0x1f;
  EXPECT_EQ(request.Load(other, processes, converter, &error),
            CScannerAccessCheckRequest::LoadResult::kNoProcess);
  EXPECT_EQ(error, "プロセス情報の取得に失敗しました : 1f\n");
}

}  // namespace
}  // namespace tolvan
