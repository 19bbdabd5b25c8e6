// ombel-logout: locks, suspends, ends the session, reboots or halts.
#include <gtk/gtk.h>
#include <libintl.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "diag.h"
#include "logout_actions.h"
#include "logout_core.h"
#include "logout_window.h"
#include "shellword.h"

#define _(text) gettext(text)

namespace {

void set_up_locale() {
  // A locale that is not installed makes setlocale fail; the variables are then cleared and the C
  // locale is used.
  if (!setlocale(LC_ALL, "")) {
    unsetenv("LANG");
    unsetenv("LC_ALL");
    unsetenv("LANGUAGE");
    setlocale(LC_ALL, "C");
  }
  bindtextdomain("ombel-logout", "/usr/share/locale");
  // GTK takes its texts in UTF-8 whatever the locale's own encoding is.
  bind_textdomain_codeset("ombel-logout", "UTF-8");
  textdomain("ombel-logout");
}

// The chooser, then the confirmation where it is needed; None when cancelled.
LogoutAction ask(LogoutArgs args) {
  if (args.action == LogoutAction::None) {
    LogoutChoices choices;
    choices.lock = !find_program("ombel-lock").empty();
    choices.suspend = logout_can_suspend();
    args.action = logout_choose(choices);
    if (args.action == LogoutAction::None) return LogoutAction::None;
  }
  // The confirmation comes last in the condition, so no window opens for lock, suspend or a forced
  // action.
  if (logout_needs_confirm(args.action) && !args.force && !logout_confirm(args.action))
    return LogoutAction::None;
  return args.action;
}

}  // namespace

int main(int argc, char **argv) {
  // Has to come before GTK starts, which is when the accessibility bridge looks at it.
  setenv("NO_AT_BRIDGE", "1", 1);
  set_up_locale();
  diag_init("ombel-logout", nullptr);
  diag_set_debug(getenv("OMBEL_LOGOUT_DEBUG") != nullptr);
  LogoutArgs args = logout_parse_args(std::vector<std::string>(argv + 1, argv + argc));
  if (args.help || args.bad) {
    fprintf(stderr, "%s\n", _(kLogoutUsage));
    return args.help ? 0 : 1;
  }
  // Lock, suspend and forced actions need no window, so they skip GTK and also work without a
  // display.
  bool needs_window = args.action == LogoutAction::None || (logout_needs_confirm(args.action) && !args.force);
  if (needs_window && !gtk_init_check(&argc, &argv)) {
    diag("cannot open display");
    return 1;
  }
  LogoutAction action = needs_window ? ask(args) : args.action;
  // Cancelling is a normal end with status 0.
  if (action == LogoutAction::None) return 0;
  // Checked after the dialogs, so a dry run goes through the same questions as a real one.
  if (args.dry_run) {
    fprintf(stderr, "ombel-logout: DRY-RUN %s (not executed)\n", logout_action_word(action));
    return 0;
  }
  return logout_run(action);
}
