// Browse and Installed: the package list with its toolbar of filters.
#include <glib/gi18n-lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "list-pages.h"
#include "list-text.h"

// --- the list ------------------------------------------------------------------

static const char *row_icon(const PackageRecord *r, const UpdateEntry *u) {
  if (u) return "software-update-available-symbolic";
  return r->installed ? "object-select-symbolic" : nullptr;
}

static gboolean package_list_visible(GtkTreeModel *model, GtkTreeIter *iter, gpointer data) {
  auto *l = static_cast<PackageList *>(data);
  char *name, *category, *search;
  gboolean technical, application;
  gtk_tree_model_get(model, iter, COL_NAME, &name, COL_CATEGORY, &category, COL_SEARCH, &search, COL_TECHNICAL,
                     &technical, COL_APPLICATION, &application, -1);
  bool visible = name && package_row_visible({l->search, l->category, static_cast<bool>(l->show_technical),
                                              static_cast<bool>(l->applications_only)},
                                             {name, category ? category : "", search ? search : "",
                                              static_cast<bool>(technical), static_cast<bool>(application)});
  g_free(name);
  g_free(category);
  g_free(search);
  return visible;
}

static gboolean list_row_state(GtkTreeModel *model, GtkTreeIter *iter, const char **name, gboolean *markable,
                               gpointer data) {
  auto *l = static_cast<PackageList *>(data);
  gboolean installed, update;
  g_free(l->row_name);
  gtk_tree_model_get(model, iter, COL_NAME, &l->row_name, COL_INSTALLED, &installed, COL_UPDATE, &update, -1);
  *name = l->row_name;
  *markable = (l->kind == 1 && !installed) || (l->kind == 2 && installed) || (l->kind == 3 && update);
  return TRUE;
}

static void version_cell(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter,
                         gpointer data) {
  auto *l = static_cast<PackageList *>(data);
  char *markup;
  gtk_tree_model_get(model, iter, COL_VERSION, &markup, -1);
  bool selected = gtk_tree_selection_iter_is_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(l->view)), iter);
  std::string shown = markup ? markup : "";
  if (selected) shown = version_markup_selected(shown);
  g_object_set(cell, "markup", shown.c_str(), nullptr);
  g_free(markup);
  tick_column_apply_background(l->tick, cell, model, iter);
}

static GtkTreeViewColumn *text_column(const char *title, GtkCellRenderer *cell, const char *property, int col,
                                      int width) {
  GtkTreeViewColumn *c = gtk_tree_view_column_new_with_attributes(title, cell, property, col, nullptr);
  gtk_tree_view_column_set_sizing(c, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_fixed_width(c, width);
  gtk_tree_view_column_set_resizable(c, TRUE);
  return c;
}

static GtkCellRenderer *ellipsized(int weight = 400) {
  GtkCellRenderer *cell = gtk_cell_renderer_text_new();
  g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_END, "weight", weight, nullptr);
  return cell;
}

static void add_list_columns(PackageList *l) {
  GtkTreeView *tv = GTK_TREE_VIEW(l->view);
  l->tick = tick_column_add(tv, list_row_state, l);
  GtkTreeViewColumn *icon =
      gtk_tree_view_column_new_with_attributes("", gtk_cell_renderer_pixbuf_new(), "icon-name", COL_ICON, nullptr);
  gtk_tree_view_column_set_sizing(icon, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_fixed_width(icon, 28);
  gtk_tree_view_append_column(tv, icon);
  GtkTreeViewColumn *name = text_column(_("Package"), ellipsized(700), "text", COL_NAME, 190);
  GtkCellRenderer *version_renderer = ellipsized();
  GtkTreeViewColumn *version = text_column(_("Version"), version_renderer, "markup", COL_VERSION, 130);
  gtk_tree_view_column_set_cell_data_func(version, version_renderer, version_cell, l, nullptr);
  GtkTreeViewColumn *description = text_column(_("Description"), ellipsized(), "text", COL_DESCRIPTION, 120);
  gtk_tree_view_column_set_expand(description, TRUE);
  for (GtkTreeViewColumn *c : {name, version, description}) gtk_tree_view_append_column(tv, c);
  tick_column_set_data_funcs(l->tick, name);
  tick_column_set_data_funcs(l->tick, description);
}

static void on_list_activated(GtkTreeView *, GtkTreePath *path, GtkTreeViewColumn *, gpointer data) {
  auto *l = static_cast<PackageList *>(data);
  if (tick_column_on_row_activated(l->tick, path)) return;
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter(l->filter, &iter, path)) return;
  char *name;
  gtk_tree_model_get(l->filter, &iter, COL_NAME, &name, -1);
  if (name && l->open) l->open(name, l->open_data);
  g_free(name);
}

