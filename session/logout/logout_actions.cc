/*
 * Carries out the chosen action and gives back the exit status. Locking runs ombel-lock; the other
 * actions signal a process, run a shell command or replace this program through exec. Ending the
 * session is a chain of fallbacks: a verified ombel-session pid first, then the rules for the
 * desktop named in the environment. The command lines and pid rules come from logout_core, so what
 * is left here is mostly the side effects.
 */
#include "logout_actions.h"

#include <gdk/gdk.h>
#include <glib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "diag.h"
#include "files.h"
#include "lock_restart.h"
#include "privhelper.h"
#include "shellword.h"

namespace {

const char *env_or(const char *name, const char *fallback) {
  const char *v = getenv(name);
  return v ? v : fallback;
}

// A command the shell cannot find exits 127 and so counts as a failure, which is what moves
// callers on to their fallback.
bool shell_ok(const char *line) {
  int status = system(line);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// There is no default display when GTK was not started, as with "ombel-logout lock"; the sync is
// then skipped.
void sync_display() {
  if (GdkDisplay *d = gdk_display_get_default()) gdk_display_sync(d);
}

// Returns only when execvp fails, so the message is printed only then. The pointers borrow from
// words, which must not be empty.
void exec_argv(const std::vector<std::string> &words) {
  std::vector<char *> argv;
  for (const std::string &w : words) argv.push_back(const_cast<char *>(w.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  diag("cannot run %s", argv[0]);
}

void exec_openbox_exit() {
  execlp("openbox", "openbox", "--exit", static_cast<char *>(nullptr));
}

void term_lxsession() {
  if (pid_t pid = logout_pid_value(getenv("_LXSESSION_PID"))) kill(pid, SIGTERM);
}

// The variable is parsed twice: first to find the /proc entry, then together with the name read
// there. A stale or reused pid, or a failed kill, gives false and end_session goes on to the
// window manager.
bool signal_ombel_session() {
  const char *value = getenv("OMBEL_SESSION_PID");
  pid_t pid = logout_pid_value(value);
  if (!pid) return false;
  std::string comm = read_file("/proc/" + std::to_string(pid) + "/comm").value_or("");
  pid = logout_session_pid(value, comm);
  return pid && kill(pid, SIGTERM) == 0;
}

int end_session() {
  diag_debug("exit (XDG_CURRENT_DESKTOP=%s)", env_or("XDG_CURRENT_DESKTOP", "(unset)"));
  if (signal_ombel_session()) return 0;
  std::string desktop = env_or("XDG_CURRENT_DESKTOP", "");
  if (desktop == "LXDE" || desktop == "Ombel") {
    term_lxsession();
    if (strcmp(env_or("DESKTOP_SESSION", ""), "compiz") == 0) shell_ok("killall compiz 2>/dev/null");
    exec_openbox_exit();
    return 0;
  }
  if (desktop == "openbox") {
    exec_openbox_exit();
    return 0;
  }
  if (desktop == "compiz") {
    shell_ok("killall compiz 2>/dev/null");
    return 0;
  }
  // For other desktops jwm is tried first; openbox is asked only when that command fails.
  if (!shell_ok("jwm -exit 2>/dev/null")) exec_openbox_exit();
  term_lxsession();
  return 0;
}

// The command, then its -f retry; 1 with a message when both fail.
int power(const char *command) {
  diag_debug("%s", strcmp(command, "reboot") == 0 ? "reboot" : "halt");
  std::string line = std::string(command) + " 2>/dev/null";
  std::string forced = std::string(command) + " -f 2>/dev/null";
  if (shell_ok(line.c_str()) || shell_ok(forced.c_str())) return 0;
  diag("%s failed", command);
  return 1;
}

int lock() {
  diag_debug("lock");
  sync_display();
  // A locker ended by a signal or a failure is started again.
  lock_run_until_unlocked({"ombel-lock"});
  return 0;
}

int suspend() {
  // Without ombel-lock on the path the setting is not even read.
  bool lock_first = !find_program("ombel-lock").empty() && logout_lock_before_suspend();
  diag_debug("suspend%s", lock_first ? " (locked)" : "");
  std::vector<std::string> argv = logout_suspend_argv(lock_first, geteuid() == 0);
  sync_display();
  // With locking, the helper's command travels as arguments of ombel-lock; without it, the helper
  // command replaces this process.
  if (lock_first)
    lock_run_until_unlocked(argv);
  else
    exec_argv(argv);
  return 0;
}

}  // namespace

int logout_run(LogoutAction action) {
  switch (action) {
    case LogoutAction::Exit:
      return end_session();
    case LogoutAction::Reboot:
      return power("reboot");
    case LogoutAction::Halt:
      return power("poweroff");
    case LogoutAction::Lock:
      return lock();
    case LogoutAction::Suspend:
      return suspend();
    case LogoutAction::None:
      break;
  }
  return 0;
}

bool logout_can_suspend() {
  if (!privhelper_executable()) return false;
  std::vector<std::string> words = privhelper_logout_argv("can-suspend", geteuid() == 0);
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int status = 0;
  GSpawnFlags flags =
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, nullptr, &status,
                    nullptr))
    return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
