// tolvan_filter_opener: opens files the way a test needs, from a clean process (a test's
// own process may be the connected service, and forked copies of a threaded test inherit
// its sockets and locks).
//
//   tolvan_filter_opener [--threads N] [--repeat K] [--hold-ms H] [--reexec] MODE PATH...
//
// MODE letters: r read, w write (both: read-write), t truncate, a append, c create,
// x exclusive. Each of N threads opens every PATH K times. Exit status: 0 when every open
// succeeded, the errno when every failure had the same one, 100 for mixed failures, 101
// for a usage error. With --any, opens that fail with EPERM count as done (exit 0). With
// --expect-denied every open must fail with EPERM: exit 0 when all did, 102 when any open
// succeeded (a protected file let through), 100 for another failure. With
// --hold-ms the process stays H ms after its opens before it exits. With --reexec the
// process, once its opens are done, executes its own program again (same pid) without
// --reexec: the exit status is then that of the second run.
//
// MODE may also name an operation that is no open, done once on each PATH: "unlink",
// "truncate" (to 0 bytes by path), "chmod" (to 0600). Exit status as above.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  int threads = 1, repeat = 1, hold_ms = 0;
  bool any = false, reexec = false, expect_denied = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--hold-ms") && i + 1 < argc) hold_ms = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--any")) any = true;
    else if (!std::strcmp(argv[i], "--reexec")) reexec = true;
    else if (!std::strcmp(argv[i], "--expect-denied")) expect_denied = true;
    else return 101;
  }
  if (i + 2 > argc) return 101;
  std::string mode = argv[i++];
  if (mode == "unlink" || mode == "truncate" || mode == "chmod") {
    int status = 0;
    for (int k = i; k < argc; ++k) {
      int r = mode == "unlink"     ? unlink(argv[k])
              : mode == "truncate" ? truncate(argv[k], 0)
                                   : chmod(argv[k], 0600);
      if (r != 0) status = errno;
    }
    if (hold_ms > 0) usleep(static_cast<useconds_t>(hold_ms) * 1000);
    return status;
  }
  bool r = mode.find('r') != std::string::npos, w = mode.find('w') != std::string::npos;
  int flags = O_CLOEXEC | (r && w ? O_RDWR : w ? O_WRONLY : O_RDONLY);
  if (mode.find('t') != std::string::npos) flags |= O_TRUNC;
  if (mode.find('a') != std::string::npos) flags |= O_APPEND;
  if (mode.find('c') != std::string::npos) flags |= O_CREAT;
  if (mode.find('x') != std::string::npos) flags |= O_EXCL;
  std::vector<std::string> paths(argv + i, argv + argc);
  std::atomic<int> first_error{0};
  std::atomic<bool> mixed{false};
  std::atomic<int> allowed{0};
  auto run = [&] {
    for (int k = 0; k < repeat; ++k)
      for (const std::string& p : paths) {
        int fd = open(p.c_str(), flags, 0644);
        if (fd >= 0) {
          close(fd);
          ++allowed;
          continue;
        }
        int e = errno;
        if (expect_denied) {
          if (e != EPERM) mixed = true;
          continue;
        }
        if (any && e == EPERM) continue;
        int expected = 0;
        if (!first_error.compare_exchange_strong(expected, e) && expected != e) mixed = true;
      }
  };
  if (threads <= 1) {
    run();
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(run);
    for (auto& t : pool) t.join();
  }
  if (hold_ms > 0) usleep(static_cast<useconds_t>(hold_ms) * 1000);
  if (reexec) {
    std::vector<char*> again;
    for (int k = 0; k < argc; ++k)
      if (std::strcmp(argv[k], "--reexec") != 0) again.push_back(argv[k]);
    again.push_back(nullptr);
    execv("/proc/self/exe", again.data());
    return 101;
  }
  if (expect_denied && allowed != 0) return 102;
  if (mixed) return 100;
  return first_error.load();
}
