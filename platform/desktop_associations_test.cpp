// This desktop's registrations over a fixture XDG tree: its own XDG_DATA_DIRS,
// XDG_CONFIG_DIRS, XDG_CONFIG_HOME, XDG_DATA_HOME, PATH and home folders of a fixture
// account list. Defaults, added and removed associations, Hidden and NoDisplay, TryExec,
// parents of a type, a user's own registration, programs that are missing, broken or
// replaceable by others, and a user entry naming a program no system entry runs. And on
// this machine: the Debian desktop programs that scripts/setup installs.
#include "platform/desktop_associations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/protected_folder.h"

namespace tolvan::platform {
namespace {

namespace fs = std::filesystem;
using Programs = std::vector<std::string>;

void Write(const std::string& path, const std::string& text, mode_t mode = 0644) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

std::string Entry(const std::string& exec, const std::string& types,
                  const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=x\nExec=" + exec + "\nMimeType=" + types +
         "\n" + extra;
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  void Set(const char* name, const std::string& value) {
    const char* old = getenv(name);
    saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class DesktopAssociationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeProtectedTempFolder("tolvan_xdg_");
    ASSERT_FALSE(root_.empty());
    bin_ = root_ + "/bin";
    for (const char* name : {"My Editor", "real-viewer", "docwriter", "nodisp", "tryprog",
                             "removedprog", "userprog", "interp", "selfprog"}) {
      Write(bin_ + "/" + name, "#!/bin/sh\n", 0755);
    }
    fs::create_symlink(bin_ + "/real-viewer", bin_ + "/viewer");
    // A folder anyone may write to: nothing in it is ever trusted.
    Write(root_ + "/open/evil", "#!/bin/sh\n", 0755);
    chmod((root_ + "/open").c_str(), 0777);

    std::string share = root_ + "/share";
    Write(share + "/mime/globs2",
          "50:application/x-tolvan-doc:*.tdoc\n50:text/x-tolvan-note:*.tnote\n"
          "50:image/x-tolvan-pic:*.tpic\n50:application/x-only-user:*.uonly\n"
          "50:application/x-self:*.self\n");
    Write(share + "/mime/subclasses", "text/x-tolvan-note text/plain\n");
    std::string apps = share + "/applications/";
    Write(apps + "editor.desktop", Entry("\"" + bin_ + "/My Editor\" \"--a b\" %F", "text/plain;"));
    Write(apps + "viewer.desktop", Entry("viewer %U", "image/x-tolvan-pic;"));
    Write(apps + "hidden-sys.desktop",
          Entry(bin_ + "/nodisp", "application/x-tolvan-doc;", "Hidden=true\n"));
    Write(apps + "nodisplay.desktop",
          Entry(bin_ + "/nodisp", "application/x-tolvan-doc;", "NoDisplay=true\n"));
    Write(apps + "tryexec.desktop",
          Entry(bin_ + "/tryprog", "application/x-tolvan-doc;", "TryExec=no-such-program\n"));
    Write(apps + "broken.desktop", Entry("\"" + bin_ + "/docwriter", "application/x-tolvan-doc;"));
    Write(apps + "missing.desktop", Entry("/nonexistent/prog %f", "application/x-tolvan-doc;"));
    Write(apps + "untrusted.desktop", Entry(root_ + "/open/evil", "application/x-tolvan-doc;"));
    Write(apps + "docwriter.desktop", Entry("env LANG=C docwriter %f", "application/x-tolvan-doc;"));
    Write(apps + "removed.desktop", Entry("removedprog", "application/x-tolvan-doc;"));
    Write(apps + "userapp.desktop", Entry("userprog", "", "NoDisplay=true\n"));
    Write(apps + "huge.desktop", std::string(DesktopAssociations::kMaxEntryBytes + 1, '#'));
    Write(root_ + "/config/mimeapps.list",
          "[Default Applications]\napplication/x-tolvan-doc=nodisplay.desktop;\n"
          "[Removed Associations]\napplication/x-tolvan-doc=removed.desktop;\n");

    // The current user's own folders (trusted like the system's).
    Write(root_ + "/self/data/applications/self.desktop", Entry("selfprog", "application/x-self;"));
    Write(root_ + "/self/data/mime/globs2", "50:application/x-self:*.self\n");

    // Other users' homes.
    std::string homes = root_ + "/home";
    Write(homes + "/alice/.local/share/applications/alice-only.desktop",
          Entry("userprog", "application/x-only-user;"));
    Write(homes + "/alice/.local/share/applications/interp.desktop",
          Entry(bin_ + "/interp", "application/x-only-user;"));
    Write(homes + "/bob/.config/mimeapps.list",
          "[Added Associations]\nimage/x-tolvan-pic=docwriter.desktop;\n");
    Write(homes + "/carol/.local/share/applications/viewer.desktop",
          "[Desktop Entry]\nType=Application\nHidden=true\n");
    Write(root_ + "/passwd",
          "alice:x:1001:1001::" + homes + "/alice:/bin/bash\n"
          "bob:x:1002:1002::" + homes + "/bob:/bin/bash\n"
          "carol:x:1003:1003::" + homes + "/carol:/bin/bash\n"
          "locked:x:1004:1004::" + homes + "/alice:/usr/sbin/nologin\n");

    environment_.Set("XDG_DATA_DIRS", share);
    environment_.Set("XDG_CONFIG_DIRS", root_ + "/config");
    environment_.Set("XDG_DATA_HOME", root_ + "/self/data");
    environment_.Set("XDG_CONFIG_HOME", root_ + "/self/config");
    environment_.Set("XDG_CURRENT_DESKTOP", "");
    environment_.Set("PATH", bin_ + ":relative/bin");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  DesktopRoots Roots() {
    FileAccountSource accounts(root_ + "/passwd", root_ + "/shadow", true);
    DesktopRoots roots = DesktopRoots::FromEnvironment(&accounts);
    roots.trusted_owner = geteuid();
    return roots;
  }

  ScopedEnvironment environment_;
  std::string root_;
  std::string bin_;
};

TEST_F(DesktopAssociationsTest, ProgramsOfEachExtensionAsTheDesktopsWouldOpenThem) {
  DesktopAssociations associations(Roots());
  struct Case {
    const char* extension;
    Programs programs;
  };
  const Case cases[] = {
      // The default first (NoDisplay, but named), then the entries in ID order; the hidden,
      // the removed, the failed TryExec, the broken, the missing and the replaceable go.
      {"tdoc", {bin_ + "/nodisp", bin_ + "/docwriter"}},
      {"TDOC", {bin_ + "/nodisp", bin_ + "/docwriter"}},
      // Through the parent type text/plain; the quoted program path with a space.
      {"tnote", {bin_ + "/My Editor"}},
      // The link resolved to the real file; bob's added association after the system's.
      {"tpic", {bin_ + "/real-viewer", bin_ + "/docwriter"}},
      // Registered only in alice's home, for a program the system registers too; her
      // entry for a program no system entry runs is not taken.
      {"uonly", {bin_ + "/userprog"}},
      // The current user's own database and entry.
      {"self", {bin_ + "/selfprog"}},
      {"unknown", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(associations.ProgramsForExtension(c.extension), c.programs) << c.extension;
  }
}

TEST_F(DesktopAssociationsTest, LoadingAnswersAStopAndCanBeTriedAgain) {
  DesktopAssociations associations(Roots());
  int asked = 0;
  EXPECT_FALSE(associations.Load([&] { return ++asked < 3; }));
  EXPECT_TRUE(associations.Load());
  EXPECT_EQ(associations.ProgramsForExtension("tnote"), (Programs{bin_ + "/My Editor"}));
}

TEST_F(DesktopAssociationsTest, WithoutAccountsOnlyTheSystemAndTheCurrentUserCount) {
  DesktopRoots roots = DesktopRoots::FromEnvironment(nullptr);
  roots.trusted_owner = geteuid();
  DesktopAssociations associations(std::move(roots));
  EXPECT_EQ(associations.ProgramsForExtension("uonly"), Programs{});
  EXPECT_EQ(associations.ProgramsForExtension("tpic"), (Programs{bin_ + "/real-viewer"}));
}

TEST_F(DesktopAssociationsTest, ForTheSystemTheEnvironmentsFoldersAndPathCountForNothing) {
  FileAccountSource accounts(root_ + "/passwd", root_ + "/shadow", true);
  DesktopRoots roots = DesktopRoots::ForSystem(&accounts);
  EXPECT_EQ(roots.data_dirs, (std::vector<std::string>{"/usr/local/share", "/usr/share"}));
  EXPECT_EQ(roots.config_dirs, (std::vector<std::string>{"/etc/xdg"}));
  EXPECT_EQ(roots.search_path.find(bin_), std::string::npos) << roots.search_path;
  ASSERT_FALSE(roots.users.empty()) << "the accounts' homes are still read";
  for (const DesktopRoots::User& user : roots.users) {
    EXPECT_FALSE(user.home.empty()) << "no folder is trusted as the current user's: " << user.data_home;
  }
  roots.trusted_owner = geteuid();
  DesktopAssociations associations(std::move(roots));
  EXPECT_EQ(associations.ProgramsForExtension("self"), Programs{});
}

// The Debian desktop programs scripts/setup installs: a text editor and an image viewer.
TEST(DesktopAssociationsMachineTest, FindsTheInstalledDesktopProgramsOfThisMachine) {
  const std::string editor = "/usr/bin/mousepad";
  const std::string viewer = "/usr/bin/ristretto";
  if (access(editor.c_str(), X_OK) != 0 || access(viewer.c_str(), X_OK) != 0) {
    GTEST_SKIP() << "mousepad and ristretto are not installed (scripts/setup installs them)";
  }
  DesktopAssociations associations(DesktopRoots::FromEnvironment(nullptr));
  auto has = [](const Programs& programs, const std::string& program) {
    return std::find(programs.begin(), programs.end(), program) != programs.end();
  };
  for (const char* extension : {"txt", "TXT", "c", "md"}) {
    EXPECT_TRUE(has(associations.ProgramsForExtension(extension), editor)) << extension;
  }
  for (const char* extension : {"png", "JPG", "jpeg", "gif"}) {
    EXPECT_TRUE(has(associations.ProgramsForExtension(extension), viewer)) << extension;
  }
  EXPECT_FALSE(has(associations.ProgramsForExtension("png"), editor));
}

}  // namespace
}  // namespace tolvan::platform
