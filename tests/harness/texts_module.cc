// A GTK module for window tests (GTK_MODULES=<path of this module>): every
// 200 ms it writes, for each mapped and sensitive label of the process (an
// inactive control need not stand out), "x y width height text" in screen
// pixels to the file $OMBEL_TEXTS_FILE.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

void label_line(GtkWidget *label, std::string &out) {
  if (!gtk_widget_get_mapped(label) || !gtk_widget_is_sensitive(label)) return;
  const char *text = gtk_label_get_text(GTK_LABEL(label));
  if (!text || !*text) return;
  GtkWidget *top = gtk_widget_get_toplevel(label);
  int x = 0, y = 0, ox = 0, oy = 0;
  if (!gtk_widget_translate_coordinates(label, top, 0, 0, &x, &y)) return;
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  GtkAllocation a;
  gtk_widget_get_allocation(label, &a);
  std::string one = text;
  for (char &c : one)
    if (c == '\n') c = ' ';
  char head[64];
  snprintf(head, sizeof head, "%d %d %d %d ", ox + x, oy + y, a.width, a.height);
  out += head + one + "\n";
}

void walk(GtkWidget *w, std::string &out) {
  if (GTK_IS_LABEL(w)) label_line(w, out);
  if (GTK_IS_CONTAINER(w)) {
    GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *k = kids; k; k = k->next) walk(GTK_WIDGET(k->data), out);
    g_list_free(kids);
  }
}

gboolean dump(gpointer) {
  const char *path = g_getenv("OMBEL_TEXTS_FILE");
  if (!path) return G_SOURCE_REMOVE;
  std::string out;
  GList *tops = gtk_window_list_toplevels();
  for (GList *t = tops; t; t = t->next)
    if (gtk_widget_get_mapped(GTK_WIDGET(t->data))) walk(GTK_WIDGET(t->data), out);
  g_list_free(tops);
  g_file_set_contents(path, out.c_str(), -1, nullptr);  // replaced whole: a reader never sees half
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint *, gchar ***) {
  g_timeout_add(200, dump, nullptr);
}
