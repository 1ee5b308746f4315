#include "service/host/folder_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace tolvan {
namespace {

TEST(FolderGuard, CreatesPrivateFoldersAndRefusesOpenOrForeignOnes) {
  char pattern[] = "/tmp/tolvan-guard-XXXXXX";
  std::string base = mkdtemp(pattern);
  std::string fresh = base + "/run/Orvantis/Tolvan/";
  std::string error;
  ASSERT_EQ(PrepareServiceFolder(fresh, 0755, &error), 0) << error;
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  chmod(fresh.c_str(), 0777);
  EXPECT_EQ(PrepareServiceFolder(fresh, 0755, &error), -1);
  EXPECT_NE(error.find("writable by every user"), std::string::npos) << error;

  if (geteuid() == 0) {
    chmod(fresh.c_str(), 0755);
    ASSERT_EQ(chown(fresh.c_str(), 65534, 65534), 0);
    EXPECT_EQ(PrepareServiceFolder(fresh, 0755, &error), -1);
    EXPECT_NE(error.find("owned by uid 65534"), std::string::npos) << error;
  }
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace tolvan
