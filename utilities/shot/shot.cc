/*
 * Turns a command line into one run of the screenshot program. shot_main prepares the environment
 * and locale, lets GTK parse the options, has shot_plan reduce them to a mode, a delay and a
 * dialog flag, and stores these in the shared shot object. An idle callback then opens the options
 * dialog or schedules the capture once the main loop runs. The environment and text domain must be
 * set before GTK starts, since option parsing already uses them.
 */
#include "shot.h"

#include <glib/gi18n.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <memory>

#include "capture.h"
#include "diag.h"

namespace {

void locale_setup() {
  // setlocale returns null when the environment names a locale that is not installed. Dropping
  // these three variables keeps GTK, which calls setlocale again, from meeting the same bad
  // values.
  if (!setlocale(LC_ALL, "")) {
    unsetenv("LANG");
    unsetenv("LC_ALL");
    unsetenv("LANGUAGE");
    setlocale(LC_ALL, "C");
  }
  bindtextdomain("ombel-shot", "/usr/share/locale");
  bind_textdomain_codeset("ombel-shot", "UTF-8");
  textdomain("ombel-shot");
}

// The flag travels inside the pointer value, so there is nothing to free, and G_SOURCE_REMOVE
// makes the callback run once.
gboolean start_idle(gpointer show_dialog) {
  if (GPOINTER_TO_INT(show_dialog)) options_dialog();
  else schedule_capture(false);
  return G_SOURCE_REMOVE;
}

}  // namespace

int shot_main(int argc, char **argv) {
  setenv("NO_AT_BRIDGE", "1", 1);
  // The final 0 keeps a value the user already set, unlike the 1 above.
  setenv("GSETTINGS_BACKEND", "memory", 0);
  locale_setup();
  diag_init("ombel-shot", "OMBEL_SHOT_DEBUG");
  ShotArgs args;
  GOptionEntry entries[] = {
      {"full", 'f', 0, G_OPTION_ARG_NONE, &args.full, N_("Grab the whole screen"), nullptr},
      {"window", 'w', 0, G_OPTION_ARG_NONE, &args.window, N_("Grab the active window"), nullptr},
      {"area", 'a', 0, G_OPTION_ARG_NONE, &args.area, N_("Select an area with the mouse"), nullptr},
      {"delay", 'd', 0, G_OPTION_ARG_INT, &args.delay, N_("Wait N seconds before the capture"), "N"},
      {"output", 'o', 0, G_OPTION_ARG_FILENAME, &args.output, N_("Save to FILE (.png or .jpg), no preview"), "FILE"},
      {"clipboard", 'c', 0, G_OPTION_ARG_NONE, &args.clipboard, N_("Copy to the clipboard, no preview"), nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  GError *error = nullptr;
  bool ok = gtk_init_with_args(&argc, &argv, _("- take a screenshot (no mode: options dialog)"), entries,
                               "ombel-shot", &error);
  // Declared before the error check so that both the early return and the normal end free the
  // string.
  std::unique_ptr<char, void (*)(gpointer)> output(args.output, g_free);  // the parser's copy
  if (!ok) {
    // GTK reports a display it could not open as a failure of its own wording.
    bool parse_error = error && error->domain == G_OPTION_ERROR && error->code != G_OPTION_ERROR_FAILED;
    diag("%s", parse_error ? error->message : _("cannot open display"));
    if (error) g_error_free(error);
    return 1;
  }
  ShotPlan plan = shot_plan(args);
  shot.capture_mode = plan.mode;
  shot.delay_seconds = plan.delay;
  shot.show_dialog = plan.show_dialog;
  shot.has_output = output != nullptr;
  if (output) shot.output_file = output.get();
  shot.to_clipboard = args.clipboard;
  g_idle_add(start_idle, GINT_TO_POINTER(shot.show_dialog));
  gtk_main();
  return shot.exit_status;
}
