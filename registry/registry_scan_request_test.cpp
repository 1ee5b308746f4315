/*
 * Checks BuildRegistryScanRequest on its own: the kernel-style name it builds for each root,
 * including the default value and an empty key path, the fields it copies, and the exact limits
 * past which it returns false.
 */
#include "registry/registry_scan_request.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/utf16.h"

namespace tolvan {
namespace {

using platform::RegistryRoot;

TEST(RegistryScanRequest, NamesTheKeyAsTheKernelDoesWithTheValueAfterABackslash) {
  const struct {
    RegistryRoot root;
    const char* path;
    const char* name;
    const char16_t* expected;
  } cases[] = {
      {RegistryRoot::kLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "App",
       u"\\REGISTRY\\MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\App"},
      {RegistryRoot::kUsers, "1000\\Software\\Orvantis", "Mode",
       u"\\REGISTRY\\USER\\1000\\Software\\Orvantis\\Mode"},
      // The default value: the name ends in the backslash.
      {RegistryRoot::kLocalMachine, "SOFTWARE\\Classes\\.txt", "",
       u"\\REGISTRY\\MACHINE\\SOFTWARE\\Classes\\.txt\\"},
      {RegistryRoot::kLocalMachine, "", "Top", u"\\REGISTRY\\MACHINE\\Top"},
      {RegistryRoot::kUsers, "1000\\Software", "名前", u"\\REGISTRY\\USER\\1000\\Software\\名前"},
  };
  // One request is reused across the cases, so the terminator check also shows that a shorter
  // path, such as "Top" after the longer one before it, is ended at its own length.
  auto request = std::make_unique<ScanRequest>();
  for (const auto& c : cases) {
    ASSERT_TRUE(BuildRegistryScanRequest(c.root, c.path, c.name, platform::kRegSz, "", 4321,
                                         request.get()));
    // The last case has two CJK characters, six UTF-8 bytes but two UTF-16 units, so it checks a
    // conversion rather than a byte copy.
    EXPECT_EQ(std::u16string(PathOf(*request)), c.expected) << c.path;
    EXPECT_EQ(request->path[request->path_length], 0);
  }
}

TEST(RegistryScanRequest, CarriesTypeDataAndWriter) {
  auto request = std::make_unique<ScanRequest>();
  const std::string data("C\0:\0\\\0x\0\0\0", 10);
  ASSERT_TRUE(BuildRegistryScanRequest(RegistryRoot::kLocalMachine, "K", "V",
                                       platform::kRegExpandSz, data, 77, request.get()));
  EXPECT_EQ(request->size, kScanRequestSize);
  EXPECT_EQ(request->event_type, EventRegistry);
  EXPECT_EQ(request->access_flags, AccessWrite);
  EXPECT_EQ(request->process_id, 77u);
  EXPECT_EQ(request->data_type, platform::kRegExpandSz);
  ASSERT_EQ(request->data_length, data.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(request->data), data.size()), data);
}

TEST(RegistryScanRequest, WhatDoesNotFitARequestIsNotAsked) {
  auto request = std::make_unique<ScanRequest>();
  // Data of exactly kMaxDataBytes is accepted and one byte more is refused, before the path is
  // looked at.
  EXPECT_TRUE(BuildRegistryScanRequest(RegistryRoot::kLocalMachine, "K", "V", platform::kRegBinary,
                                       std::string(kMaxDataBytes, 'x'), 1, request.get()));
  EXPECT_FALSE(BuildRegistryScanRequest(RegistryRoot::kLocalMachine, "K", "V",
                                        platform::kRegBinary, std::string(kMaxDataBytes + 1, 'x'),
                                        1, request.get()));
  // "\REGISTRY\MACHINE\" is 18 units, "\V" 2 more: a key path of 1004 units just fits.
  EXPECT_TRUE(BuildRegistryScanRequest(RegistryRoot::kLocalMachine, std::string(1004, 'k'), "V",
                                       platform::kRegSz, "", 1, request.get()));
  // The exact fit fills the path to kMaxPathUnits; a key of 1005 units makes 1025 and is refused.
  EXPECT_EQ(request->path_length, kMaxPathUnits);
  EXPECT_FALSE(BuildRegistryScanRequest(RegistryRoot::kLocalMachine, std::string(1005, 'k'), "V",
                                        platform::kRegSz, "", 1, request.get()));
}

}  // namespace
}  // namespace tolvan
