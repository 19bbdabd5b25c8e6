// The sidebar of pages.
#include <cstring>

#include "window.h"

// Builds the sidebar as a list box whose rows carry their page name, count label and separator
// flag as object data, so no separate table of pages is kept. Selecting a row, activating it and
// pressing Right all end in the one callback, with FALSE for a mere selection and TRUE for the
// other two. nav_select raises the selecting flag while it changes the selection, so the program's
// own choice is not reported back. The signal handlers hold the plain NavList pointer, which must
// therefore outlive the list widget.
static const char *row_page(GtkListBoxRow *row) {
  return row ? static_cast<const char *>(g_object_get_data(G_OBJECT(row), "zem-page")) : nullptr;
}

// GTK also emits this with a null row when the selection is cleared, which must not reach the
// callback as a page.
static void on_row_selected(GtkListBox *, GtkListBoxRow *row, gpointer data) {
  auto *nav = static_cast<NavList *>(data);
  if (row && !nav->selecting) nav->callback(row_page(row), FALSE, nav->data);
}

static void on_row_activated(GtkListBox *, GtkListBoxRow *row, gpointer data) {
  auto *nav = static_cast<NavList *>(data);
  nav->callback(row_page(row), TRUE, nav->data);
}

// Returning TRUE stops GTK from handling the key further; with no row selected the key is passed
// on.
static gboolean on_key(GtkWidget *, GdkEventKey *ev, gpointer data) {
  auto *nav = static_cast<NavList *>(data);
  bool right = ev->keyval == GDK_KEY_Right || ev->keyval == GDK_KEY_KP_Right;
  // The default modifier mask leaves out Caps Lock and Num Lock, so these do not disable the key,
  // while Ctrl+Right or Shift+Right is passed on.
  if (!right || (ev->state & gtk_accelerator_get_default_mod_mask())) return FALSE;
  GtkListBoxRow *row = gtk_list_box_get_selected_row(GTK_LIST_BOX(nav->list));
  if (!row) return FALSE;
  nav->callback(row_page(row), TRUE, nav->data);
  return TRUE;
}

// GTK may call this again for the same row, so an existing header is kept instead of being
// rebuilt.
static void add_separator_header(GtkListBoxRow *row, GtkListBoxRow *, gpointer) {
  if (!g_object_get_data(G_OBJECT(row), "zem-sep") || gtk_list_box_row_get_header(row)) return;
  GtkWidget *sep = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_widget_set_margin_top(sep, 6);
  gtk_widget_set_margin_bottom(sep, 6);
  gtk_list_box_row_set_header(row, sep);
}

NavList *nav_new(NavFunc callback, gpointer data) {
  // Zeroed memory starts both selecting and separator_pending as FALSE.
  auto *nav = g_new0(NavList, 1);
  nav->callback = callback;
  nav->data = data;
  nav->scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(nav->scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_size_request(nav->scroll, 210, -1);
  nav->list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(nav->list), GTK_SELECTION_SINGLE);
  GtkStyleContext *style = gtk_widget_get_style_context(nav->list);
  gtk_style_context_add_class(style, "sidebar");
  gtk_style_context_add_class(style, "zem-nav");
  gtk_list_box_set_header_func(GTK_LIST_BOX(nav->list), add_separator_header, nullptr, nullptr);
  g_signal_connect(nav->list, "row-selected", G_CALLBACK(on_row_selected), nav);
  g_signal_connect(nav->list, "row-activated", G_CALLBACK(on_row_activated), nav);
  g_signal_connect(nav->list, "key-press-event", G_CALLBACK(on_key), nav);
  gtk_container_add(GTK_CONTAINER(nav->scroll), nav->list);
  return nav;
}

// Frees only the struct; the widgets belong to their GTK container.
void nav_free(NavList *nav) { g_free(nav); }

void nav_add_page(NavList *nav, const char *name, const char *label, const char *icon) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget *text = gtk_label_new(label);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_label_set_ellipsize(GTK_LABEL(text), PANGO_ELLIPSIZE_END);
  GtkWidget *count = gtk_label_new(nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(count), "count");
  // Keeps a show_all on a parent from revealing the empty count; only nav_set_count makes it
  // visible.
  gtk_widget_set_no_show_all(count, TRUE);
  gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_MENU), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), text, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(box), count, FALSE, FALSE, 0);
  GtkWidget *row = gtk_list_box_row_new();
  gtk_container_add(GTK_CONTAINER(row), box);
  // The row owns this copy of the name and frees it when it is destroyed.
  g_object_set_data_full(G_OBJECT(row), "zem-page", g_strdup(name), g_free);
  g_object_set_data(G_OBJECT(row), "zem-count", count);
  // The pending flag is used up by the next page added, so two separator requests in a row draw
  // one line.
  if (nav->separator_pending) g_object_set_data(G_OBJECT(row), "zem-sep", GINT_TO_POINTER(1));
  nav->separator_pending = FALSE;
  gtk_container_add(GTK_CONTAINER(nav->list), row);
}

void nav_add_separator(NavList *nav) { nav->separator_pending = TRUE; }

// Past the last row GTK returns null, which ends the loop and doubles as the "not found" result.
static GtkListBoxRow *row_of(NavList *nav, const char *name) {
  for (int i = 0;; i++) {
    GtkListBoxRow *row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(nav->list), i);
    if (!row || g_strcmp0(row_page(row), name) == 0) return row;
  }
}

void nav_set_count(NavList *nav, const char *name, int32_t count) {
  GtkListBoxRow *row = row_of(nav, name);
  if (!row) return;
  auto *label = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(row), "zem-count"));
  char *text = g_strdup_printf("%d", count);
  gtk_label_set_text(GTK_LABEL(label), text);
  g_free(text);
  // A count of 0 or less hides the label.
  gtk_widget_set_visible(label, count >= 1);
}

// A null or unknown name clears the selection.
void nav_select(NavList *nav, const char *name) {
  nav->selecting = TRUE;
  GtkListBoxRow *row = name ? row_of(nav, name) : nullptr;
  if (row)
    gtk_list_box_select_row(GTK_LIST_BOX(nav->list), row);
  else
    gtk_list_box_unselect_all(GTK_LIST_BOX(nav->list));
  nav->selecting = FALSE;
}

void nav_focus(NavList *nav) {
  GtkListBoxRow *row = gtk_list_box_get_selected_row(GTK_LIST_BOX(nav->list));
  gtk_widget_grab_focus(row ? GTK_WIDGET(row) : nav->list);
}
