// A window at 50,50 whose button drags one payload: "uri URI" offers
// text/uri-list, "text TEXT" offers text/plain. Prints "ready" once mapped,
// "accepted" or "refused" when a target answers, "failed" when the
// destination refused the drop, and "end" at its end.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

namespace {

const char *g_kind = "text";
const char *g_payload = "";

// GTK calls this when the target asks for the data, so the payload is turned into a selection only
// then.
void data_get(GtkWidget *, GdkDragContext *, GtkSelectionData *data, guint, guint, gpointer) {
  if (std::strcmp(g_kind, "uri") == 0) {
    // gtk_selection_data_set_uris needs a null-terminated array, even for one URI.
    gchar *uris[] = {const_cast<gchar *>(g_payload), nullptr};
    gtk_selection_data_set_uris(data, uris);
  } else {
    gtk_selection_data_set_text(data, g_payload, -1);
  }
}

gboolean drag_failed(GtkWidget *, GdkDragContext *, GtkDragResult, gpointer) {
  std::puts("failed");
  // Output to a pipe is buffered in blocks, so without the flush a waiting reader would not see
  // the line in time.
  std::fflush(stdout);
  // TRUE tells GTK the failure is handled, so it skips its own failure animation.
  return TRUE;
}

void drag_end(GtkWidget *, GdkDragContext *ctx, gpointer) {
  // After drag_failed has run, "failed" can appear a second time here; "end" closes the output in
  // both cases.
  std::puts(gdk_drag_drop_succeeded(ctx) ? "end" : "failed\nend");
  std::fflush(stdout);
}

void action_changed(GdkDragContext *, GdkDragAction action, gpointer) {
  // The action is 0 while the target under the pointer would not take the drop. This can change
  // back and forth during one drag.
  std::puts(action ? "accepted" : "refused");
  std::fflush(stdout);
}

void drag_begin(GtkWidget *, GdkDragContext *ctx, gpointer) {
  // The context exists only from the start of the drag, so the handler is connected here and not
  // in main.
  g_signal_connect(ctx, "action-changed", G_CALLBACK(action_changed), nullptr);
}

gboolean mapped(GtkWidget *, GdkEvent *, gpointer) {
  std::puts("ready");
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  // gtk_init has already removed the options it knows, so exactly the kind and the payload must
  // remain.
  if (argc != 3) return 2;
  g_kind = argv[1];
  g_payload = argv[2];
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "drag-source");
  gtk_window_move(GTK_WINDOW(win), 50, 50);
  gtk_window_set_default_size(GTK_WINDOW(win), 200, 100);
  GtkWidget *button = gtk_button_new_with_label("drag me");
  // Uses the same test as data_get, so the type offered matches the data sent; a kind other than
  // "uri" is treated as text.
  GtkTargetEntry target = {
      const_cast<gchar *>(std::strcmp(g_kind, "uri") == 0 ? "text/uri-list" : "text/plain"), 0, 0};
  gtk_drag_source_set(button, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(button, "drag-data-get", G_CALLBACK(data_get), nullptr);
  g_signal_connect(button, "drag-begin", G_CALLBACK(drag_begin), nullptr);
  g_signal_connect(button, "drag-failed", G_CALLBACK(drag_failed), nullptr);
  g_signal_connect(button, "drag-end", G_CALLBACK(drag_end), nullptr);
  // Connected before the window is shown, so that "ready" cannot be missed.
  g_signal_connect(win, "map-event", G_CALLBACK(mapped), nullptr);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(win), button);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
