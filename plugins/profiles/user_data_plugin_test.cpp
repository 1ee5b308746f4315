/*
 * Checks IsFilePattern: a trailing star marks a file pattern, while a folder path and the empty
 * string do not count as one.
 */
#include "plugins/profiles/user_data_plugin.h"

#include <gtest/gtest.h>

namespace tolvan::profiles {
namespace {

TEST(UserDataPluginTest, FilePatternsEndInAStar) {
  EXPECT_TRUE(IsFilePattern("/a/places.sqlite*"));
  EXPECT_FALSE(IsFilePattern("/a/bookmarkbackups"));
  EXPECT_FALSE(IsFilePattern(""));
}

}  // namespace
}  // namespace tolvan::profiles
