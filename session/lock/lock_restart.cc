/*
 * Runs a locker as a child process and starts it again until it ends with an unlock or the retries
 * run out. lock_run_until_unlocked forks, waits and hands the wait status and both times to
 * lock_restart_next, which picks the next step. One LockRestart carries the start of a run of
 * failures from round to round.
 */
#include "lock_restart.h"

#include <errno.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "diag.h"

LockNext lock_restart_next(LockRestart &r, int wait_status, int64_t started_ms, int64_t now_ms) {
  // Neither starts nor ends a run of failures.
  if (WIFSIGNALED(wait_status)) return LockNext::AtOnce;
  int code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1;
  if (code == 0 || code == 127) {
    r.failing_since_ms = -1;
    return code == 0 ? LockNext::Unlocked : LockNext::GiveUp;
  }
  // A locker that held for a while before it failed starts a new run.
  if (r.failing_since_ms < 0 || now_ms - started_ms > kLockRetryForMs) {
    r.failing_since_ms = now_ms;
    return LockNext::AtOnce;
  }
  // With a first failure at 1000 ms, quick failures up to 5999 give Later and one at 6000 gives
  // GiveUp.
  if (now_ms - r.failing_since_ms < kLockRetryForMs) return LockNext::Later;
  r.failing_since_ms = -1;
  return LockNext::GiveUp;
}

int64_t lock_now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

pid_t start(const std::vector<std::string> &words) {
  std::vector<char *> argv;
  for (const std::string &w : words) argv.push_back(const_cast<char *>(w.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv.data());
    diag("cannot run %s", argv[0]);
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  return pid;
}

void sleep_ms(int ms) {
  struct timespec ts = {0, long(ms) * 1000000L};
  // nanosleep writes the remaining time back, so a signal does not lengthen the pause.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

int lock_run_until_unlocked(const std::vector<std::string> &argv) {
  LockRestart r;
  std::vector<std::string> words = argv;
  for (;;) {
    int64_t started = lock_now_ms();
    pid_t pid = start(words);
    if (pid < 0) return 1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) return 1;
    words = {"ombel-lock"};
    switch (lock_restart_next(r, status, started, lock_now_ms())) {
      case LockNext::Unlocked:
        return 0;
      case LockNext::GiveUp:
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
      case LockNext::Later:
        sleep_ms(kLockRetryMs);
        break;
      case LockNext::AtOnce:
        break;
    }
  }
}
