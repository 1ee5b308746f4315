// A saver killed at any moment leaves Setting.xml as the whole old or the whole new
// document. A child process saves generation after generation; the parent kills it with
// SIGKILL at random moments and checks the file after every kill.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <algorithm>

#include "common/workspace.h"
#include "common/workspace_list_access.h"
#include "common/workspace_string_list.h"
#include "service/rules/rule_file_manager.h"

namespace tolvan {
namespace {

constexpr int kKills = 200;

// Generation `g` of the setting: big enough that a save takes a moment, and every
// generation different from the one before in its length as well as its content.
void BuildGeneration(CWorkspaceAccess setting, int g) {
  setting.SetInt("Generation", g);
  CWorkspaceListAccess rules(setting, "ProtectRule");
  for (int i = 0; i < 10 + (g % 7) * 5; ++i) {
    CWorkspaceAccess rule = rules.AddItem();
    rule.SetString("Name", "Rule " + std::to_string(i));
    CWorkspaceStringList(rule.GetChild("ProtectInfo"), "ProtectPathList")
        .Add("/data/" + std::to_string(g) + "/" + std::to_string(i) + "/*");
  }
}

std::string GenerationText(int g) {
  CWorkspace document;
  BuildGeneration(document.GetAccess("Setting"), g);
  return document.SaveText();
}

TEST(RuleFileCrash, KilledSaverLeavesTheWholeOldOrNewDocument) {
  // A process kill is the point here, not a power cut: memory-backed scratch space keeps
  // the fsyncs of each save short, so hundreds of kills fit in a few seconds.
  char pattern[] = "/dev/shm/tolvan_crash_XXXXXX";
  if (access("/dev/shm", W_OK) != 0) std::strcpy(pattern, "/tmp/tolvan_crash_XXXXXX");
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string file = dir + "/Setting.xml";
  std::mt19937 random(12345);
  int last = -1;        // generation in the file after the previous kill
  int next = 0;         // first generation the next child writes
  int changed = 0;      // kills after which the file held a newer generation
  long first_saves = 0;  // microseconds from fork to the first save, summed
  auto started = std::chrono::steady_clock::now();

  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    int saved[2];
    ASSERT_EQ(pipe(saved), 0);
    auto forked = std::chrono::steady_clock::now();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(saved[0]);
      CRuleFileManager manager(nullptr, file);
      for (int g = next;; ++g) {
        CWorkspace source;
        BuildGeneration(source.GetAccess("Setting"), g);
        if (manager.WriteSetting(source.GetAccess("Setting")) != 0) _exit(2);
        if (write(saved[1], "s", 1) != 1) _exit(3);  // one generation is in the file
      }
    }
    close(saved[1]);
    // After the first save, kill at a random moment of the saves that follow, so that the
    // kills land before, inside and after their renames. The window is a quarter of the time the
    // child took to start and save once (the start dominates under the sanitizers).
    char byte;
    ASSERT_EQ(read(saved[0], &byte, 1), 1) << "the saver never saved";
    auto one_save = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - forked).count();
    usleep(static_cast<useconds_t>(
        std::uniform_int_distribution<long>(0, std::max<long>(one_save / 4, 500))(random)));
    first_saves += one_save;
    kill(child, SIGKILL);
    close(saved[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver failed on its own: " << status;

    CWorkspace loaded;
    ASSERT_EQ(loaded.LoadFile(file), 0) << "kill " << kill_number << ": " << loaded.GetLastError();
    int g = loaded.GetAccess("Setting").GetInt("Generation", -1);
    ASSERT_GE(g, last) << "kill " << kill_number << ": the file went back in time";
    ASSERT_EQ(loaded.SaveText(), GenerationText(g)) << "kill " << kill_number
                                                     << ": generation " << g << " not whole";
    if (g != last) ++changed;
    last = g;
    next = g + 1;
  }
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Temporary files of killed savers are all that may be left besides the file.
  int others = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == ".." || name == "Setting.xml") continue;
      EXPECT_EQ(name.rfind("Setting.xml.tmp-", 0), 0u) << name;
      ++others;
    }
    closedir(d);
  }
  std::cout << "first save " << first_saves / kKills << " us on average; ";
  std::cout << kKills << " kills in " << seconds << " s; the file moved on after " << changed
            << " of them; " << others << " temporary files of killed savers left\n";
  EXPECT_EQ(changed, kKills) << "every child saved at least once before its kill";
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace tolvan
