// The log-out chooser's rules apart from GTK: the command line, the actions
// and their words, the pid rules and the suspend vector.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The values are the chooser's response codes.
enum class LogoutAction { None = 0, Halt = 2, Reboot = 3, Exit = 4, Lock = 5, Suspend = 6 };

struct LogoutArgs {
  LogoutAction action = LogoutAction::None;
  bool force = false, dry_run = false;
  bool help = false, bad = false;  // --help; a usage error
};

// Arguments in any order, the last action word winning.
LogoutArgs logout_parse_args(const std::vector<std::string> &args);
extern const char *const kLogoutUsage;  // untranslated; printed with "%s\n"

// The word of the DRY-RUN line ("exit", "reboot", "halt", "lock", "suspend").
const char *logout_action_word(LogoutAction action);
// End the session, reboot and halt ask first unless forced.
bool logout_needs_confirm(LogoutAction action);
// A response code of the chooser as an action (None for 0 and the unknown).
LogoutAction logout_action_of_response(int response);

// The session to end: the pid in OMBEL_SESSION_PID when it is a number above
// 1 and comm (the text of /proc/PID/comm) begins with "ombel-session\n".
pid_t logout_session_pid(const char *env_value, const std::string &comm);
// A pid given by the environment: a whole number above 1, else 0 (0 and -1
// would signal a process group or everything within reach).
pid_t logout_pid_value(const char *env_value);

// "ombel-lock" in front when locking first, then the privileged helper's
// "suspend" vector.
std::vector<std::string> logout_suspend_argv(bool lock_first, bool as_root);
// Whether [lock] suspend of lock.conf asks to lock first (a missing key, a
// value that is not a boolean and no file all mean yes).
bool logout_lock_before_suspend();
