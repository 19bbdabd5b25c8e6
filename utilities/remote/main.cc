// ombel-remote [[user@]host[:port]]: SSH shells and file copies in a terminal.
#include <glib/gi18n.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app_id.h"
#include "remote.h"

static const char usage[] = "Usage: ombel-remote [[user@]host[:port]]\n";

static bool is_help(int argc, char **argv) {
  return argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0);
}

// Shows the existing window again, or builds it if this is the first request.
static void on_activate(GApplication *app, gpointer) {
  gtk_window_present(GTK_WINDOW(remote_window_get(GTK_APPLICATION(app))->window));
}

// Runs in the first instance, even for a later launch, whose arguments arrive through cmdline.
// Help therefore goes through cmdline to print on the launching terminal.
static int on_command_line(GApplication *app, GApplicationCommandLine *cmdline, gpointer) {
  int argc = 0;
  char **argv = g_application_command_line_get_arguments(cmdline, &argc);
  if (is_help(argc, argv)) {
    g_application_command_line_print(cmdline, "%s", usage);
  } else {
    RemoteWindow *w = remote_window_get(GTK_APPLICATION(app));
    // Only the first argument counts; without one the form is left as it is.
    if (argc > 1) remote_window_apply_arg(w, argv[1]);
    gtk_window_present(GTK_WINDOW(w->window));
  }
  g_strfreev(argv);
  return 0;
}

int main(int argc, char **argv) {
  // Set before GTK starts, since the accessibility bridge reads it while loading.
  setenv("NO_AT_BRIDGE", "1", 1);
  // Needs no display, nor a running instance.
  if (is_help(argc, argv)) {
    fputs(usage, stdout);
    return 0;
  }
  // The locale must be set before any translated text is looked up.
  setlocale(LC_ALL, "");
  bindtextdomain(GETTEXT_PACKAGE, "/usr/share/locale");
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  textdomain(GETTEXT_PACKAGE);
  GtkApplication *app = gtk_application_new(OMBEL_APP_ID_PREFIX "ombel.remote", G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), nullptr);
  // A second launch passes its arguments to the running instance and returns the status from
  // there.
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
