/*
 * Tests the plugin file helpers against a small tree built in a scratch folder for each test.
 * OpenBeneath may open only regular files that resolve inside the directory descriptor it is
 * given, and it fills an error text whenever it refuses. SealedCopy keeps the bytes it read and
 * cannot be written or truncated, and it refuses files above its size limit. SharedObject refuses
 * a file that is plain text. Each test opens through `tree_`, which SetUp opens and TearDown
 * closes.
 */
#include "platform/plugin_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/scratch_folder_testing.h"

namespace tolvan::platform {
namespace {

namespace fs = std::filesystem;

class PluginFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    root_ = scratch_.Path();
    fs::create_directories(root_ + "/tree/sub");
    fs::create_directories(root_ + "/outside");
    Write(root_ + "/tree/sub/a.so", "inside");
    Write(root_ + "/outside/b.so", "outside");
    // Both links lead out of the tree, one by absolute path and one by relative path, so following
    // either must be refused.
    fs::create_symlink(root_ + "/outside/b.so", root_ + "/tree/absolute_link.so");
    fs::create_symlink("../outside/b.so", root_ + "/tree/relative_link.so");
    // This link resolves to a file that stays inside the tree; the table expects it to open.
    fs::create_symlink("sub/a.so", root_ + "/tree/inner_link.so");
    fs::create_symlink(root_ + "/outside", root_ + "/tree/dir_link");
    // An O_PATH descriptor of the tree is the base folder for every OpenBeneath call in these
    // tests.
    tree_ = open((root_ + "/tree").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(tree_, 0);
  }
  void TearDown() override {
    close(tree_);
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string ReadAll(int fd) {
    // pread from offset 0 reads the start of the file whatever the descriptor's offset is. A
    // failed read gives an empty text, which never equals "inside".
    std::string text(4096, '\0');
    ssize_t n = pread(fd, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
  }
  test_support::ScratchFolder scratch_{"plugin_file"};
  std::string root_;
  int tree_ = -1;
};

TEST_F(PluginFileTest, OpensOnlyRegularFilesBelowTheFolder) {
  struct Row {
    const char* name;
    bool opens;
  };
  // Every row that opens must resolve to sub/a.so, because its content is checked against
  // "inside". "sub/../sub/a.so" is expected to fail even though it ends inside the tree.
  for (const Row& row : {Row{"sub/a.so", true}, Row{"inner_link.so", true},
                         Row{"./sub/a.so", true}, Row{"../outside/b.so", false},
                         Row{"sub/../sub/a.so", false}, Row{"absolute_link.so", false},
                         Row{"relative_link.so", false}, Row{"dir_link/b.so", false},
                         Row{"missing.so", false}, Row{"sub", false}, Row{"", false}}) {
    std::string error;
    int fd = OpenBeneath(tree_, row.name, &error);
    EXPECT_EQ(fd >= 0, row.opens) << row.name << ": " << error;
    if (fd >= 0) {
      EXPECT_EQ(ReadAll(fd), "inside");
      close(fd);
    } else {
      EXPECT_FALSE(error.empty()) << row.name;
    }
  }
  std::string error;
  // An absolute path is refused even when it names an existing file.
  EXPECT_LT(OpenBeneath(tree_, root_ + "/outside/b.so", &error), 0);
}

TEST_F(PluginFileTest, SealedCopyKeepsWhatWasReadWhateverHappensToTheFile) {
  std::string error;
  int fd = OpenBeneath(tree_, "sub/a.so", &error);
  ASSERT_GE(fd, 0);
  int copy = SealedCopy(fd, 1 << 20, &error);
  ASSERT_GE(copy, 0) << error;
  close(fd);
  // The file is rewritten after its descriptor is closed; the copy must still hold the text read
  // before.
  Write(root_ + "/tree/sub/a.so", "swapped!");
  EXPECT_EQ(ReadAll(copy), "inside");
  // The copy itself cannot be changed.
  EXPECT_LT(pwrite(copy, "x", 1, 0), 0);
  EXPECT_NE(ftruncate(copy, 0), 0);
  close(copy);
}

TEST_F(PluginFileTest, SealedCopyRefusesFilesOverTheLimit) {
  std::string error;
  int fd = OpenBeneath(tree_, "sub/a.so", &error);
  ASSERT_GE(fd, 0);
  // The limit of 3 bytes is below the 6 bytes of "inside", and the error text is expected to
  // contain "larger".
  EXPECT_LT(SealedCopy(fd, 3, &error), 0);
  EXPECT_NE(error.find("larger"), std::string::npos);
  close(fd);
}

TEST_F(PluginFileTest, SharedObjectRefusesWhatIsNoSharedObject) {
  std::string error;
  int fd = OpenBeneath(tree_, "sub/a.so", &error);
  ASSERT_GE(fd, 0);
  SharedObject object;
  // sub/a.so holds plain text, so loading it must fail and leave the object closed with no
  // symbols.
  EXPECT_EQ(object.Open(fd, &error), -1);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(object.IsOpen());
  EXPECT_EQ(object.Symbol("InitPlugin"), nullptr);
  close(fd);
}

}  // namespace
}  // namespace tolvan::platform
