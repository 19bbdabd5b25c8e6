/*
 * Builds the processes page, a toolbar above a tree, and handles its keys. Rows pass from the
 * ProcTable's store through a filter, which asks row_visible, and a sort model to the tree view.
 * The search entry and the check button leave the store alone: they change what row_visible reads,
 * then have the filter run again. Iterators from the tree or its selection therefore belong to the
 * sort model, while row_visible gets iterators of the store.
 */
#include <glib/gi18n.h>

#include <cstring>

#include "monitor.h"

namespace {

// A plain byte search. on_search folds the pattern, so the text in COL_SEARCH has to be folded in
// the same way to match.
bool key_matches(GtkTreeModel *model, GtkTreeIter *iter, const std::string &pattern) {
  char *key = nullptr;
  gtk_tree_model_get(model, iter, COL_SEARCH, &key, -1);
  bool found = key && strstr(key, pattern.c_str());
  g_free(key);
  return found;
}

// The model here is the unfiltered store, so children that the view hides are searched too: a
// group of one is found by its process's text as well as its own.
bool group_matches(GtkTreeModel *model, GtkTreeIter *group, const std::string &pattern) {
  if (key_matches(model, group, pattern)) return true;
  GtkTreeIter child;
  for (bool ok = gtk_tree_model_iter_children(model, &child, group); ok; ok = gtk_tree_model_iter_next(model, &child))
    if (key_matches(model, &child, pattern)) return true;
  return false;
}

// A process row shows under a group of two or more; a group row when it is
// the user's own (or all are asked for) and it matches the search.
gboolean row_visible(GtkTreeModel *model, GtkTreeIter *iter, gpointer data) {
  auto *m = static_cast<Monitor *>(data);
  GtkTreeIter parent;
  // Succeeds only for a process row. The search is not applied to it, so a group kept because of
  // one matching child still lists all its children.
  if (gtk_tree_model_iter_parent(model, &parent, iter)) {
    int children = 0;
    gtk_tree_model_get(model, &parent, COL_CHILDREN, &children, -1);
    return children > 1;
  }
  guint uid = 0;
  gboolean kernel = FALSE;
  gtk_tree_model_get(model, iter, COL_UID, &uid, COL_KERNEL, &kernel, -1);
  // The kernel flag is tested besides the owner because kernel threads belong to uid 0: if the
  // monitor runs as root, the uid test alone would let them through.
  if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(m->all)) && (uid != m->uid || kernel)) return FALSE;
  return m->pattern.empty() || group_matches(model, iter, m->pattern);
}

void name_text(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter, gpointer) {
  char *name = nullptr;
  int children = 0;
  gtk_tree_model_get(model, iter, COL_NAME, &name, COL_CHILDREN, &children, -1);
  // The count is shown from two upwards: "editor (3)", but plain "editor" for one.
  char *text = children >= 2 ? g_strdup_printf("%s (%d)", name, children) : g_strdup(name ? name : "");
  g_object_set(cell, "text", text, nullptr);
  g_free(text);
  g_free(name);
}

void cpu_text(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter, gpointer) {
  double cpu = 0;
  gtk_tree_model_get(model, iter, COL_CPU, &cpu, -1);
  // Anything below 0.05 would print as "0.0 %", so it becomes "0 %"; 0.06 gives "0.1 %".
  char *text = cpu < 0.05 ? g_strdup("0 %") : g_strdup_printf("%.1f %%", cpu);
  g_object_set(cell, "text", text, nullptr);
  g_free(text);
}

void memory_text(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter, gpointer) {
  guint64 bytes = 0;
  gtk_tree_model_get(model, iter, COL_MEMORY, &bytes, -1);
  // The temporary string lives until the call ends, and the cell takes its own copy. Zero bytes
  // leave the cell empty.
  g_object_set(cell, "text", bytes ? iec_size(bytes).c_str() : "", nullptr);
}

void id_text(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter, gpointer) {
  int id = 0;
  gtk_tree_model_get(model, iter, COL_ID, &id, -1);
  // An ID of 0 leaves the cell blank.
  std::string text = id ? std::to_string(id) : "";
  g_object_set(cell, "text", text.c_str(), nullptr);
}