static void on_list_destroy(GtkWidget *, gpointer data) {
  auto *l = static_cast<PackageList *>(data);
  if (l->restore_idle) g_source_remove(l->restore_idle);
  g_object_unref(l->store);
  g_object_unref(l->filter);
  g_free(l->search);
  g_free(l->category);
  g_free(l->row_name);
  g_free(l);
}

static GtkListStore *list_store_new() {
  return gtk_list_store_new(COL_COUNT, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                            G_TYPE_BOOLEAN, G_TYPE_BOOLEAN, G_TYPE_INT, G_TYPE_STRING, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN);
}

// Takes the store; the filter over it becomes the list's.
static void set_store(PackageList *l, GtkListStore *store) {
  if (l->filter) g_object_unref(l->filter);
  if (l->store) g_object_unref(l->store);
  l->store = store;
  l->filter = gtk_tree_model_filter_new(GTK_TREE_MODEL(store), nullptr);
  gtk_tree_model_filter_set_visible_func(GTK_TREE_MODEL_FILTER(l->filter), package_list_visible, l, nullptr);
}

static PackageList *package_list_new(int32_t mode, OpenDetailsFunc open, gpointer data) {
  auto *l = g_new0(PackageList, 1);
  l->mode = mode;
  l->open = open;
  l->open_data = data;
  l->show_technical = TRUE;
  set_store(l, list_store_new());
  l->view = gtk_tree_view_new_with_model(l->filter);
  GtkTreeView *tv = GTK_TREE_VIEW(l->view);
  gtk_tree_view_set_headers_visible(tv, TRUE);
  gtk_tree_view_set_enable_search(tv, FALSE);
  gtk_style_context_add_class(gtk_widget_get_style_context(l->view), "pkg-list");
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(tv), GTK_SELECTION_SINGLE);
  gtk_tree_view_set_activate_on_single_click(tv, TRUE);
  add_list_columns(l);
  gtk_tree_view_set_fixed_height_mode(tv, TRUE);
  g_signal_connect(l->view, "row-activated", G_CALLBACK(on_list_activated), l);
  l->scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(l->scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(l->scroll), l->view);
  g_signal_connect(l->view, "destroy", G_CALLBACK(on_list_destroy), l);
  return l;
}

static void append_record(PackageList *l, GtkListStore *store, int32_t index) {
  const PackageRecord *r = &l->db->records.items[index];
  const UpdateEntry *u = pkgdb_update_for(l->db, r->name);
  gtk_list_store_insert_with_values(
      store, nullptr, -1, COL_ICON, row_icon(r, u), COL_NAME, r->name, COL_VERSION, version_markup(r, u).c_str(),
      COL_CATEGORY, category_canonical(r->category), COL_DESCRIPTION, r->description, COL_INSTALLED, r->installed != 0,
      COL_UPDATE, u != nullptr, COL_INDEX, index, COL_SEARCH, row_search_text(r).c_str(), COL_TECHNICAL,
      pkg_is_technical(r->name, r->category), COL_APPLICATION, pkgdb_app_of_package(l->db, r->name) != nullptr, -1);
}

static char *selected_name(PackageList *l) {
  GtkTreeModel *model;
  GtkTreeIter iter;
  char *name = nullptr;
  if (gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(l->view)), &model, &iter))
    gtk_tree_model_get(model, &iter, COL_NAME, &name, -1);
  return name;
}

