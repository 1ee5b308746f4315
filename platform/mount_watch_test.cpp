#include "platform/mount_watch.h"

#include <gtest/gtest.h>

namespace tolvan::platform {
namespace {

TEST(MountWatch, MountIdsAreTheFirstFieldOfEachLine) {
  std::string text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "23 22 0:5 / /dev rw - devtmpfs udev rw\n"
      "\n"
      "31 22 0:27 / /run/user/1000 rw - tmpfs tmpfs rw\n";
  EXPECT_EQ(MountWatch::MountIds(text), (std::set<std::string>{"22", "23", "31"}));
}

}  // namespace
}  // namespace tolvan::platform
