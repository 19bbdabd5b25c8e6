// What the programs that start ombel-lock do when it ends: an unlock ends the
// lock; a signal or a failure starts it again at once, and a locker that keeps
// failing (another client holds the grab) is tried every 100 ms for 5 s.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

enum class LockNext { Unlocked, AtOnce, Later, GiveUp };

constexpr int kLockRetryMs = 100;
constexpr int kLockRetryForMs = 5000;

struct LockRestart {
  int64_t failing_since_ms = -1;  // the first failure of the current run of them
};

// The next step after a locker that started at started_ms ended with the
// wait status; 127 (it could not be run) gives up at once.
LockNext lock_restart_next(LockRestart &r, int wait_status, int64_t started_ms, int64_t now_ms);

// Monotonic milliseconds.
int64_t lock_now_ms();

// Starts argv (then plain "ombel-lock", so that a command runs once) and
// waits, starting it again as lock_restart_next says. The last exit status:
// 0 after an unlock.
int lock_run_until_unlocked(const std::vector<std::string> &argv);