static void put_cursor_on(PackageList *l, const char *name) {
  GtkTreeIter iter;
  for (bool ok = gtk_tree_model_get_iter_first(l->filter, &iter); ok; ok = gtk_tree_model_iter_next(l->filter, &iter)) {
    char *n;
    gtk_tree_model_get(l->filter, &iter, COL_NAME, &n, -1);
    bool found = g_strcmp0(n, name) == 0;
    g_free(n);
    if (!found) continue;
    GtkTreePath *path = gtk_tree_model_get_path(l->filter, &iter);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(l->view), path, nullptr, FALSE);
    gtk_tree_path_free(path);
    return;
  }
}

static GtkAdjustment *vadjustment(PackageList *l) {
  return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(l->scroll));
}

static gboolean on_restore_scroll(gpointer data) {
  auto *l = static_cast<PackageList *>(data);
  l->restore_idle = 0;
  gtk_adjustment_set_value(vadjustment(l), l->saved_scroll);
  return G_SOURCE_REMOVE;
}

static int32_t visible_rows(PackageList *l) { return gtk_tree_model_iter_n_children(l->filter, nullptr); }

void package_list_fill(PackageList *l, bool keep_cursor) {
  char *name = keep_cursor ? selected_name(l) : nullptr;
  if (!l->restore_idle) l->saved_scroll = gtk_adjustment_get_value(vadjustment(l));
  gtk_tree_view_set_model(GTK_TREE_VIEW(l->view), nullptr);
  // A new store, filled before a filter watches it: emptying the old one row
  // by row under its filter takes quadratic time.
  GtkListStore *store = list_store_new();
  for (int32_t i = 0; l->db && i < l->db->records.count; i++)
    if (l->mode != BROWSE_INSTALLED || l->db->records.items[i].installed) append_record(l, store, i);
  set_store(l, store);
  gtk_tree_view_set_model(GTK_TREE_VIEW(l->view), l->filter);
  if (name) put_cursor_on(l, name);
  g_free(name);
  if (keep_cursor) {
    if (visible_rows(l) > 0 && !l->restore_idle) l->restore_idle = g_idle_add(on_restore_scroll, l);
    return;
  }
  if (l->restore_idle) g_source_remove(l->restore_idle);
  l->restore_idle = 0;
  gtk_adjustment_set_value(vadjustment(l), 0);
}

static void package_list_refresh_marks(PackageList *l) {
  GtkTreeModel *m = GTK_TREE_MODEL(l->store);
  GtkTreeIter iter;
  for (bool ok = gtk_tree_model_get_iter_first(m, &iter); ok; ok = gtk_tree_model_iter_next(m, &iter)) {
    int index;
    gboolean had;
    gtk_tree_model_get(m, &iter, COL_INDEX, &index, COL_UPDATE, &had, -1);
    const PackageRecord *r = &l->db->records.items[index];
    const UpdateEntry *u = pkgdb_update_for(l->db, r->name);
    if (had == (u != nullptr) && !u) continue;
    gtk_list_store_set(l->store, &iter, COL_ICON, row_icon(r, u), COL_VERSION, version_markup(r, u).c_str(),
                       COL_UPDATE, u != nullptr, -1);
  }
}

static void package_list_refilter(PackageList *l) {
  gtk_tree_model_filter_refilter(GTK_TREE_MODEL_FILTER(l->filter));
  GtkTreeView *tv = GTK_TREE_VIEW(l->view);
  GtkTreePath *path = nullptr;
  gtk_tree_view_get_cursor(tv, &path, nullptr);
  if (!(gtk_widget_has_focus(l->view) && path) && visible_rows(l) > 0) {
    if (path) gtk_tree_path_free(path);
    path = gtk_tree_path_new_first();
  }
  if (path) gtk_tree_view_scroll_to_cell(tv, path, nullptr, FALSE, 0, 0);
  if (path) gtk_tree_path_free(path);
}

static void cursor_to_first(PackageList *l) {
  if (visible_rows(l) == 0) return;
  GtkTreePath *first = gtk_tree_path_new_first();
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(l->view), first, nullptr, FALSE);
  gtk_tree_path_free(first);
}

static void package_list_set_search(PackageList *l, const char *text) {
  char *pattern = text && *text ? g_utf8_strdown(text, -1) : nullptr;
  if (g_strcmp0(pattern, l->search) == 0) {
    g_free(pattern);
    return;
  }
  g_free(l->search);
  l->search = pattern;
  package_list_refilter(l);
  if (!gtk_widget_has_focus(l->view)) cursor_to_first(l);
  if (getenv("ZEM_GUI_DEBUG")) {
    fprintf(stderr, "search '%s' -> %d rows\n", l->search ? l->search : "", visible_rows(l));
    fflush(stderr);
  }
}

