/*
 * Checks the folder names against the running test binary and against set and unset environment
 * overrides. It also checks that EnsureFolder creates nested parents and names the path when a
 * file blocks it.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace tolvan::platform {
namespace {

// Sets one environment variable, or unsets it when the value is null. When the scope ends it puts
// back the earlier value, or its absence.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() { if (had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_); }
 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(Folders, ProgramFolderIsTheFolderOfThisTestWithTrailingSlash) {
  std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/", folder);
}

TEST(Folders, SettingAndRuntimeFoldersFollowTheirOverrides) {
  {
    // Both variables are unset here, so the built-in defaults are expected.
    ScopedEnv data("TOLVAN_DATA_DIR", nullptr);
    ScopedEnv run("TOLVAN_RUNTIME_DIR", nullptr);
    EXPECT_EQ(SettingFolder(), "/var/lib/Orvantis/Tolvan/");
    EXPECT_EQ(RuntimeFolder(), "/run/Orvantis/Tolvan/");
  }
  ScopedEnv data("TOLVAN_DATA_DIR", "/tmp/x");
  ScopedEnv run("TOLVAN_RUNTIME_DIR", "/tmp/r/");
  EXPECT_EQ(SettingFolder(), "/tmp/x/Orvantis/Tolvan/");
  // A value that already ends in '/' gets no second one.
  EXPECT_EQ(RuntimeFolder(), "/tmp/r/");
}

TEST(Folders, EnsureFolderCreatesParentsAndNamesTheFailingFolder) {
  // The process id keeps the base folder apart from other runs.
  auto base = std::filesystem::temp_directory_path() / ("tolvan-folders-" + std::to_string(getpid()));
  std::string error;
  ASSERT_EQ(EnsureFolder((base / "a/b/c").string(), 0755, &error), 0) << error;
  EXPECT_TRUE(std::filesystem::is_directory(base / "a/b/c"));
  // A file in the way is reported with its name.
  std::FILE* f = std::fopen((base / "file").c_str(), "w");
  std::fclose(f);
  // "file" exists as a regular file, so creating "file/sub" fails, and the error text must contain
  // the blocking path.
  EXPECT_EQ(EnsureFolder((base / "file/sub").string(), 0755, &error), -1);
  EXPECT_NE(error.find((base / "file").string()), std::string::npos) << error;
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace tolvan::platform
