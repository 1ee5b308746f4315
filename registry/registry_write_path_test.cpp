/*
 * Tests RegistryWritePath against a temporary store and a judge that records each request and can
 * be set to block. The callers are root (uid 0, pid 100) and a user (uid 1000, pid 200). Together
 * the tests pin the order of steps: permission, then the store's checks, then the verdict, then
 * the write. They also show which operations are never judged.
 */
#include "registry/registry_write_path.h"

#include <gtest/gtest.h>

#include "registry/registry_test_support.h"

namespace tolvan {
namespace {

using platform::RegistryRoot;
using platform::RegistryStatus;
constexpr RegistryRoot kHklm = RegistryRoot::kLocalMachine;
constexpr RegistryRoot kHku = RegistryRoot::kUsers;

class RegistryWritePathTest : public ::testing::Test {
 protected:
  // A failed assertion here ends the test before any case runs against a missing store.
  void SetUp() override { ASSERT_TRUE(store_.get()); }
  testing::TempStore store_;
  testing::RecordingJudge judge_;
  // Declared after store_ and judge_, so both exist when the write path is built from their
  // addresses.
  RegistryWritePath path_{store_.get(), &judge_};
  const RegistryCaller root_{0, 100};
  const RegistryCaller user_{1000, 200};
};

TEST_F(RegistryWritePathTest, AValueWriteIsJudgedWithTheWritersPidBeforeItIsWritten) {
  std::string error;
  // Four bytes of payload for a kRegDword value, built with an explicit length because the literal
  // holds NUL bytes.
  const std::string data("1\0\0\0", 4);
  ASSERT_EQ(path_.SetValue(user_, kHku, "1000\\Software\\App", "Level", platform::kRegDword,
                           data, &error),
            RegistryStatus::kOk)
      << error;
  ASSERT_EQ(judge_.seen.size(), 1u);
  // The judge sees the writer's pid (200 for user_), not its uid.
  EXPECT_EQ(judge_.seen[0].process_id, 200u);
  // HKU is given to the judge as \REGISTRY\USER, with the key path and then the value name joined
  // by backslashes.
  EXPECT_EQ(judge_.LastPath(), u"\\REGISTRY\\USER\\1000\\Software\\App\\Level");
  EXPECT_EQ(store_.Read(kHku, "1000\\Software\\App", "Level"),
            std::make_pair(platform::kRegDword, data));
}

TEST_F(RegistryWritePathTest, ABlockedWriteFailsWithAccessDeniedAndLeavesTheValue) {
  std::string error;
  // UTF-16LE "old" with its two-byte terminator, 8 bytes in all.
  const std::string before("o\0l\0d\0\0\0", 8);
  ASSERT_EQ(path_.SetValue(root_, kHklm, "SOFTWARE\\Run", "App", platform::kRegSz, before,
                           &error),
            RegistryStatus::kOk);
  // From here on every judged write is refused.
  judge_.block = true;
  EXPECT_EQ(path_.SetValue(root_, kHklm, "SOFTWARE\\Run", "App", platform::kRegSz,
                           std::string("n\0e\0w\0\0\0", 8), &error),
            RegistryStatus::kAccessDenied);
  // The block message names the key in its short HKLM form.
  EXPECT_NE(error.find("HKLM\\SOFTWARE\\Run"), std::string::npos) << error;
  // The earlier bytes are still stored after the refused overwrite.
  EXPECT_EQ(store_.Read(kHklm, "SOFTWARE\\Run", "App").second, before);
  // A blocked write to a key that does not exist creates nothing.
  EXPECT_EQ(path_.SetValue(root_, kHklm, "SOFTWARE\\New", "App", platform::kRegSz, "", &error),
            RegistryStatus::kAccessDenied);
  // SetValue on a missing key would create it, but the verdict comes first, so nothing exists
  // afterwards.
  EXPECT_EQ(store_.get()->OpenKey(kHklm, "SOFTWARE\\New"), nullptr);
}

// One byte more than kMaxDataBytes builds no scan request. The judge is never asked despite
// blocking, and the store still writes the value.
TEST_F(RegistryWritePathTest, DataOver2048BytesIsWrittenWithoutARequest) {
  judge_.block = true;
  std::string error;
  const std::string big(kMaxDataBytes + 1, 'b');
  ASSERT_EQ(path_.SetValue(root_, kHklm, "SOFTWARE\\Big", "Blob", platform::kRegBinary, big,
                           &error),
            RegistryStatus::kOk)
      << error;
  EXPECT_TRUE(judge_.seen.empty());
  EXPECT_EQ(store_.Read(kHklm, "SOFTWARE\\Big", "Blob").second, big);
}

// A user may write only under HKU\<own uid>. Uid 1000 is refused in HKLM and in HKU\1001 but
// allowed in HKU\1000, while root is allowed everywhere.
TEST_F(RegistryWritePathTest, WhoMayWriteIsCheckedFirstAndRefusalsAreNotJudged) {
  const struct {
    RegistryCaller caller;
    RegistryRoot root;
    const char* path;
    RegistryStatus expected;
  } cases[] = {
      {{1000, 1}, kHklm, "SOFTWARE\\Orvantis", RegistryStatus::kAccessDenied},
      {{1000, 1}, kHku, "1001\\Software", RegistryStatus::kAccessDenied},
      {{1000, 1}, kHku, "1000\\Software", RegistryStatus::kOk},
      {{0, 1}, kHku, "1001\\Software", RegistryStatus::kOk},
      {{0, 1}, kHklm, "SOFTWARE\\Orvantis", RegistryStatus::kOk},
  };
  for (const auto& c : cases) {
    // Cleared per case, so the count below belongs to this case alone.
    judge_.seen.clear();
    std::string error;
    EXPECT_EQ(path_.SetValue(c.caller, c.root, c.path, "v", platform::kRegSz, "", &error),
              c.expected)
        << c.path;
    // An allowed write yields exactly one verdict. A refused one yields none, because the
    // permission check comes first.
    EXPECT_EQ(judge_.seen.size(), c.expected == RegistryStatus::kOk ? 1u : 0u) << c.path;
    EXPECT_EQ(path_.CreateKey(c.caller, c.root, c.path, &error), c.expected) << c.path;
    if (c.expected != RegistryStatus::kOk) {
      // The refusal text comes from the permission check, not from a protection rule.
      EXPECT_NE(error.find("may not change"), std::string::npos) << error;
      // The deletes are tried only for refused callers, where they must fail with the same status
      // as the writes.
      EXPECT_EQ(path_.DeleteKey(c.caller, c.root, c.path, &error), c.expected);
      EXPECT_EQ(path_.DeleteValue(c.caller, c.root, c.path, "v", &error), c.expected);
    }
  }
}

TEST_F(RegistryWritePathTest, BadInputIsRefusedBeforeItIsJudged) {
  std::string error;
  // An unknown type code is refused with kBadType.
  EXPECT_EQ(path_.SetValue(root_, kHklm, "K", "v", 11, "12345678", &error),
            RegistryStatus::kBadType);
  // A value name with an embedded NUL, 3 bytes long, is refused with kInvalidName.
  EXPECT_EQ(path_.SetValue(root_, kHklm, "K", std::string("a\0b", 3), platform::kRegSz, "",
                           &error),
            RegistryStatus::kInvalidName);
  // Neither refusal reached the judge.
  EXPECT_TRUE(judge_.seen.empty());
}

TEST_F(RegistryWritePathTest, DeletingValuesAndKeysIsNotJudged) {
  std::string error;
  ASSERT_EQ(path_.SetValue(root_, kHklm, "SOFTWARE\\Gone", "v", platform::kRegSz, "", &error),
            RegistryStatus::kOk);
  // The judge would block everything now, so any write it was asked about would fail.
  judge_.block = true;
  judge_.seen.clear();
  EXPECT_EQ(path_.DeleteValue(root_, kHklm, "SOFTWARE\\Gone", "v", &error), RegistryStatus::kOk);
  EXPECT_EQ(path_.CreateKey(root_, kHklm, "SOFTWARE\\Gone\\Sub", &error), RegistryStatus::kOk);
  // The key still has the subkey Sub, yet deleting it succeeds without a verdict.
  EXPECT_EQ(path_.DeleteKey(root_, kHklm, "SOFTWARE\\Gone", &error), RegistryStatus::kOk);
  EXPECT_TRUE(judge_.seen.empty());
}

}  // namespace
}  // namespace tolvan