static bool set_flag(gboolean *flag, bool value) {
  if (*flag == value) return false;
  *flag = value;
  return true;
}

static void package_list_set_category(PackageList *l, const char *category) {
  if (g_strcmp0(l->category, category) == 0) return;
  g_free(l->category);
  l->category = g_strdup(category);
  package_list_refilter(l);
}

// --- the page --------------------------------------------------------------------

static void update_stack(BrowsePage *p) {
  bool empty = p->has_empty_text && visible_rows(p->list) == 0;
  gtk_stack_set_visible_child_name(GTK_STACK(p->stack), empty ? "empty" : "list");
}

static void filters_changed(BrowsePage *p) {
  update_stack(p);
  if (p->changed) p->changed(p->data);
}

static void on_category(GtkComboBox *combo, gpointer data) {
  auto *p = static_cast<BrowsePage *>(data);
  const char *id = gtk_combo_box_get_active_id(combo);
  if (p->rebuilding || !id) return;
  package_list_set_category(p->list, strcmp(id, "*") == 0 ? nullptr : id);
  filters_changed(p);
}

static void on_applications(GtkToggleButton *button, gpointer data) {
  auto *p = static_cast<BrowsePage *>(data);
  if (set_flag(&p->list->applications_only, gtk_toggle_button_get_active(button))) package_list_refilter(p->list);
  filters_changed(p);
}

static void rebuild_categories(BrowsePage *p) {
  char *active = g_strdup(gtk_combo_box_get_active_id(GTK_COMBO_BOX(p->combo)));
  auto pairs = category_pairs(p->db, p->technical_count);
  p->rebuilding = TRUE;
  GtkComboBoxText *combo = GTK_COMBO_BOX_TEXT(p->combo);
  gtk_combo_box_text_remove_all(combo);
  gtk_combo_box_text_append(combo, "*", _("All categories"));
  for (const auto &[id, label] : pairs) gtk_combo_box_text_append(combo, id.c_str(), label.c_str());
  if (!active || !gtk_combo_box_set_active_id(GTK_COMBO_BOX(p->combo), active)) {
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(p->combo), "*");
    package_list_set_category(p->list, nullptr);
  }
  p->rebuilding = FALSE;
  g_free(active);
}

static void on_technical(GObject *sw, GParamSpec *, gpointer data) {
  auto *p = static_cast<BrowsePage *>(data);
  bool on = gtk_switch_get_active(GTK_SWITCH(sw));
  p->technical_count = on;
  if (set_flag(&p->list->show_technical, on)) package_list_refilter(p->list);
  if (p->combo && p->db) rebuild_categories(p);
  filters_changed(p);
}

static void add_combo(BrowsePage *p) {
  p->combo = gtk_combo_box_text_new();
  gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(p->combo), "*", _("All categories"));
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(p->combo), "*");
  g_signal_connect(p->combo, "changed", G_CALLBACK(on_category), p);
  gtk_box_pack_start(GTK_BOX(p->toolbar), p->combo, FALSE, FALSE, 0);
}

static void add_toggle(BrowsePage *p) {
  p->toggle_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(p->toggle_box), "linked");
  p->apps_button = gtk_radio_button_new_with_label(nullptr, _("Applications"));
  p->all_button = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(p->apps_button), _("All packages"));
  for (GtkWidget *b : {p->apps_button, p->all_button}) {
    gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(b), FALSE);
    gtk_box_pack_start(GTK_BOX(p->toggle_box), b, FALSE, FALSE, 0);
  }
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(p->all_button), TRUE);
  g_signal_connect(p->apps_button, "toggled", G_CALLBACK(on_applications), p);
  gtk_widget_show_all(p->toggle_box);
  gtk_widget_hide(p->toggle_box);
  gtk_widget_set_no_show_all(p->toggle_box, TRUE);
  gtk_box_pack_start(GTK_BOX(p->toolbar), p->toggle_box, FALSE, FALSE, 0);
}

