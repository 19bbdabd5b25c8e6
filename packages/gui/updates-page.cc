// Updates: the packages the last check found, the held-back ones apart.
#include <glib/gi18n-lib.h>

#include <cstring>
#include <string>

#include "list-pages.h"
#include "list-text.h"

static gboolean updates_row_state(GtkTreeModel *model, GtkTreeIter *iter, const char **name, gboolean *markable,
                                  gpointer data) {
  auto *p = static_cast<UpdatesPage *>(data);
  int kind;
  g_free(p->row_name);
  gtk_tree_model_get(model, iter, UCOL_NAME, &p->row_name, UCOL_KIND, &kind, -1);
  *name = p->row_name;
  *markable = kind != UPDATE_BLOCKED;
  return kind != -1;
}

static gboolean refuse_headers(GtkTreeSelection *, GtkTreeModel *model, GtkTreePath *path, gboolean, gpointer) {
  GtkTreeIter iter;
  int kind = -1;
  if (gtk_tree_model_get_iter(model, &iter, path)) gtk_tree_model_get(model, &iter, UCOL_KIND, &kind, -1);
  return kind != -1;
}

static void available_cell(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter,
                           gpointer data) {
  auto *p = static_cast<UpdatesPage *>(data);
  int kind;
  char *version;
  gtk_tree_model_get(model, iter, UCOL_KIND, &kind, UCOL_AVAILABLE, &version, -1);
  bool selected = gtk_tree_selection_iter_is_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(p->view)), iter);
  g_object_set(cell, "markup", available_markup(kind, version ? version : "", selected).c_str(), nullptr);
  g_free(version);
  tick_column_apply_background(p->tick, cell, model, iter);
}

static GtkTreeViewColumn *text_column(UpdatesPage *p, const char *title, int col, int width) {
  GtkCellRenderer *cell = gtk_cell_renderer_text_new();
  g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  GtkTreeViewColumn *c = gtk_tree_view_column_new_with_attributes(title, cell, "attributes", UCOL_ATTRS, nullptr);
  if (col >= 0) gtk_tree_view_column_add_attribute(c, cell, "text", col);
  gtk_tree_view_column_set_sizing(c, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_fixed_width(c, width);
  gtk_tree_view_column_set_resizable(c, TRUE);
  gtk_tree_view_append_column(GTK_TREE_VIEW(p->view), c);
  return c;
}

static GtkCellRenderer *first_cell(GtkTreeViewColumn *c) {
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(c));
  auto *cell = GTK_CELL_RENDERER(cells->data);
  g_list_free(cells);
  return cell;
}

static void add_columns(UpdatesPage *p) {
  GtkTreeView *tv = GTK_TREE_VIEW(p->view);
  p->tick = tick_column_add(tv, updates_row_state, p);
  GtkTreeViewColumn *icon =
      gtk_tree_view_column_new_with_attributes("", gtk_cell_renderer_pixbuf_new(), "icon-name", UCOL_ICON, nullptr);
  gtk_tree_view_column_set_sizing(icon, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_fixed_width(icon, 28);
  gtk_tree_view_append_column(tv, icon);
  GtkTreeViewColumn *name = text_column(p, _("Package"), UCOL_NAME, 190);
  g_object_set(first_cell(name), "weight", 700, nullptr);
  GtkTreeViewColumn *installed = text_column(p, _("Installed"), UCOL_INSTALLED, 120);
  GtkTreeViewColumn *available = text_column(p, _("Available"), -1, 160);
  p->size_column = text_column(p, _("Size"), UCOL_SIZE, 70);
  g_object_set(first_cell(p->size_column), "xalign", 1.0, nullptr);
  gtk_tree_view_column_set_alignment(p->size_column, 1.0);
  gtk_tree_view_column_set_visible(p->size_column, FALSE);
  GtkTreeViewColumn *description = text_column(p, _("Description"), UCOL_DESCRIPTION, 120);
  gtk_tree_view_column_set_expand(description, TRUE);
  for (GtkTreeViewColumn *c : {name, installed, p->size_column, description}) tick_column_set_data_funcs(p->tick, c);
  gtk_tree_view_column_set_cell_data_func(available, first_cell(available), available_cell, p, nullptr);
}

static void on_activated(GtkTreeView *, GtkTreePath *path, GtkTreeViewColumn *, gpointer data) {
  auto *p = static_cast<UpdatesPage *>(data);
  if (tick_column_on_row_activated(p->tick, path)) return;
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter(GTK_TREE_MODEL(p->store), &iter, path)) return;
  int kind;
  char *name;
  gtk_tree_model_get(GTK_TREE_MODEL(p->store), &iter, UCOL_KIND, &kind, UCOL_NAME, &name, -1);
  if (kind != -1 && name && p->open) p->open(name, p->open_data);
  g_free(name);
}

