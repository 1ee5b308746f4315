/*
 * Tests that every version line carries the build's version text and that only an exact, lone
 * --version prints it.
 */
#include "common/program_version.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

TEST(ProgramVersionTest, OneVersionFromTheBuild) {
  EXPECT_FALSE(kTolvanVersion.empty());
  EXPECT_EQ(VersionLine("TolvanCtl"), "TolvanCtl " + std::string(kTolvanVersion));
  EXPECT_EQ(VersionLine("TolvanFilter", "port 0x130"),
            "TolvanFilter " + std::string(kTolvanVersion) + " (port 0x130)");
}

TEST(ProgramVersionTest, OnlyTheExactOptionAlone) {
  char name[] = "x", version[] = "--version", other[] = "--versions";
  char* alone[] = {name, version};
  char* wrong[] = {name, other};
  char* extra[] = {name, version, other};
  // Standard output is captured so the printed line, newline included, can be compared.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(PrintVersionIfAsked(2, alone, "X"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "X " + std::string(kTolvanVersion) + "\n");
  EXPECT_FALSE(PrintVersionIfAsked(2, wrong, "X"));
  // argc 3 fails even though argv[1] is --version.
  EXPECT_FALSE(PrintVersionIfAsked(3, extra, "X"));
}

}  // namespace
}  // namespace tolvan
