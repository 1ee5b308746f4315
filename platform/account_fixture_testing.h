// AccountFixture: a temporary root holding an account list, a shadow file and home
// folders, read through a FileAccountSource, for the tests of the per-user search and of
// the plug-ins built on it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/account_source.h"
#include "platform/scratch_folder_testing.h"

namespace tolvan::test_support {

class AccountFixture {
 public:
  AccountFixture() : scratch_("accounts") {
    std::filesystem::create_directories(Root() + "/etc");
    std::filesystem::create_directories(Root() + "/home");
  }

  // The root (no trailing '/'); empty when it could not be made.
  const std::string& Root() const { return scratch_.Path(); }

  // Adds an account line (home given relative to the root, or absolute when it begins
  // with '/') and its shadow line; makes the home when `make_home`. Returns the home.
  std::string AddAccount(const std::string& name, uid_t uid, const std::string& home,
                         const std::string& shell = "/bin/bash",
                         const std::string& password = "$y$hash", bool make_home = true) {
    std::string path = home.starts_with("/") ? home : Root() + "/" + home;
    std::ofstream(Root() + "/etc/passwd", std::ios::app)
        << name << ":x:" << uid << ":" << uid << "::" << path << ":" << shell << "\n";
    std::ofstream(Root() + "/etc/shadow", std::ios::app)
        << name << ":" << password << ":19000:0:99999:7:::\n";
    if (make_home) std::filesystem::create_directories(path);
    return path;
  }

  // Writes `text` to `path` below the root, making its folders.
  std::string Write(const std::string& relative, const std::string& text) const {
    std::string path = Root() + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }

  // Makes the folder `relative` below the root.
  std::string Folder(const std::string& relative) const {
    std::string path = Root() + "/" + relative;
    std::filesystem::create_directories(path);
    return path;
  }

  // Makes the profile folder `name` of a Mozilla program whose profiles live in
  // <home>/<folder> (both relative to the root) and lists it in that folder's
  // profiles.ini as a relative path. Returns the profile folder.
  std::string AddMozillaProfile(const std::string& home, const std::string& folder,
                                const std::string& name) {
    std::string profiles = home + "/" + folder;
    std::string ini = Root() + "/" + profiles + "/profiles.ini";
    std::ifstream in(ini);
    std::string line;
    int listed = 0;
    while (std::getline(in, line)) listed += line.starts_with("[Profile") ? 1 : 0;
    std::string path = Folder(profiles + "/" + name);
    std::ofstream(ini, std::ios::app) << "[Profile" << listed << "]\nName=" << name
                                      << "\nIsRelative=1\nPath=" << name << "\n";
    return path;
  }

  platform::FileAccountSource Source(bool may_search_all = true) const {
    return platform::FileAccountSource(Root() + "/etc/passwd", Root() + "/etc/shadow",
                                       may_search_all);
  }

 private:
  ScratchFolder scratch_;
};

}  // namespace tolvan::test_support
