/*
 * Does the work that needs root and then gives root up, and runs an optional command through a
 * helper process. The hash is read and the out-of-memory score lowered while the process may still
 * have privileges, so both come before lock_drop_privileges. The helper is forked early and blocks
 * on a pipe until lock_runner_go writes one byte; if the pipe closes without it, the helper exits.
 */
#include "lock_start.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <libintl.h>
#include <pwd.h>
#include <shadow.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "diag.h"
#include "live.h"
#include "lock_rules.h"
#include "lock_secret.h"

#define _(text) gettext(text)

void lock_fatal(const char *message) {
  diag("%s", message);
  exit(1);
}

namespace {

void wipe_field(char *field) {
  if (field) explicit_bzero(field, strlen(field));
}

// Copies the hash (the shadow entry's, else the password entry's field).
LockHashState copy_hash(struct passwd *pw, LockSecret &secret) {
  struct spwd *sp = getspnam(pw->pw_name);
  char *hash = sp ? sp->sp_pwdp : pw->pw_passwd;
  LockHashState state = LockHashState::Usable;
  // An "x" in the password field means the hash is in the shadow database, so seeing it here means
  // no shadow entry could be read.
  if (!hash || strcmp(hash, "x") == 0)
    state = LockHashState::Unreadable;
  else if (hash[0] == '!' || hash[0] == '*' || !secret.set_hash(hash))
    state = LockHashState::Unusable;
  // The field lies in the C library's own buffer, so it is wiped once set_hash has taken its copy.
  wipe_field(hash);
  return state;
}

}  // namespace

LockUser lock_read_user(LockSecret &secret) {
  LockUser user;
  struct passwd *pw = getpwuid(getuid());
  if (pw) {
    user.login = pw->pw_name;
    user.display_name = lock_display_name(user.login, pw->pw_gecos ? pw->pw_gecos : "");
    user.home = pw->pw_dir ? pw->pw_dir : "";
    user.state = copy_hash(pw, secret);
    if (user.state == LockHashState::Usable)
      user.live_hint = lock_live_hint(is_live_system(), user.login, secret.hash());
  }
  endspent();
  endpwent();
  return user;
}

void lock_protect_from_oom() {
  int fd = open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (write(fd, "-1000\n", 6) < 0) {
    // Without the right to lower it, the locker runs unprotected.
  }
  close(fd);
}

void lock_drop_privileges() {
  uid_t uid = getuid();
  gid_t gid = getgid();
  // Groups go first because changing them needs root, which setresuid takes away.
  if (geteuid() == 0 && uid != 0 && setgroups(0, nullptr) != 0) lock_fatal("setgroups failed");
  if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) lock_fatal("cannot drop privileges");
  // Regaining root must fail for an ordinary user; a success shows that a saved root id survived.
  if (uid != 0 && (setuid(0) == 0 || seteuid(0) == 0))
    lock_fatal("root privileges still there, refusing to run");
}

const char *lock_state_message(LockHashState state) {
  switch (state) {
    case LockHashState::Usable:
      return nullptr;
    case LockHashState::NoEntry:
      return _("no passwd entry for this user");
    case LockHashState::Unreadable:
      return _("cannot read the password hash: is ombel-lock setuid root?");
    case LockHashState::Unusable:
      return _("this account has no usable password, not locking");
  }
  return nullptr;
}

namespace {

// In the runner: waits for the locker's byte; EOF means the lock failed.
bool wait_for_go(int fd) {
  char c;
  ssize_t n;
  do n = read(fd, &c, 1);
  while (n < 0 && errno == EINTR);
  return n == 1;
}

[[noreturn]] void run_detached(char **argv, int fd) {
  // The second fork lets the runner exit at once, so the waitpid in lock_runner_go does not last
  // as long as the command.
  pid_t pid = fork();
  if (pid == 0) {
    close(fd);
    setsid();
    execvp(argv[0], argv);
    fprintf(stderr, "ombel-lock: cannot run %s\n", argv[0]);
    _exit(127);
  }
  _exit(0);
}

}  // namespace

LockRunner lock_runner_start(char **argv, LockSecret &secret) {
  LockRunner runner;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return runner;
  pid_t pid = fork();
  if (pid == 0) {
    // If the child kept its copy of the write end, it would never see EOF when the locker dies.
    close(fds[1]);
    secret.wipe_all();
    lock_drop_privileges();
    if (!wait_for_go(fds[0])) _exit(0);
    run_detached(argv, fds[0]);
  }
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    return runner;
  }
  runner.pid = pid;
  runner.go_fd = fds[1];
  return runner;
}

void lock_runner_go(LockRunner &runner) {
  // A runner that was never started has go_fd -1, which makes this a no-op.
  if (runner.go_fd < 0) return;
  ssize_t n;
  do n = write(runner.go_fd, "1", 1);
  while (n < 0 && errno == EINTR);
  close(runner.go_fd);
  runner.go_fd = -1;
  while (waitpid(runner.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}
