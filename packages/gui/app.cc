// The command line and the application.
#include <glib/gi18n-lib.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "app_id.h"
#include "window.h"

static const char zem_gui_version[] = "4.8";

void manager_activate(GApplication *app, gpointer search_text) {
  if (ManagerWindow *w = manager_window()) {
    gtk_window_present(GTK_WINDOW(w->window));
    return;
  }
  manager_install_css();
  manager_window_new(GTK_APPLICATION(app), static_cast<const char *>(search_text));
}

static bool is_option(const char *arg, const char *long_name, const char *short_name) {
  return strcmp(arg, long_name) == 0 || strcmp(arg, short_name) == 0;
}

int zem_gui_main(int argc, char **argv) {
  setlocale(LC_ALL, "");
  bindtextdomain("zem", "/usr/share/locale");
  bind_textdomain_codeset("zem", "UTF-8");
  textdomain("zem");
  const char *first = argc > 1 ? argv[1] : nullptr;
  if (first && is_option(first, "--version", "-v")) {
    printf("zem-gui %s\n", zem_gui_version);
    return 0;
  }
  if (first && is_option(first, "--help", "-h")) {
    printf("Usage: zem-gui [search]\n");
    return 0;
  }
  const char *search = nullptr;
  int app_argc = argc;
  if (first && first[0] != '-') {
    search = first;
    app_argc = 1;
  }
  GtkApplication *app = gtk_application_new(OMBEL_APP_ID_PREFIX "zem", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "activate", G_CALLBACK(manager_activate), const_cast<char *>(search));
  int status = g_application_run(G_APPLICATION(app), app_argc, argv);
  g_object_unref(app);
  return status;
}