static void on_destroy(GtkWidget *, gpointer data) {
  auto *p = static_cast<UpdatesPage *>(data);
  g_array_unref(p->rows);
  g_object_unref(p->store);
  pango_attr_list_unref(p->dim);
  g_free(p->search);
  g_free(p->row_name);
  g_free(p);
}

static GtkWidget *build_view(UpdatesPage *p) {
  p->view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(p->store));
  GtkTreeView *tv = GTK_TREE_VIEW(p->view);
  gtk_tree_view_set_enable_search(tv, FALSE);
  gtk_style_context_add_class(gtk_widget_get_style_context(p->view), "pkg-list");
  GtkTreeSelection *selection = gtk_tree_view_get_selection(tv);
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
  gtk_tree_selection_set_select_function(selection, refuse_headers, nullptr, nullptr);
  gtk_tree_view_set_activate_on_single_click(tv, TRUE);
  add_columns(p);
  gtk_tree_view_set_fixed_height_mode(tv, TRUE);
  g_signal_connect(p->view, "row-activated", G_CALLBACK(on_activated), p);
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(scroll), p->view);
  return scroll;
}

UpdatesPage *updates_page_new(OpenDetailsFunc open, gpointer data) {
  auto *p = g_new0(UpdatesPage, 1);
  p->rows = g_array_new(FALSE, TRUE, sizeof(UpdateRow));
  p->open = open;
  p->open_data = data;
  p->dim = pango_attr_list_new();
  pango_attr_list_insert(p->dim, pango_attr_foreground_alpha_new(42597));
  p->store = gtk_list_store_new(UCOL_COUNT, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT,
                                G_TYPE_STRING, G_TYPE_STRING, PANGO_TYPE_ATTR_LIST);
  ListPageFrame frame = list_page_frame(build_view(p));
  p->box = frame.box;
  p->toolbar = frame.toolbar;
  p->stack = frame.stack;
  p->empty_label = frame.empty_label;
  g_signal_connect(p->box, "destroy", G_CALLBACK(on_destroy), p);
  return p;
}

GtkWidget *updates_page_widget(UpdatesPage *p) { return p->box; }
GtkWidget *updates_page_toolbar(UpdatesPage *p) { return p->toolbar; }

void updates_page_attach_cart(UpdatesPage *p, Cart *cart, TickMarkFunc mark_cb, gpointer data) {
  tick_column_attach_cart(p->tick, cart, 3, mark_cb, data);
}

static char *cursor_name(UpdatesPage *p) {
  GtkTreePath *path = nullptr;
  gtk_tree_view_get_cursor(GTK_TREE_VIEW(p->view), &path, nullptr);
  GtkTreeIter iter;
  char *name = nullptr;
  int kind = -1;
  if (path && gtk_tree_model_get_iter(GTK_TREE_MODEL(p->store), &iter, path))
    gtk_tree_model_get(GTK_TREE_MODEL(p->store), &iter, UCOL_NAME, &name, UCOL_KIND, &kind, -1);
  if (path) gtk_tree_path_free(path);
  if (kind == -1) g_clear_pointer(&name, g_free);
  return name;
}

