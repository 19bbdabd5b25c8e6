/* The least a GTK 3 terminal window does: one window, one VTE terminal
 * running the user's shell. The peer of jovterm's start benchmark. */
#include <gtk/gtk.h>
#include <vte/vte.h>

static void child_exited(VteTerminal *terminal, int status, gpointer data) {
  (void)terminal;
  (void)status;
  (void)data;
  gtk_main_quit();
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "vte-floor");
  GtkWidget *terminal = vte_terminal_new();
  gtk_container_add(GTK_CONTAINER(window), terminal);
  const char *shell = g_getenv("SHELL");
  char *args[] = {(char *)(shell ? shell : "/bin/sh"), NULL};
  vte_terminal_spawn_async(VTE_TERMINAL(terminal), VTE_PTY_DEFAULT, NULL, args, NULL, G_SPAWN_DEFAULT, NULL, NULL,
                           NULL, -1, NULL, NULL, NULL);
  g_signal_connect(terminal, "child-exited", G_CALLBACK(child_exited), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
