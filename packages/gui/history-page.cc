// The History page: the operations of every package, newest first.
#include <glib/gi18n-lib.h>

#include "history.h"
#include "info-pages.h"

namespace {

// Number of operations the first load asks for. on_show_all replaces it with 0, which asks for all
// of them.
const int32_t first_limit = 200;

// Runs once per page: from on_destroy when no load is running, otherwise from the load's callback.
// It drops the reference the page took when it created the store; the widgets go with the box, and
// open_data stays the caller's.
void history_page_free(HistoryPage *page) {
  g_object_unref(page->store);
  g_free(page);
}

// Declared early because the load and its callback call each other.
void history_page_load(HistoryPage *page);

// Ends a load, with entries borrowed for the length of the call. A null list means the tool gave
// no answer, while an empty one means nothing is recorded, and the two get different texts.
void history_page_on_loaded(GPtrArray *entries, gpointer data) {
  auto *page = static_cast<HistoryPage *>(data);
  page->loading = FALSE;
  // This must come before any use of a widget: the box was destroyed while the worker ran, and
  // only the record was kept alive for this call.
  if (page->destroyed) return history_page_free(page);
  page->loaded_once = TRUE;
  // Read before the rows go and the stack may switch to the label, since a hidden view loses the
  // focus.
  gboolean had_focus = gtk_widget_has_focus(page->view);
  gtk_list_store_clear(page->store);
  for (guint i = 0; entries && i < entries->len; i++) {
    auto *e = static_cast<HistoryEntry *>(g_ptr_array_index(entries, i));
    std::string date = history_date_text(e);
    // Position -1 appends, so the rows keep the newest-first order of the entries. The store
    // copies the strings, which lets date and the entries be freed afterwards.
    gtk_list_store_insert_with_values(page->store, nullptr, -1, HISTORY_COL_ICON,
                                      history_action_icon(e->action), HISTORY_COL_DATE, date.c_str(),
                                      HISTORY_COL_ACTION, history_action_label(e->action),
                                      HISTORY_COL_PACKAGE, e->package, -1);
  }
  bool rows = entries && entries->len > 0;
  gtk_label_set_text(
      GTK_LABEL(page->empty_label),
      !entries ? _("The history is not available (it needs a newer zem).") : _("No operation recorded yet."));
  gtk_stack_set_visible_child_name(GTK_STACK(page->stack), rows ? "list" : "empty");
  // An answer as long as the limit may have been cut, so the footer offers the rest: 200 entries
  // under a limit of 200 show it, 199 do not. With limit 0 nothing was cut and it stays hidden.
  bool full = page->line_limit > 0 && entries && entries->len >= guint(page->line_limit);
  if (full) {
    char *text = g_strdup_printf(
        ngettext("Showing the last %d operation.", "Showing the last %d operations.", page->line_limit),
        page->line_limit);
    gtk_label_set_text(GTK_LABEL(page->footer_label), text);
    g_free(text);
  }
  gtk_widget_set_visible(page->footer, full);
  if (had_focus) history_page_focus(page);
  // Serves a request that came during this load. It goes last, after loading was cleared above,
  // and uses the line_limit of now.
  if (page->reload_pending) history_page_load(page);
}

// The flags are cleared at the start, not in the callback, so a history_page_mark_stale or a
// request made while the worker runs is kept and leads to a newer load.
void history_page_load(HistoryPage *page) {
  page->loading = TRUE;
  page->stale = FALSE;
  page->reload_pending = FALSE;
  history_load_async(nullptr, page->line_limit, history_page_on_loaded, page);
}

// Loads now, or once more after the load that runs.
void history_page_request_load(HistoryPage *page) {
  // Only one load runs at a time. Several requests during it merge into a single further load.
  if (page->loading)
    page->reload_pending = TRUE;
  else
    history_page_load(page);
}

// If a load limited to 200 is still running, its callback already sees limit 0 and leaves the
// footer hidden; the pending load then brings the full list.
void on_show_all(GtkButton *, gpointer data) {
  auto *page = static_cast<HistoryPage *>(data);
  page->line_limit = 0;
  gtk_widget_hide(page->footer);
  history_page_request_load(page);
}

void on_row_activated(GtkTreeView *, GtkTreePath *path, GtkTreeViewColumn *, gpointer data) {
  auto *page = static_cast<HistoryPage *>(data);
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter(GTK_TREE_MODEL(page->store), &iter, path)) return;
  char *name = nullptr;
  // The model hands out a copy of the name, so it is freed here once the open callback has
  // returned.
  gtk_tree_model_get(GTK_TREE_MODEL(page->store), &iter, HISTORY_COL_PACKAGE, &name, -1);
  if (name && page->open) page->open(name, page->open_data);
  g_free(name);
}

// A running load still holds the page pointer, so the record is then only flagged and
// history_page_on_loaded frees it.
void on_destroy(GtkWidget *, gpointer data) {
  auto *page = static_cast<HistoryPage *>(data);
  page->destroyed = TRUE;
  if (!page->loading) history_page_free(page);
}

// Builds a text column of fixed width, which the view's fixed height mode requires. The weight is
// Pango's: 400 is normal, 700 bold.
GtkTreeViewColumn *text_column(const char *title, int column, int width, int weight) {
  GtkCellRenderer *cell = gtk_cell_renderer_text_new();
  g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_END, "weight", weight, nullptr);
  GtkTreeViewColumn *c = gtk_tree_view_column_new_with_attributes(title, cell, "text", column, nullptr);
  gtk_tree_view_column_set_sizing(c, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_fixed_width(c, width);
  gtk_tree_view_column_set_resizable(c, TRUE);
  return c;
}