static void add_switch(BrowsePage *p) {
  p->list->show_technical = FALSE;
  p->technical_count = FALSE;
  p->tech_switch = gtk_switch_new();
  gtk_widget_set_valign(p->tech_switch, GTK_ALIGN_CENTER);
  g_signal_connect(p->tech_switch, "notify::active", G_CALLBACK(on_technical), p);
  gtk_box_pack_end(GTK_BOX(p->toolbar), p->tech_switch, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(p->toolbar), gtk_label_new(_("Show technical packages")), FALSE, FALSE, 0);
}

static void on_page_destroy(GtkWidget *, gpointer data) { g_free(data); }

ListPageFrame list_page_frame(GtkWidget *list) {
  ListPageFrame f;
  f.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  f.toolbar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_style_context_add_class(gtk_widget_get_style_context(f.toolbar), "zem-toolbar");
  f.stack = gtk_stack_new();
  gtk_stack_add_named(GTK_STACK(f.stack), list, "list");
  f.empty_label = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(f.empty_label), TRUE);
  gtk_label_set_justify(GTK_LABEL(f.empty_label), GTK_JUSTIFY_CENTER);
  gtk_style_context_add_class(gtk_widget_get_style_context(f.empty_label), "dim");
  gtk_stack_add_named(GTK_STACK(f.stack), f.empty_label, "empty");
  gtk_box_pack_start(GTK_BOX(f.box), f.toolbar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(f.box), f.stack, TRUE, TRUE, 0);
  return f;
}

BrowsePage *browse_page_new(int32_t mode, int32_t options, OpenDetailsFunc open, PageChangedFunc changed,
                            gpointer data) {
  auto *p = g_new0(BrowsePage, 1);
  p->options = options;
  p->changed = changed;
  p->data = data;
  p->technical_count = TRUE;
  p->list = package_list_new(mode, open, data);
  ListPageFrame frame = list_page_frame(p->list->scroll);
  p->box = frame.box;
  p->toolbar = frame.toolbar;
  p->stack = frame.stack;
  p->empty_label = frame.empty_label;
  if (options == 0 || options == 4) gtk_widget_set_no_show_all(p->toolbar, TRUE);
  if (options & 1) add_combo(p);
  if (options & 4) add_toggle(p);
  if (options & 2) add_switch(p);
  g_signal_connect(p->box, "destroy", G_CALLBACK(on_page_destroy), p);
  return p;
}

GtkWidget *browse_page_widget(BrowsePage *p) { return p->box; }

void browse_page_attach_cart(BrowsePage *p, Cart *cart, int32_t mark, TickMarkFunc mark_cb, gpointer data) {
  p->list->kind = mark;
  tick_column_attach_cart(p->list->tick, cart, mark, mark_cb, data);
}

static void show_toggle_if_apps(BrowsePage *p) {
  bool apps = pkgdb_app_count(p->db) > 0;
  if (!apps) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(p->all_button), TRUE);
  gtk_widget_set_visible(p->toggle_box, apps);
  if (!(p->options & 3)) gtk_widget_set_visible(p->toolbar, apps);
}

void browse_page_set_db(BrowsePage *p, const PackageDb *db) {
  p->db = db;
  p->list->db = db;
  package_list_fill(p->list, true);
  if (p->combo) rebuild_categories(p);
  if (p->toggle_box) show_toggle_if_apps(p);
  update_stack(p);
}

void browse_page_refresh_marks(BrowsePage *p) {
  if (p->db) package_list_refresh_marks(p->list);
}

void browse_page_set_search(BrowsePage *p, const char *search) {
  package_list_set_search(p->list, search);
  update_stack(p);
}

void browse_page_set_empty_text(BrowsePage *p, const char *text) {
  p->has_empty_text = text != nullptr;
  if (text) gtk_label_set_text(GTK_LABEL(p->empty_label), text);
  update_stack(p);
}

int32_t browse_page_row_count(BrowsePage *p) { return visible_rows(p->list); }
void browse_page_select_first(BrowsePage *p) { cursor_to_first(p->list); }

gboolean browse_page_focus(BrowsePage *p) {
  tick_column_focus(p->list->tick);
  return TRUE;
}

void browse_page_refresh_ticks(BrowsePage *p) { tick_column_refresh(p->list->tick); }
