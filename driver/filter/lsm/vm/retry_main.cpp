// tolvan_lsm_retry: renames FROM to TO the way a program does that retries a refused
// change in the same process: the first try, then again every 100 ms for up to 10 s.
// Prints "first: <errno name or ok>, done after N tries" and exits 0 when the rename
// finally went through, 1 when it never did, 2 for a usage error.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tolvan_lsm_retry FROM TO\n");
    return 2;
  }
  int first = std::rename(argv[1], argv[2]) == 0 ? 0 : errno;
  if (first == 0) {
    std::printf("first: ok, done after 1 tries\n");
    return 0;
  }
  for (int tries = 2; tries <= 101; ++tries) {
    usleep(100 * 1000);
    if (std::rename(argv[1], argv[2]) == 0) {
      std::printf("first: %s, done after %d tries\n", strerrorname_np(first), tries);
      return 0;
    }
  }
  std::printf("first: %s, never done: %s\n", strerrorname_np(first), std::strerror(errno));
  return 1;
}
