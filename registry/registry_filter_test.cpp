// Registry writes judged by a real TolvanFilter: the daemon runs on a scratch tmpfs with a
// runtime folder of its own, a rule blocks writes below one key, and the write path asks
// the filter before it writes. Root only; the daemon is always stopped.
#include "registry/filter_write_judge.h"

#include <gtest/gtest.h>

#include "driver/core/record_fixtures.h"
#include "driver/filter/port_client.h"
#include "driver/filter/testing/daemon_process.h"
#include "platform/mount_scratch.h"
#include "registry/registry_test_support.h"
#include "registry/registry_write_path.h"

namespace tolvan {
namespace {

using platform::RegistryRoot;
using platform::RegistryStatus;
constexpr RegistryRoot kHklm = RegistryRoot::kLocalMachine;

class RegistryFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!scratch_.ok()) GTEST_SKIP() << "needs root: " << scratch_.error();
    ASSERT_TRUE(store_.get());
    ASSERT_TRUE(daemon_.Exec(TOLVAN_FILTER_PROGRAM, {"--mount", scratch_.dir()}, runtime_.path(),
                             runtime_.path() + "filter.log"));
    PortClient service, control;
    ASSERT_EQ(control.Connect(runtime_.path(), PortRole::kControl), 0);
    ASSERT_EQ(service.Connect(runtime_.path(), PortRole::kService), 0);
    // Writes to SOFTWARE\Protected (its default value included) are blocked by the table
    // itself; the service then leaves (the table stays), so this test process is an
    // ordinary writer.
    ASSERT_EQ(control.Upload({fixtures::PathRecord(1000, u"\\REGISTRY\\MACHINE\\SOFTWARE\\PROTECTED*",
                                                   OpBlock, OpSkipGroup, 0, EventRegistry)}),
              0);
  }
  void TearDown() override { daemon_.Kill(); }

  platform::ScratchMount scratch_;
  testing::TempRuntimeDir runtime_;
  testing::DaemonProcess daemon_;
  testing::TempStore store_;
};

TEST_F(RegistryFilterTest, ARuleBlocksTheWriteAndTheValueStaysAsItWas) {
  const std::string before("o\0l\0d\0\0\0", 8);
  std::string error;
  ASSERT_EQ(store_.get()->SetValue(kHklm, "SOFTWARE\\Protected", "Run", platform::kRegSz, before,
                                   &error),
            RegistryStatus::kOk);
  FilterWriteJudge judge(runtime_.path());
  RegistryWritePath path(store_.get(), &judge);
  const RegistryCaller me{0, static_cast<uint32_t>(getpid())};

  EXPECT_EQ(path.SetValue(me, kHklm, "SOFTWARE\\Protected", "Run", platform::kRegSz,
                          std::string("n\0e\0w\0\0\0", 8), &error),
            RegistryStatus::kAccessDenied);
  EXPECT_EQ(store_.Read(kHklm, "SOFTWARE\\Protected", "Run").second, before);
  // The default value: the request's name is the key's name and a backslash.
  EXPECT_EQ(path.SetValue(me, kHklm, "software\\protected", "", platform::kRegSz, "", &error),
            RegistryStatus::kAccessDenied);
  // Elsewhere, and data beyond what a request carries, the write goes ahead.
  EXPECT_EQ(path.SetValue(me, kHklm, "SOFTWARE\\Other", "Run", platform::kRegSz, "", &error),
            RegistryStatus::kOk)
      << error;
  const std::string big(kMaxDataBytes + 2, 'b');
  EXPECT_EQ(path.SetValue(me, kHklm, "SOFTWARE\\Protected", "Blob", platform::kRegBinary, big,
                          &error),
            RegistryStatus::kOk)
      << error;
  // Deleting is not judged.
  EXPECT_EQ(path.DeleteValue(me, kHklm, "SOFTWARE\\Protected", "Run", &error), RegistryStatus::kOk);
}

TEST_F(RegistryFilterTest, WithoutTheFilterWritesGoStraightToTheStore) {
  daemon_.Kill();
  testing::TempRuntimeDir empty;
  for (const std::string& folder : {runtime_.path(), empty.path()}) {
    FilterWriteJudge judge(folder);
    RegistryWritePath path(store_.get(), &judge);
    std::string error;
    EXPECT_EQ(path.SetValue({0, static_cast<uint32_t>(getpid())}, kHklm, "SOFTWARE\\Protected",
                            "Run", platform::kRegSz, "", &error),
              RegistryStatus::kOk)
        << folder << ": " << error;
  }
}

}  // namespace
}  // namespace tolvan
