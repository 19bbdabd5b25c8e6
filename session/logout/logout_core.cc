/*
 * Turns text into decisions: command line words and response codes into a LogoutAction,
 * environment values into a pid, lock.conf into a yes or no. The parser's result tells main
 * whether to ask the user, and the pid and argv functions feed the code that carries the action
 * out. Only logout_lock_before_suspend reads a file; the others work from their arguments.
 */
#include "logout_core.h"

#include <cerrno>
#include <cstdlib>

#include "glib/keyfile.h"
#include "privhelper.h"

const char *const kLogoutUsage =
    "Usage: ombel-logout [lock|suspend|exit|reboot|halt] [--force] [--dry-run]\n"
    "  no argument shows the logout dialog.\n"
    "  lock locks the screen at once (ombel-lock).\n"
    "  suspend suspends, locked first unless ombel-prefs says not to.\n"
    "  --force skips the 5 s confirmation (used by ombel-ctrl).\n"
    "  --dry-run runs the dialogs but never executes the action (tests).";

namespace {

struct ActionWord {
  const char *word;
  LogoutAction action;
};

// The digits are the enum values of Halt, Reboot and Exit. Lock and Suspend have no digit, so "5"
// and "6" are usage errors.
const ActionWord kWords[] = {
    {"exit", LogoutAction::Exit},     {"logout", LogoutAction::Exit},     {"4", LogoutAction::Exit},
    {"reboot", LogoutAction::Reboot}, {"3", LogoutAction::Reboot},        {"halt", LogoutAction::Halt},
    {"shutdown", LogoutAction::Halt}, {"poweroff", LogoutAction::Halt},   {"2", LogoutAction::Halt},
    {"lock", LogoutAction::Lock},     {"suspend", LogoutAction::Suspend},
};

bool parse_option(LogoutArgs &a, const std::string &arg) {
  if (arg == "--force" || arg == "-f")
    a.force = true;
  else if (arg == "--dry-run")
    a.dry_run = true;
  else if (arg == "--help" || arg == "-h")
    a.help = true;
  else
    return false;
  return true;
}

}  // namespace

// Stops at the first help option or unknown word: {"exit", "--help"} gives Exit with help set,
// while {"foo", "--help"} gives bad without help.
LogoutArgs logout_parse_args(const std::vector<std::string> &args) {
  LogoutArgs a;
  for (const std::string &arg : args) {
    if (parse_option(a, arg)) {
      if (a.help) return a;
      continue;
    }
    bool known = false;
    for (const ActionWord &w : kWords)
      if (arg == w.word) a.action = w.action, known = true;
    if (!known) {
      a.bad = true;
      return a;
    }
  }
  return a;
}

const char *logout_action_word(LogoutAction action) {
  switch (action) {
    case LogoutAction::Exit:
      return "exit";
    case LogoutAction::Reboot:
      return "reboot";
    case LogoutAction::Halt:
      return "halt";
    case LogoutAction::Lock:
      return "lock";
    case LogoutAction::Suspend:
      return "suspend";
    case LogoutAction::None:
      break;
  }
  return "";
}

bool logout_needs_confirm(LogoutAction action) {
  return action == LogoutAction::Exit || action == LogoutAction::Reboot || action == LogoutAction::Halt;
}

// The enumerators fill 2 to 6 without a gap, so the range check is enough for the cast; 1 becomes
// None.
LogoutAction logout_action_of_response(int response) {
  return response >= 2 && response <= 6 ? static_cast<LogoutAction>(response) : LogoutAction::None;
}

pid_t logout_pid_value(const char *env_value) {
  if (!env_value || !*env_value) return 0;
  char *end = nullptr;
  // strtol sets errno only on an error, so an old ERANGE would otherwise reject a good number.
  errno = 0;
  long n = strtol(env_value, &end, 10);
  // "42x" stops at the x and "abc" at its first letter, so both give 0. The upper bound keeps the
  // cast to pid_t from cutting off bits.
  if (*end != '\0' || errno == ERANGE || n <= 1 || n > 0x7fffffffL) return 0;
  return static_cast<pid_t>(n);
}

// The newline is part of the compared prefix, so "ombel-sessionx\n" does not match.
pid_t logout_session_pid(const char *env_value, const std::string &comm) {
  pid_t pid = logout_pid_value(env_value);
  return pid && comm.rfind("ombel-session\n", 0) == 0 ? pid : 0;
}

std::vector<std::string> logout_suspend_argv(bool lock_first, bool as_root) {
  std::vector<std::string> argv;
  if (lock_first) argv.push_back("ombel-lock");
  for (std::string &w : privhelper_logout_argv("suspend", as_root)) argv.push_back(std::move(w));
  return argv;
}

bool logout_lock_before_suspend() {
  return keyfile_bool(keyfile_load_ombel("lock.conf").get(), "lock", "suspend", true);
}
