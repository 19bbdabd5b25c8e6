// ombel-lock: locks the X display until the user's own password is typed.
#include <libintl.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "diag.h"
#include "lock_screen.h"
#include "lock_secret.h"
#include "lock_start.h"

#define _(text) gettext(text)

namespace {

// Wiped at exit on every path, lock_fatal's included.
LockSecret g_secret;

// Looks at the first argument only; a later "-h" belongs to the command.
bool wants_help(int argc, char **argv) {
  return argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0);
}

void set_up_locale() {
  setlocale(LC_ALL, "");
  bindtextdomain("ombel-lock", "/usr/share/locale");
  bind_textdomain_codeset("ombel-lock", "UTF-8");
  textdomain("ombel-lock");
}

void print_usage() {
  printf("%s\n%s\n%s\n", _("Usage: ombel-lock [COMMAND [ARG...]]"),
         _("Lock the X session until the user's password is typed."),
         _("COMMAND runs once the screen is locked."));
}

// Must run before the input method is opened. "@im=none" selects Xlib's built-in method instead of
// an external input server.
void set_up_x_locale() {
  if (!XSupportsLocale()) setlocale(LC_CTYPE, "C");
  XSetLocaleModifiers("@im=none");
}

void lock_and_wait(LockScreen &ls, const LockUser &user, LockRunner &runner) {
  lock_open_display(ls);
  lock_create_windows(ls);
  lock_grab(ls);
  lock_keep_on_errors();
  lock_monitor_geometry(ls);
  lock_load_resources(ls, user.home);
  lock_draw_prompt(ls);
  XSync(ls.dpy, False);
  // The command is let go only after XSync, when the server has handled the grabs and the first
  // prompt.
  lock_runner_go(runner);
  lock_event_loop(ls);
}

}  // namespace

int main(int argc, char **argv) {
  diag_init("ombel-lock", nullptr);
  // Comes first because the shadow entry is readable only with the privileges dropped below.
  LockUser user = lock_read_user(g_secret);
  LockRunner runner;
  // Forked before SIGPIPE is ignored and the out-of-memory score lowered, because the command
  // would inherit both.
  if (argc > 1 && !wants_help(argc, argv)) runner = lock_runner_start(argv + 1, g_secret);
  // A runner that is gone must not end the locker when told to go.
  signal(SIGPIPE, SIG_IGN);
  lock_protect_from_oom();
  lock_drop_privileges();
  set_up_locale();
  if (wants_help(argc, argv)) {
    print_usage();
    return 0;
  }
  // Waits until the locale is set, so that the message comes out translated.
  if (const char *why = lock_state_message(user.state)) lock_fatal(why);
  set_up_x_locale();
  LockScreen ls;
  ls.secret = &g_secret;
  ls.display_name = user.display_name;
  ls.live_hint = user.live_hint;
  lock_and_wait(ls, user, runner);
  // The password is no longer needed here, so it is wiped before the X teardown rather than at
  // exit.
  g_secret.wipe_all();
  lock_close(ls);
  return 0;
}
