// The locker's steps before X: the user and the hash, the out-of-memory
// guard, the privilege drop and the runner of the command.
#pragma once

#include <sys/types.h>

#include <string>

class LockSecret;

// "ombel-lock: MESSAGE" on standard error, then exit 1.
[[noreturn]] void lock_fatal(const char *message);

enum class LockHashState { Usable, NoEntry, Unreadable, Unusable };

struct LockUser {
  std::string login, display_name, home;
  std::string live_hint;  // the login name when it is the live system's password
  LockHashState state = LockHashState::NoEntry;
};

// The real user's entry and hash: the hash goes into secret, the databases'
// copies are wiped and both databases closed.
LockUser lock_read_user(LockSecret &secret);

// Keeps the kernel's out-of-memory killer away (errors ignored).
void lock_protect_from_oom();

// Drops root for good in the fixed order (groups, group, user, then the
// check that root cannot come back); fails closed.
void lock_drop_privileges();

// The message of a state that cannot lock, or null for a usable one.
const char *lock_state_message(LockHashState state);

// A child that runs argv detached once the screen is locked: it drops
// privileges, wipes its copy of the secrets and waits for lock_runner_go.
// If the locker ends first, the command never runs.
struct LockRunner {
  pid_t pid = -1;
  int go_fd = -1;
};
LockRunner lock_runner_start(char **argv, LockSecret &secret);
// Lets the runner start the command, then reaps it.
void lock_runner_go(LockRunner &runner);