static void put_cursor(UpdatesPage *p, const char *name) {
  GtkTreeModel *m = GTK_TREE_MODEL(p->store);
  GtkTreeIter iter;
  for (bool ok = gtk_tree_model_get_iter_first(m, &iter); ok; ok = gtk_tree_model_iter_next(m, &iter)) {
    int kind;
    char *n;
    gtk_tree_model_get(m, &iter, UCOL_NAME, &n, UCOL_KIND, &kind, -1);
    bool found = kind != -1 && g_strcmp0(n, name) == 0;
    g_free(n);
    if (!found) continue;
    GtkTreePath *path = gtk_tree_model_get_path(m, &iter);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(p->view), path, nullptr, FALSE);
    gtk_tree_path_free(path);
    return;
  }
}

static bool matches(const UpdatesPage *p, const UpdateRow &row) {
  if (!p->search) return true;
  char *lower = g_utf8_strdown(row.entry.name, -1);
  bool found = strstr(lower, p->search) != nullptr;
  g_free(lower);
  return found;
}

static void insert_header(UpdatesPage *p) {
  gtk_list_store_insert_with_values(p->store, nullptr, -1, UCOL_ICON, nullptr, UCOL_NAME, _("Held back"), UCOL_KIND,
                                    -1, UCOL_DESCRIPTION, _("Not upgraded: in the blocked list"), UCOL_ATTRS, p->dim,
                                    -1);
}

static void insert_row(UpdatesPage *p, const UpdateRow &row) {
  bool blocked = row.entry.kind == UPDATE_BLOCKED;
  gtk_list_store_insert_with_values(
      p->store, nullptr, -1, UCOL_ICON, blocked ? "changes-prevent-symbolic" : "software-update-available-symbolic",
      UCOL_NAME, row.entry.name, UCOL_INSTALLED, row.entry.installed_version, UCOL_AVAILABLE,
      row.entry.available_version, UCOL_KIND, row.entry.kind, UCOL_DESCRIPTION, row.description, UCOL_SIZE,
      row.entry.size2, UCOL_ATTRS, blocked ? p->dim : nullptr, -1);
}

static void update_stack(UpdatesPage *p) {
  bool empty = p->has_empty_text && p->shown == 0;
  gtk_stack_set_visible_child_name(GTK_STACK(p->stack), empty ? "empty" : "list");
}

static void rebuild(UpdatesPage *p) {
  char *name = cursor_name(p);
  gtk_list_store_clear(p->store);
  p->shown = 0;
  bool header_done = false;
  for (guint i = 0; i < p->rows->len; i++) {
    const UpdateRow &row = g_array_index(p->rows, UpdateRow, i);
    if (!matches(p, row)) continue;
    if (row.entry.kind == UPDATE_BLOCKED && !header_done) {
      insert_header(p);
      header_done = true;
    }
    insert_row(p, row);
    p->shown++;
  }
  if (name) put_cursor(p, name);
  g_free(name);
  update_stack(p);
}

void updates_page_set_db(UpdatesPage *p, const PackageDb *db) {
  g_array_set_size(p->rows, 0);
  bool sizes = false;
  for (const UpdateRow &row : update_rows(db, &p->held)) {
    g_array_append_val(p->rows, row);
    sizes |= row.entry.size2[0] != '\0';
  }
  gtk_tree_view_column_set_visible(p->size_column, sizes);
  rebuild(p);
}

void updates_page_set_search(UpdatesPage *p, const char *search) {
  char *pattern = search && *search ? g_utf8_strdown(search, -1) : nullptr;
  if (g_strcmp0(pattern, p->search) == 0) {
    g_free(pattern);
    return;
  }
  g_free(p->search);
  p->search = pattern;
  rebuild(p);
}

void updates_page_set_empty_text(UpdatesPage *p, const char *text) {
  p->has_empty_text = text != nullptr;
  if (text) gtk_label_set_text(GTK_LABEL(p->empty_label), text);
  update_stack(p);
}

int32_t updates_page_held_count(UpdatesPage *p) { return p->held; }
int32_t updates_page_row_count(UpdatesPage *p) { return static_cast<int32_t>(p->rows->len); }

gboolean updates_page_focus(UpdatesPage *p) {
  tick_column_focus(p->tick);
  return TRUE;
}

void updates_page_refresh_ticks(UpdatesPage *p) { tick_column_refresh(p->tick); }
