/*
 * Exercises the /proc fact source on live processes: the test process and its threads, a child
 * that execs, a deleted image against one whose real name has the " (deleted)" suffix, and a uid
 * switch when running as root. It also covers a kernel thread, missing and zombie processes, and
 * Terminate against a recycled identity. Children are held by Child, so they are killed and reaped
 * even when an assertion returns early. The pure helpers IsServiceAccount and ParseUidMin are
 * checked with tables of cases.
 */
#include "platform/process_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/accounts.h"

namespace tolvan::platform {
namespace {

// realpath resolves symlinks so the result matches the resolved path the kernel reports for an
// image. It is empty on failure.
std::string RealPath(const char* path) {
  char buffer[PATH_MAX];
  return realpath(path, buffer) != nullptr ? std::string(buffer) : std::string();
}

std::string SelfImage() { return RealPath("/proc/self/exe"); }

// A child process that the test controls; killed and reaped when the test ends.
class Child {
 public:
  ~Child() { Stop(); }
  // Start(-1) disarms Stop once the test has reaped the child itself.
  void Start(pid_t pid) { pid_ = pid; }
  uint32_t pid() const { return static_cast<uint32_t>(pid_); }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
};

// Reads the child's facts until `done` holds (the child changes on its own time).
template <typename Done>
bool WaitFor(uint32_t pid, ProcessFacts* facts, Done done) {
  // Retries up to 500 times, 10 ms apart, about five seconds in all. A failed Read is retried as
  // well.
  for (int i = 0; i < 500; ++i) {
    if (SystemProcessFacts().Read(pid, 0, facts) == 0 && done(*facts)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ProcessInfo, OwnProcessAndThread) {
  ProcessFacts facts;
  uint32_t pid = static_cast<uint32_t>(getpid());
  ASSERT_EQ(SystemProcessFacts().Read(pid, 0, &facts), 0);
  EXPECT_EQ(facts.identity, IdentifyProcess(pid));
  EXPECT_EQ(facts.image_path, SelfImage());
  EXPECT_TRUE(facts.image_known);
  EXPECT_EQ(facts.effective_uid, geteuid());
  EXPECT_EQ(facts.user, CurrentUserName());
  EXPECT_FALSE(facts.is_kernel_thread);

  // The requesting thread's own entry is read when it is one of the process's threads.
  uint32_t tid = 0;
  // With its own tid, Read takes the image from task/<tid>/exe.
  std::thread worker([&] {
    tid = static_cast<uint32_t>(gettid());
    ProcessFacts from_thread;
    EXPECT_EQ(SystemProcessFacts().Read(pid, tid, &from_thread), 0);
    EXPECT_EQ(from_thread.image_path, SelfImage());
  });
  worker.join();
  // A thread that no longer exists falls back to the process.
  ASSERT_EQ(SystemProcessFacts().Read(pid, tid, &facts), 0);
  EXPECT_EQ(facts.image_path, SelfImage());
}

TEST(ProcessInfo, ChildThatExecsChangesImageButNotIdentity) {
  // The gate holds the child before its exec, so the first reading still sees the forked copy of
  // the test program.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  Child child;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(gate[1]);
    char byte;
    if (read(gate[0], &byte, 1) < 0) _exit(1);
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  child.Start(pid);
  close(gate[0]);

  ProcessFacts before;
  ASSERT_EQ(SystemProcessFacts().Read(child.pid(), 0, &before), 0);
  EXPECT_EQ(before.image_path, SelfImage());

  ASSERT_EQ(write(gate[1], "x", 1), 1);
  close(gate[1]);
  // The target of /bin/sleep is resolved because the kernel reports the resolved file.
  std::string sleep_image = RealPath("/bin/sleep");
  ProcessFacts after;
  ASSERT_TRUE(WaitFor(child.pid(), &after,
                      [&](const ProcessFacts& f) { return f.image_path == sleep_image; }));
  EXPECT_TRUE(after.image_known);
  // An exec keeps the pid and the start time, so the identity stays the same.
  EXPECT_EQ(after.identity, before.identity) << "an exec keeps the pid and the start time";
}

TEST(ProcessInfo, DeletedImageIsUnknownButARealNameWithTheSuffixIsKnown) {
  char folder[] = "/tmp/tolvan_process_info_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // Two copies of sleep: one deleted while it runs, one whose name really ends in
  // " (deleted)".
  std::string copy = std::string(folder) + "/sleeper";
  std::string odd = std::string(folder) + "/odd (deleted)";
  for (const std::string& target : {copy, odd}) {
    // Single quotes keep the space and parentheses of the odd name in one shell word.
    std::string command = "cp /bin/sleep '" + target + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  Child deleted, named;
  for (auto [child, path] : {std::pair{&deleted, copy}, std::pair{&named, odd}}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(path.c_str(), "sleep", "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    child->Start(pid);
  }
  ProcessFacts facts;
  // Waiting for the exec to complete before the unlink ensures the child runs this copy rather
  // than failing to exec it.
  ASSERT_TRUE(WaitFor(deleted.pid(), &facts,
                      [&](const ProcessFacts& f) { return f.image_path == copy; }));
  // After the unlink the image has no links left, so the kernel's text gains the suffix and
  // image_known turns false.
  ASSERT_EQ(unlink(copy.c_str()), 0);
  ASSERT_EQ(SystemProcessFacts().Read(deleted.pid(), 0, &facts), 0);
  EXPECT_EQ(facts.image_path, copy + " (deleted)");
  EXPECT_FALSE(facts.image_known);

  // This file's real name ends in " (deleted)" but it still has a link, so it stays known.
  ASSERT_TRUE(WaitFor(named.pid(), &facts,
                      [&](const ProcessFacts& f) { return f.image_path == odd; }));
  EXPECT_TRUE(facts.image_known);

  deleted.Stop();
  named.Stop();
  unlink(odd.c_str());
  rmdir(folder);
}

TEST(ProcessInfo, ChildUnderAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a child must switch to another uid";
  constexpr uid_t kNobody = 65534;
  Child child;
  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(go[1]);
    close(done[0]);
    char byte;
    // The go and done pipes order the steps: the first Read happens while the child is root, the
    // second after setresuid has changed all three uids.
    if (read(go[0], &byte, 1) != 1) _exit(1);
    if (setresuid(kNobody, kNobody, kNobody) != 0) _exit(1);
    if (write(done[1], "x", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  child.Start(pid);
  close(go[0]);
  close(done[1]);
  // Read once as root, then again after the switch: nothing of the first reading stays.
  ProcessFacts facts;
  ASSERT_EQ(SystemProcessFacts().Read(child.pid(), 0, &facts), 0);
  EXPECT_EQ(facts.effective_uid, 0u);
  char byte;
  ASSERT_EQ(write(go[1], "x", 1), 1);
  ASSERT_EQ(read(done[0], &byte, 1), 1);
  close(go[1]);
  close(done[0]);
  // Same pid and same process, so kept /proc files may serve this Read. The status text is read
  // again from offset 0, so it shows the new uid.
  ASSERT_EQ(SystemProcessFacts().Read(child.pid(), 0, &facts), 0);
  EXPECT_EQ(facts.effective_uid, kNobody);
  EXPECT_EQ(facts.user, UserName(kNobody));
  EXPECT_FALSE(facts.is_service) << "uid 65534 is not a system account below UID_MIN";
}

TEST(ProcessInfo, KernelThreadIsSystemWithoutImage) {
  char comm[64] = {};
  // pid 2 is used only when its name is kthreadd; in another pid namespace it may be an ordinary
  // process.
  FILE* file = std::fopen("/proc/2/comm", "r");
  if (file == nullptr || std::fgets(comm, sizeof(comm), file) == nullptr ||
      std::strncmp(comm, "kthreadd", 8) != 0) {
    if (file != nullptr) std::fclose(file);
    GTEST_SKIP() << "kthreadd is not visible as pid 2 in this pid namespace";
  }
  std::fclose(file);
  ProcessFacts facts;
  ASSERT_EQ(SystemProcessFacts().Read(2, 0, &facts), 0);
  EXPECT_TRUE(facts.is_kernel_thread);
  // A kernel thread's Read returns before any image is read, and is_service keeps its reset value
  // of false.
  EXPECT_TRUE(facts.image_path.empty());
  EXPECT_FALSE(facts.is_service);
}

TEST(ProcessInfo, MissingAndEndedProcessesFail) {
  ProcessFacts facts;
  EXPECT_EQ(SystemProcessFacts().Read(0, 0, &facts), -1);
  EXPECT_EQ(SystemProcessFacts().Read(0x7ffffff0, 0, &facts), -1);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(0);
  // A zombie has no image any more.
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, which has no image, so Read fails. After waitpid the
  // process is gone entirely, and Read still fails.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(SystemProcessFacts().Read(static_cast<uint32_t>(pid), 0, &facts), -1);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(SystemProcessFacts().Read(static_cast<uint32_t>(pid), 0, &facts), -1);
}

TEST(ProcessInfo, TerminateSignalsOnlyTheSameProcess) {
  Child child;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    pause();
    _exit(0);
  }
  child.Start(pid);
  ProcessIdentity identity = IdentifyProcess(child.pid());
  ASSERT_TRUE(SystemProcessFacts().IsRunning(identity));
  // Same pid, different start time: it is not running, and Terminate must not signal it.
  ProcessIdentity recycled{identity.pid, identity.start_time + 1};
  EXPECT_FALSE(SystemProcessFacts().IsRunning(recycled));
  EXPECT_EQ(SystemProcessFacts().Terminate(recycled), -1);
  EXPECT_TRUE(SystemProcessFacts().IsRunning(identity));

  EXPECT_EQ(SystemProcessFacts().Terminate(identity), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Death by SIGKILL shows the signal came from Terminate.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // Already reaped above, so the destructor must not wait on the pid again.
  child.Start(-1);
}

TEST(ProcessInfo, ServiceAccountNeedsSystemUidAndNoLoginSession) {
  constexpr uint32_t kUnset = 4294967295u;
  struct Case {
    uint32_t uid, login_uid;
    bool service;
  } cases[] = {
      {0, kUnset, true},      // root started by the system
      {0, 1000, false},       // sudo from a user's session
      {101, kUnset, true},    // a daemon's own account
      {101, 0, false},
      {999, kUnset, true},
      {1000, kUnset, false},  // an ordinary user, even without a session
      {65534, kUnset, false},
  };
  // uid_min is passed as 1000, so the table does not depend on this machine's login.defs. For
  // example, uid 101 with login uid 0 is a system account inside a session, so it is not a
  // service.
  for (const Case& c : cases)
    EXPECT_EQ(IsServiceAccount(c.uid, c.login_uid, 1000), c.service)
        << "uid " << c.uid << " login uid " << c.login_uid;
}

TEST(ProcessInfo, UidMinFromLoginDefs) {
  struct Case {
    const char* text;
    uint32_t uid_min;
  } cases[] = {
      {"", 1000},
      {"UID_MIN\t\t\t 1000\n", 1000},
      {"# UID_MIN 5\nMAIL_DIR /var/mail\n  UID_MIN   500  \nUID_MAX 60000\n", 500},
      {"UID_MINX 7\n", 1000},
      {"UID_MIN abc\n", 1000},
      {"UID_MIN 12 # comment\n", 12},
      {"UID_MIN 99999999999\n", 1000},
  };
  // "# UID_MIN 5" is skipped because the trimmed line starts with '#'. "UID_MINX" fails the
  // separator check. 99999999999 is above 0xFFFFFFFE, and "abc" has no digits, so both give the
  // default. A trailing "# comment" is allowed after the number.
  for (const Case& c : cases) EXPECT_EQ(ParseUidMin(c.text), c.uid_min) << c.text;
}

}  // namespace
}  // namespace tolvan::platform