GtkWidget *history_view_new(HistoryPage *page) {
  // The page keeps this first reference and the view takes its own, so the store outlives the view
  // until history_page_free.
  page->store =
      gtk_list_store_new(HISTORY_COL_COUNT, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
  GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(page->store));
  GtkTreeView *tv = GTK_TREE_VIEW(view);
  gtk_tree_view_set_enable_search(tv, FALSE);
  gtk_style_context_add_class(gtk_widget_get_style_context(view), "pkg-list");
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(tv), GTK_SELECTION_SINGLE);
  GtkTreeViewColumn *icon = gtk_tree_view_column_new_with_attributes("", gtk_cell_renderer_pixbuf_new(),
                                                                     "icon-name", HISTORY_COL_ICON, nullptr);
  gtk_tree_view_column_set_sizing(icon, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_fixed_width(icon, 28);
  gtk_tree_view_append_column(tv, icon);
  gtk_tree_view_append_column(tv, text_column(_("Date"), HISTORY_COL_DATE, 170, 400));
  gtk_tree_view_append_column(tv, text_column(_("Action"), HISTORY_COL_ACTION, 120, 400));
  GtkTreeViewColumn *package = text_column(_("Package"), HISTORY_COL_PACKAGE, 190, 700);
  gtk_tree_view_column_set_expand(package, TRUE);
  gtk_tree_view_append_column(tv, package);
  // Lets GTK measure one row for all of them, which keeps a long history quick. Each column must
  // already have fixed sizing, as the ones above do.
  gtk_tree_view_set_fixed_height_mode(tv, TRUE);
  g_signal_connect(view, "row-activated", G_CALLBACK(on_row_activated), page);
  return view;
}

GtkWidget *footer_new(HistoryPage *page) {
  page->footer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_style_context_add_class(gtk_widget_get_style_context(page->footer), "zem-history-more");
  page->footer_label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(page->footer_label), 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(page->footer_label), "dim");
  page->show_all = gtk_button_new_with_mnemonic(_("Show _all"));
  gtk_widget_set_tooltip_text(page->show_all, _("Load the whole history"));
  g_signal_connect(page->show_all, "clicked", G_CALLBACK(on_show_all), page);
  gtk_box_pack_start(GTK_BOX(page->footer), page->footer_label, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(page->footer), page->show_all, FALSE, FALSE, 0);
  // The order matters: the children are shown first, then the footer is shut out of later show_all
  // calls and hidden. Otherwise the show_all on the stack in history_page_new would reveal it
  // before any load.
  gtk_widget_show_all(page->footer);
  gtk_widget_set_no_show_all(page->footer, TRUE);
  gtk_widget_hide(page->footer);
  return page->footer;
}

}  // namespace

// Builds the widgets but loads nothing: the page starts stale, so the first history_page_reload
// fetches the entries. The record dies with its box, so the pointer must not be used after the box
// is destroyed.
HistoryPage *history_page_new(OpenDetailsFunc open_details, gpointer data) {
  auto *page = g_new0(HistoryPage, 1);
  page->open = open_details;
  page->open_data = data;
  page->line_limit = first_limit;
  page->stale = TRUE;
  page->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  page->stack = gtk_stack_new();
  GtkWidget *list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  page->view = history_view_new(page);
  gtk_container_add(GTK_CONTAINER(scroll), page->view);
  gtk_box_pack_start(GTK_BOX(list), scroll, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(list), footer_new(page), FALSE, FALSE, 0);
  page->empty_label = gtk_label_new(_("Loading…"));
  gtk_label_set_line_wrap(GTK_LABEL(page->empty_label), TRUE);
  gtk_label_set_justify(GTK_LABEL(page->empty_label), GTK_JUSTIFY_CENTER);
  gtk_style_context_add_class(gtk_widget_get_style_context(page->empty_label), "dim");
  gtk_stack_add_named(GTK_STACK(page->stack), list, "list");
  gtk_stack_add_named(GTK_STACK(page->stack), page->empty_label, "empty");
  gtk_widget_show_all(page->stack);
  // GTK switches only to a child that is visible, hence after the show_all.
  gtk_stack_set_visible_child_name(GTK_STACK(page->stack), "empty");
  gtk_box_pack_start(GTK_BOX(page->box), page->stack, TRUE, TRUE, 0);
  g_signal_connect(page->box, "destroy", G_CALLBACK(on_destroy), page);
  return page;
}

GtkWidget *history_page_widget(HistoryPage *page) {
  return page->box;
}

void history_page_mark_stale(HistoryPage *page) {
  page->stale = TRUE;
}

// Cheap to call on every visit: it loads only when marked stale or before a first answer. A failed
// answer counts as one too, so the next try waits for history_page_mark_stale.
void history_page_reload(HistoryPage *page) {
  if (page->stale || !page->loaded_once) history_page_request_load(page);
}

// Moves the focus to the list and keeps the cursor where it is, or puts it on the first row when
// there is none. Returns FALSE, with the focus untouched, when there are no rows.
gboolean history_page_focus(HistoryPage *page) {
  GtkTreeModel *model = GTK_TREE_MODEL(page->store);
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter_first(model, &iter)) return FALSE;
  GtkTreePath *path = nullptr;
  gtk_tree_view_get_cursor(GTK_TREE_VIEW(page->view), &path, nullptr);
  if (!path) {
    path = gtk_tree_path_new_first();
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(page->view), path, nullptr, FALSE);
  }
  // Frees either path: the cursor's is a copy that belongs to the caller, like the new one.
  gtk_tree_path_free(path);
  gtk_widget_grab_focus(page->view);
  return TRUE;
}