GtkTreeViewColumn *name_column() {
  GtkTreeViewColumn *col = gtk_tree_view_column_new();
  gtk_tree_view_column_set_title(col, _("Name"));
  GtkCellRenderer *icon = gtk_cell_renderer_pixbuf_new();
  g_object_set(icon, "stock-size", GTK_ICON_SIZE_MENU, nullptr);
  gtk_tree_view_column_pack_start(col, icon, FALSE);
  gtk_tree_view_column_add_attribute(col, icon, "gicon", COL_ICON);
  GtkCellRenderer *text = gtk_cell_renderer_text_new();
  g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  gtk_tree_view_column_pack_start(col, text, TRUE);
  // A function rather than an attribute, because the text joins two model columns. Sorting still
  // uses the bare COL_NAME.
  gtk_tree_view_column_set_cell_data_func(col, text, name_text, nullptr, nullptr);
  gtk_tree_view_column_set_expand(col, TRUE);
  gtk_tree_view_column_set_resizable(col, TRUE);
  gtk_tree_view_column_set_sort_column_id(col, COL_NAME);
  return col;
}

struct ColumnDef {
  const char *title;
  int sort_column;
  GtkTreeCellDataFunc text;  // null for a plain text column
  float xalign;
};
// N_ only marks the titles for extraction. This table is initialised before main sets the text
// domain, so value_column translates them when it builds each column.
const ColumnDef value_columns[] = {
    {N_("User"), COL_USER, nullptr, 0},
    {N_("CPU"), COL_CPU, cpu_text, 1},
    {N_("Memory"), COL_MEMORY, memory_text, 1},
    {N_("ID"), COL_ID, id_text, 1},
};

// Without a text function the cell is bound straight to sort_column, which must then hold strings.
// Formatted columns still sort by the stored value, so 10.0 % ranks above 9.5 %, which a
// comparison of the texts would reverse.
GtkTreeViewColumn *value_column(const ColumnDef &def) {
  GtkCellRenderer *cell = gtk_cell_renderer_text_new();
  g_object_set(cell, "xalign", def.xalign, nullptr);
  GtkTreeViewColumn *col = gtk_tree_view_column_new();
  gtk_tree_view_column_set_title(col, _(def.title));
  gtk_tree_view_column_pack_start(col, cell, TRUE);
  if (def.text) gtk_tree_view_column_set_cell_data_func(col, cell, def.text, nullptr, nullptr);
  else gtk_tree_view_column_add_attribute(col, cell, "text", def.sort_column);
  gtk_tree_view_column_set_resizable(col, TRUE);
  gtk_tree_view_column_set_min_width(col, 90);
  gtk_tree_view_column_set_sort_column_id(col, def.sort_column);
  return col;
}

void refilter(Monitor *m) { gtk_tree_model_filter_refilter(GTK_TREE_MODEL_FILTER(m->filter)); }

void on_search(GtkSearchEntry *entry, gpointer data) {
  auto *m = static_cast<Monitor *>(data);
  // Stored before the refilter, since row_visible reads it from there.
  m->pattern = fold_text(gtk_entry_get_text(GTK_ENTRY(entry)));
  refilter(m);
}

void on_all(GtkToggleButton *, gpointer data) { refilter(static_cast<Monitor *>(data)); }

void on_selection(GtkTreeSelection *sel, gpointer data) {
  auto *m = static_cast<Monitor *>(data);
  // Also runs when the selected row disappears from the view, so the button does not stay active
  // with nothing to act on.
  gtk_widget_set_sensitive(m->end, gtk_tree_selection_get_selected(sel, nullptr, nullptr));
}

void back(Monitor *m) { gtk_stack_set_visible_child_name(GTK_STACK(m->stack), "overview"); }

void on_back(GtkButton *, gpointer data) { back(static_cast<Monitor *>(data)); }

void on_end(GtkButton *, gpointer data) { end_process_confirm(static_cast<Monitor *>(data)); }

gboolean on_tree_key(GtkWidget *, GdkEventKey *event, gpointer data) {
  // The keypad's Delete has a key value of its own. Other keys return FALSE and keep their normal
  // effect in the tree.
  if (event->keyval != GDK_KEY_Delete && event->keyval != GDK_KEY_KP_Delete) return FALSE;
  end_process_confirm(static_cast<Monitor *>(data));
  return TRUE;
}

GtkWidget *tree_new(Monitor *m) {
  m->filter = gtk_tree_model_filter_new(GTK_TREE_MODEL(m->procs->store), nullptr);
  gtk_tree_model_filter_set_visible_func(GTK_TREE_MODEL_FILTER(m->filter), row_visible, m, nullptr);
  m->sort = gtk_tree_model_sort_new_with_model(m->filter);
  // The busiest rows come first until the user clicks another header.
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(m->sort), COL_CPU, GTK_SORT_DESCENDING);
  m->tree = gtk_tree_view_new_with_model(m->sort);
  // GTK reads this column as Pango markup, so its text must be escaped when it is stored.
  gtk_tree_view_set_tooltip_column(GTK_TREE_VIEW(m->tree), COL_TOOLTIP);
  // The tree's own type-ahead is off because procs_key sends typed characters to the search entry.
  gtk_tree_view_set_enable_search(GTK_TREE_VIEW(m->tree), FALSE);
  gtk_tree_view_append_column(GTK_TREE_VIEW(m->tree), name_column());
  for (const ColumnDef &def : value_columns) gtk_tree_view_append_column(GTK_TREE_VIEW(m->tree), value_column(def));
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(m->tree)), "changed", G_CALLBACK(on_selection), m);
  g_signal_connect(m->tree, "key-press-event", G_CALLBACK(on_tree_key), m);
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_ETCHED_IN);
  gtk_widget_set_vexpand(scroll, TRUE);
  gtk_container_add(GTK_CONTAINER(scroll), m->tree);
  return scroll;
}

