/*
 * Checks the bytes LogQueue writes by sending them into a pipe and reading the pipe back after
 * Stop has flushed the queue.
 */
#include "driver/filter/log_queue.h"

#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

namespace tolvan {
namespace {

// Everything the queue wrote to a pipe, after Stop.
std::string Written(bool prefixes, void (*post)(LogQueue&)) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  {
    LogQueue log(fds[1]);
    log.SetPriorityPrefixes(prefixes);
    log.Start();
    post(log);
    log.Stop();
  }
  // Closing the write end once the queue is gone lets the read loop end at end of file. Nothing
  // reads before then, so all the output has to fit in the pipe's buffer.
  close(fds[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) text.append(buffer, size_t(n));
  close(fds[0]);
  return text;
}

void PostTwo(LogQueue& log) {
  log.Post("listening");
  log.PostAt(LOG_CRIT, "UNPROTECTED");
}

TEST(LogQueueTest, PrioritiesArePrefixedOnlyForTheJournal) {
  EXPECT_EQ(Written(false, PostTwo), "TolvanFilter: listening\nTolvanFilter: UNPROTECTED\n");
  EXPECT_EQ(Written(true, PostTwo), "<6>TolvanFilter: listening\n<2>TolvanFilter: UNPROTECTED\n");
}

}  // namespace
}  // namespace tolvan