GtkWidget *toolbar_new(Monitor *m) {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget *back_button = gtk_button_new_with_mnemonic(_("_Back"));
  gtk_button_set_image(GTK_BUTTON(back_button), gtk_image_new_from_icon_name("go-previous-symbolic", GTK_ICON_SIZE_BUTTON));
  gtk_button_set_always_show_image(GTK_BUTTON(back_button), TRUE);
  gtk_widget_set_tooltip_text(back_button, _("Back to the graphs (Esc)"));
  g_signal_connect(back_button, "clicked", G_CALLBACK(on_back), m);
  m->search = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(m->search), _("Search an application or a process"));
  gtk_widget_set_hexpand(m->search, TRUE);
  g_signal_connect(m->search, "search-changed", G_CALLBACK(on_search), m);
  m->all = gtk_check_button_new_with_mnemonic(_("_All processes"));
  g_signal_connect(m->all, "toggled", G_CALLBACK(on_all), m);
  m->end = gtk_button_new_with_mnemonic(_("_End Process"));
  // Nothing is selected yet; on_selection enables the button.
  gtk_widget_set_sensitive(m->end, FALSE);
  g_signal_connect(m->end, "clicked", G_CALLBACK(on_end), m);
  gtk_box_pack_start(GTK_BOX(row), back_button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), m->search, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), m->all, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(row), m->end, FALSE, FALSE, 0);
  return row;
}

// Shift is allowed, but Ctrl and Alt combinations are commands and not text. Keys without a
// character, such as F5, give 0, and Return gives a control character; both are refused.
bool printable(const GdkEventKey *event) {
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return false;
  gunichar c = gdk_keyval_to_unicode(event->keyval);
  return c != 0 && g_unichar_isprint(c);
}

}  // namespace

GtkWidget *procs_page_new(Monitor *m) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  // The toolbar must be built first: row_visible reads m->all as soon as the tree looks at its
  // rows, and on_selection needs m->end.
  gtk_box_pack_start(GTK_BOX(box), toolbar_new(m), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), tree_new(m), TRUE, TRUE, 0);
  return box;
}

void procs_open(Monitor *m, bool focus_search) {
  // If the page is already open, only the focus moves. Otherwise the scan comes before the switch,
  // so the page appears with current rows.
  if (!procs_shown(m)) {
    process_scan(m->procs.get(), sampler_scan_delta(&m->sampler));
    gtk_stack_set_visible_child_name(GTK_STACK(m->stack), "procs");
  }
  gtk_widget_grab_focus(focus_search ? m->search : m->tree);
}

// Keys are tried in order: Escape, Alt+Left, then text for the search. FALSE leaves the key to its
// usual handling.
gboolean procs_key(Monitor *m, GdkEventKey *event) {
  if (!procs_shown(m)) return FALSE;
  bool alt = event->state & GDK_MOD1_MASK;
  if (event->keyval == GDK_KEY_Escape) {
    // The first Escape clears the search, and the change signal brings the hidden rows back
    // through on_search; a second Escape returns to the graphs.
    if (*gtk_entry_get_text(GTK_ENTRY(m->search))) gtk_entry_set_text(GTK_ENTRY(m->search), "");
    else back(m);
    return TRUE;
  }
  if (alt && event->keyval == GDK_KEY_Left) {
    back(m);
    return TRUE;
  }
  // When the entry already has the focus the key is left to reach it normally; forwarding it here
  // as well could enter it twice.
  if (printable(event) && !gtk_widget_has_focus(m->search)) {
    // An ordinary focus grab selects the entry's text, and the forwarded key would then replace
    // it.
    gtk_entry_grab_focus_without_selecting(GTK_ENTRY(m->search));
    gboolean handled = gtk_widget_event(m->search, reinterpret_cast<GdkEvent *>(event));
    // Puts the cursor at the end, so that further typing continues the search text.
    gtk_editable_set_position(GTK_EDITABLE(m->search), -1);
    return handled;
  }
  return FALSE;
}
