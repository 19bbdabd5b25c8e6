#include "review-dialog.h"

#include <glib/gi18n-lib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static ReviewDialog *current_dialog;

ReviewDialog *review_dialog_current() { return current_dialog; }

static std::string take(char *s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

// --- rows ------------------------------------------------------------------------

struct RowView {
  int kind;
  std::string name;
  bool ticked, tickable, noop, answered;
  int64_t size;
};

static RowView row_at(ReviewDialog *d, GtkTreeIter *iter) {
  RowView r{};
  char *name;
  gboolean ticked, tickable, noop, answered;
  gint64 size;
  gtk_tree_model_get(GTK_TREE_MODEL(d->store), iter, RCOL_KIND, &r.kind, RCOL_NAME, &name, RCOL_TICKED, &ticked,
                     RCOL_TICKABLE, &tickable, RCOL_NOOP, &noop, RCOL_ANSWERED, &answered, RCOL_SIZE, &size, -1);
  r.name = take(name);
  r.ticked = ticked;
  r.tickable = tickable;
  r.noop = noop;
  r.answered = answered;
  r.size = size;
  return r;
}

template <typename F>
static void each_row(ReviewDialog *d, F f) {
  GtkTreeIter iter;
  GtkTreeModel *m = GTK_TREE_MODEL(d->store);
  for (bool ok = gtk_tree_model_get_iter_first(m, &iter); ok; ok = gtk_tree_model_iter_next(m, &iter)) f(&iter);
}

static void add_header(ReviewDialog *d, int kind) {
  GtkTreeIter iter;
  gtk_list_store_insert_with_values(d->store, &iter, -1, RCOL_KIND, 0, RCOL_NAME, "", RCOL_SIZE, gint64(-1),
                                    RCOL_ATTRS, d->bold, RCOL_ANSWERED, TRUE, -1);
  GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(d->store), &iter);
  d->headers[kind] = gtk_tree_row_reference_new(GTK_TREE_MODEL(d->store), path);
  gtk_tree_path_free(path);
}

static void add_package_row(ReviewDialog *d, int kind, const char *name) {
  std::string detail, size_text;
  int64_t size = -1;
  bool answered = false;
  const UpdateEntry *u = kind == 3 ? pkgdb_update_for(d->db, name) : nullptr;
  if (u) {
    detail = u->kind == UPDATE_NEW_BUILD ? take(g_strdup_printf(_("%s (rebuild)"), u->installed_version))
                                         : take(g_strdup_printf(_("%s → %s"), u->installed_version,
                                                                u->available_version));
    size_text = u->size2;
    size = *u->size2 ? size_text_parse(u->size2) : -1;
  }
  if (kind == 3) answered = true;
  gtk_list_store_insert_with_values(d->store, nullptr, -1, RCOL_KIND, kind, RCOL_NAME, name, RCOL_DETAIL,
                                    detail.c_str(), RCOL_SIZE_TEXT, size_text.c_str(), RCOL_SIZE, gint64(size),
                                    RCOL_TICKED, TRUE, RCOL_TICKABLE, TRUE, RCOL_ANSWERED, answered, -1);
}

static void add_groups(ReviewDialog *d) {
  for (int kind : {2, 3, 1}) {
    std::vector<std::string> names = cart_name_list(d->cart, kind);
    if (names.empty()) continue;
    add_header(d, kind);
    for (const std::string &n : names) add_package_row(d, kind, n.c_str());
  }
}

// --- measuring -------------------------------------------------------------------

static int text_width(GtkWidget *widget, const char *text, bool bold) {
  PangoLayout *layout = gtk_widget_create_pango_layout(widget, text);
  if (bold) {
    PangoAttrList *attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  int width = 0;
  pango_layout_get_pixel_size(layout, &width, nullptr);
  g_object_unref(layout);
  return width;
}

static void fit_name_column(ReviewDialog *d) {
  int widest = 0;
  each_row(d, [&](GtkTreeIter *iter) {
    RowView r = row_at(d, iter);
    widest = std::max(widest, text_width(d->view, r.name.c_str(), r.kind == 0));
  });
  gtk_tree_view_column_set_fixed_width(d->name_column, std::clamp(widest + 16, 100, 260));
}

void review_dialog_fit_details(ReviewDialog *d) {
  int width = gtk_tree_view_column_get_width(d->detail_column);
  int room = width < 240 ? 228 : width - 12;
  each_row(d, [&](GtkTreeIter *iter) {
    char *names, *compact;
    gtk_tree_model_get(GTK_TREE_MODEL(d->store), iter, RCOL_NAMES_DETAIL, &names, RCOL_COMPACT_DETAIL, &compact, -1);
    if (compact && *compact) {
      bool fits = names && *names && text_width(d->view, names, false) <= room;
      gtk_list_store_set(d->store, iter, RCOL_DETAIL, fits ? names : compact, -1);
    }
    g_free(names);
    g_free(compact);
  });
}

// --- the summary -------------------------------------------------------------------

struct KindSum {
  int ticked = 0;
  int64_t sum = 0;  // -1 unknown
  bool unticked = false;
  bool unanswered_ticked = false;
};

static void add_row_to(KindSum &k, const RowView &r) {
  if (!r.ticked) {
    if (!r.noop) k.unticked = true;
    return;
  }
  k.ticked++;
  k.sum = k.sum < 0 || r.size < 0 ? -1 : k.sum + r.size;
  if (!r.answered) k.unanswered_ticked = true;
}

// The size shown for a side: the dry run's total while nothing was unticked.
static int64_t side_size(const KindSum &k, int64_t total, bool *up_to) {
  *up_to = false;
  if (k.ticked == 0) return 0;
  if (!k.unticked) return total;
  *up_to = k.ticked > 1;
  return k.sum;
}

static void set_header(ReviewDialog *d, int kind, int count) {
  if (!d->headers[kind]) return;
  GtkTreePath *path = gtk_tree_row_reference_get_path(d->headers[kind]);
  GtkTreeIter iter;
  static const char *const formats[] = {nullptr, N_("Install (%d)"), N_("Remove (%d)"), N_("Upgrade (%d)")};
  if (path && gtk_tree_model_get_iter(GTK_TREE_MODEL(d->store), &iter, path))
    gtk_list_store_set(d->store, &iter, RCOL_NAME, take(g_strdup_printf(_(formats[kind]), count)).c_str(), -1);
  if (path) gtk_tree_path_free(path);
}

static std::string sizes_text(const KindSum sums[4], ReviewDialog *d) {
  bool install_up_to = false, freed_up_to = false;
  int64_t install = side_size(sums[1], d->download_total, &install_up_to);
  int64_t freed = side_size(sums[2], d->freed_total, &freed_up_to);
  int64_t upgrade = sums[3].sum;
  std::string text;
  if ((sums[1].ticked || sums[3].ticked) && install >= 0 && upgrade >= 0) {
    std::string size = format_size_short(install + upgrade);
    text = take(g_strdup_printf(install_up_to ? _("Download: up to %s") : _("Download: %s"), size.c_str()));
  }
  if (sums[2].ticked && freed >= 0) {
    if (!text.empty()) text += " · ";
    std::string size = format_size_short(freed);
    text += take(g_strdup_printf(freed_up_to ? _("Freed: up to %s") : _("Freed: %s"), size.c_str()));
  }
  return text;
}

static void show_label(GtkWidget *label, const std::string &text, bool shown) {
  gtk_label_set_text(GTK_LABEL(label), text.c_str());
  gtk_widget_set_visible(label, shown && !text.empty());
}

static void update_apply_button(ReviewDialog *d, bool any_ticked, bool removal_ticked) {
  gtk_widget_set_sensitive(d->apply, any_ticked);
  GtkStyleContext *style = gtk_widget_get_style_context(d->apply);
  gtk_style_context_remove_class(style, removal_ticked ? "suggested-action" : "destructive-action");
  gtk_style_context_add_class(style, removal_ticked ? "destructive-action" : "suggested-action");
  gtk_dialog_set_default_response(GTK_DIALOG(d->dialog), removal_ticked ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
}

void review_dialog_update_summary(ReviewDialog *d) {
  KindSum sums[4];
  each_row(d, [&](GtkTreeIter *iter) {
    RowView r = row_at(d, iter);
    if (r.kind >= 1 && r.kind <= 3) add_row_to(sums[r.kind], r);
  });
  for (int kind = 1; kind <= 3; kind++) set_header(d, kind, sums[kind].ticked);
  std::string sizes = sizes_text(sums, d);
  show_label(d->sizes, sizes, true);
  bool out = d->pending != nullptr;
  bool failed = (sums[1].ticked && !d->install_ok) || (sums[2].ticked && !d->removal_ok);
  show_label(d->status, out ? _("Checking dependencies…") : _("The dependencies could not be checked."),
             out || failed);
  gtk_widget_set_visible(d->spinner, out);
  const char *note = sums[2].ticked == 1 ? _("Packages that depend on it will be removed as well.")
                                         : _("Packages that depend on them will be removed as well.");
  show_label(d->note, note, sums[2].ticked > 0 && (out || sums[2].unanswered_ticked));
  update_apply_button(d, sums[1].ticked + sums[2].ticked + sums[3].ticked > 0, sums[2].ticked > 0);
}

// --- the answer -----------------------------------------------------------------------

static const ReviewEntry *entry_for(const std::vector<ReviewEntry> &entries, const std::string &name) {
  for (const ReviewEntry &e : entries)
    if (name == e.name) return &e;
  return nullptr;
}

// The change cannot happen: unticked for good, and out of the cart.
static void drop_row(ReviewDialog *d, GtkTreeIter *iter, const std::string &name) {
  gtk_list_store_set(d->store, iter, RCOL_TICKED, FALSE, RCOL_TICKABLE, FALSE, RCOL_ANSWERED, TRUE, -1);
  cart_set_mark(d->cart, name.c_str(), 0);
}

static void show_noop(ReviewDialog *d, GtkTreeIter *iter, int kind, const std::string &name) {
  const char *text = kind == 1 ? _("already installed") : _("not installed");
  gtk_list_store_set(d->store, iter, RCOL_DETAIL, text, RCOL_NOOP, TRUE, RCOL_SIZE, gint64(0), RCOL_ATTRS, d->dim,
                     RCOL_DETAIL_ATTRS, d->dim, -1);
  drop_row(d, iter, name);
}

static void show_essential(ReviewDialog *d, GtkTreeIter *iter, const ReviewEntry &e) {
  std::string joined = names_join(e.essential, ", ", 4);
  std::string text = take(g_strdup_printf(_("cannot be removed: needed by the system (%s)"), joined.c_str()));
  gtk_list_store_set(d->store, iter, RCOL_DETAIL, text.c_str(), RCOL_NAMES_DETAIL, text.c_str(), RCOL_COMPACT_DETAIL,
                     _("cannot be removed (essential)"), RCOL_TOOLTIP, take(g_markup_escape_text(text.c_str(), -1)).c_str(),
                     RCOL_DETAIL_ATTRS, d->error, -1);
  drop_row(d, iter, e.name);
}

static void show_others(ReviewDialog *d, GtkTreeIter *iter, int kind, const ReviewEntry &e) {
  int n = static_cast<int>(e.others.size());
  bool removal = kind == 2;
  std::string names, compact, tooltip, size_text;
  if (n >= 1 && n <= 4)
    names = take(g_strdup_printf(removal ? _("also removes: %s") : _("+ %s"), names_join(e.others, " ", 4).c_str()));
  if (n >= 1) {
    compact = take(g_strdup_printf(removal ? ngettext("also removes %d package", "also removes %d packages", n)
                                           : ngettext("+ %d package", "+ %d packages", n),
                                   n));
    std::string list;
    for (int i = 0; i < n && i < 120; i++) list += (i ? ", " : "") + e.others[i];
    tooltip = take(g_markup_printf_escaped("<b>%s</b>\n%s", removal ? _("Also removes:") : _("Also installs:"),
                                           list.c_str()));
  }
  if (e.size >= 0)
    size_text = removal ? take(g_strdup_printf(_("frees %s"), format_size_short(e.size).c_str()))
                        : format_size_short(e.size);
  gtk_list_store_set(d->store, iter, RCOL_DETAIL, compact.c_str(), RCOL_NAMES_DETAIL, names.c_str(),
                     RCOL_COMPACT_DETAIL, compact.c_str(), RCOL_TOOLTIP, tooltip.empty() ? nullptr : tooltip.c_str(),
                     RCOL_SIZE_TEXT, size_text.c_str(), RCOL_SIZE, gint64(e.size), RCOL_ANSWERED, TRUE, -1);
}

static void apply_row(ReviewDialog *d, GtkTreeIter *iter, const ReviewResult *r) {
  RowView row = row_at(d, iter);
  if (row.kind != 1 && row.kind != 2) return;
  const ReviewEntry *e = entry_for(row.kind == 1 ? r->installs : r->removals, row.name);
  if (!e || !e->answered) return;
  if (e->noop)
    show_noop(d, iter, row.kind, row.name);
  else if (row.kind == 2 && !e->essential.empty())
    show_essential(d, iter, *e);
  else
    show_others(d, iter, row.kind, *e);
}

void review_dialog_apply_answer(ReviewResult *result, gpointer data) {
  auto *holder = static_cast<ReviewHolder *>(data);
  ReviewDialog *d = holder->dialog;
  g_free(holder);
  if (!d) {
    delete result;
    return;
  }
  d->pending = nullptr;
  if (getenv("ZEM_GUI_DEBUG")) {
    fprintf(stderr, "review: dry-run answered in %.2fs\n", (g_get_monotonic_time() - d->start_time) / 1e6);
    fflush(stderr);
  }
  d->install_ok = result->install_ok;
  d->removal_ok = result->removal_ok;
  d->download_total = result->download_total;
  d->freed_total = result->freed_total;
  each_row(d, [&](GtkTreeIter *iter) { apply_row(d, iter, result); });
  delete result;
  review_dialog_fit_details(d);
  review_dialog_update_summary(d);
}

// --- ticking and keys ---------------------------------------------------------------------

void review_dialog_toggle_row(ReviewDialog *d, GtkTreeIter *iter) {
  RowView r = row_at(d, iter);
  if (r.kind == 0 || !r.tickable) return;
  gtk_list_store_set(d->store, iter, RCOL_TICKED, !r.ticked, -1);
  cart_set_mark(d->cart, r.name.c_str(), r.ticked ? 0 : r.kind);  // row kinds are the marks
  review_dialog_update_summary(d);
}

static void on_toggled(GtkCellRendererToggle *, char *path, gpointer data) {
  auto *d = static_cast<ReviewDialog *>(data);
  GtkTreeIter iter;
  if (gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(d->store), &iter, path)) review_dialog_toggle_row(d, &iter);
}

static bool cursor_iter(ReviewDialog *d, GtkTreeIter *iter) {
  GtkTreePath *path = nullptr;
  gtk_tree_view_get_cursor(GTK_TREE_VIEW(d->view), &path, nullptr);
  bool ok = path && gtk_tree_model_get_iter(GTK_TREE_MODEL(d->store), iter, path);
  if (path) gtk_tree_path_free(path);
  return ok;
}

// The next package row up or down from the cursor, jumping over headers.
static void move_cursor(ReviewDialog *d, GtkTreeIter *from, bool down) {
  GtkTreeModel *m = GTK_TREE_MODEL(d->store);
  GtkTreeIter iter = *from;
  while (down ? gtk_tree_model_iter_next(m, &iter) : gtk_tree_model_iter_previous(m, &iter)) {
    if (row_at(d, &iter).kind == 0) continue;
    GtkTreePath *path = gtk_tree_model_get_path(m, &iter);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(d->view), path, nullptr, FALSE);
    gtk_tree_path_free(path);
    return;
  }
}

static gboolean on_key(GtkWidget *, GdkEventKey *ev, gpointer data) {
  auto *d = static_cast<ReviewDialog *>(data);
  if (ev->state & gtk_accelerator_get_default_mod_mask()) return FALSE;
  GtkTreeIter iter;
  bool has_cursor = cursor_iter(d, &iter);
  switch (ev->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      gtk_window_activate_default(GTK_WINDOW(d->dialog));
      return TRUE;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      if (has_cursor) review_dialog_toggle_row(d, &iter);
      return TRUE;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      if (!has_cursor) return FALSE;
      move_cursor(d, &iter, ev->keyval == GDK_KEY_Down || ev->keyval == GDK_KEY_KP_Down);
      return TRUE;
    default:
      return FALSE;
  }
}

// --- building -----------------------------------------------------------------------------

static PangoAttrList *colour_attrs(GtkWidget *widget) {
  GdkRGBA c;
  if (!gtk_style_context_lookup_color(gtk_widget_get_style_context(widget), "error_color", &c))
    gdk_rgba_parse(&c, "#d9534f");
  PangoAttrList *attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_foreground_new(guint16(c.red * 65535), guint16(c.green * 65535),
                                                          guint16(c.blue * 65535)));
  return attrs;
}

static GtkTreeViewColumn *text_column(ReviewDialog *d, int text_col, int attrs_col, int width) {
  GtkCellRenderer *cell = gtk_cell_renderer_text_new();
  g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  GtkTreeViewColumn *c =
      gtk_tree_view_column_new_with_attributes("", cell, "text", text_col, "attributes", attrs_col, nullptr);
  gtk_tree_view_column_set_sizing(c, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_fixed_width(c, width);
  gtk_tree_view_append_column(GTK_TREE_VIEW(d->view), c);
  return c;
}

static void on_detail_width(GObject *, GParamSpec *, gpointer data) {
  review_dialog_fit_details(static_cast<ReviewDialog *>(data));
}

static void add_columns(ReviewDialog *d) {
  GtkCellRenderer *toggle = gtk_cell_renderer_toggle_new();
  g_signal_connect(toggle, "toggled", G_CALLBACK(on_toggled), d);
  GtkTreeViewColumn *tick = gtk_tree_view_column_new_with_attributes("", toggle, "active", RCOL_TICKED,
                                                                     "activatable", RCOL_TICKABLE, nullptr);
  gtk_tree_view_column_set_cell_data_func(
      tick, toggle,
      [](GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *m, GtkTreeIter *it, gpointer) {
        int kind;
        gtk_tree_model_get(m, it, RCOL_KIND, &kind, -1);
        g_object_set(cell, "visible", kind != 0, nullptr);
      },
      nullptr, nullptr);
  gtk_tree_view_column_set_sizing(tick, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_fixed_width(tick, 32);
  gtk_tree_view_append_column(GTK_TREE_VIEW(d->view), tick);
  d->name_column = text_column(d, RCOL_NAME, RCOL_ATTRS, 100);
  d->detail_column = text_column(d, RCOL_DETAIL, RCOL_DETAIL_ATTRS, 240);
  gtk_tree_view_column_set_expand(d->detail_column, TRUE);
  g_signal_connect(d->detail_column, "notify::width", G_CALLBACK(on_detail_width), d);
  d->size_column = text_column(d, RCOL_SIZE_TEXT, RCOL_ATTRS, 132);
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(d->size_column));
  g_object_set(cells->data, "xalign", 1.0, "xpad", 12, nullptr);
  g_list_free(cells);
}

static GtkWidget *left_label(const char *style) {
  GtkWidget *l = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
  if (style) gtk_style_context_add_class(gtk_widget_get_style_context(l), style);
  gtk_widget_set_no_show_all(l, TRUE);
  return l;
}

static void build_content(ReviewDialog *d) {
  GtkWidget *area = gtk_dialog_get_content_area(GTK_DIALOG(d->dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 6);
  d->view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(d->store));
  GtkTreeView *tv = GTK_TREE_VIEW(d->view);
  gtk_tree_view_set_headers_visible(tv, FALSE);
  gtk_tree_view_set_tooltip_column(tv, RCOL_TOOLTIP);
  gtk_tree_view_set_enable_search(tv, FALSE);
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(tv), GTK_SELECTION_NONE);
  g_signal_connect(d->view, "key-press-event", G_CALLBACK(on_key), d);
  add_columns(d);
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
  gtk_widget_set_vexpand(scroll, TRUE);
  gtk_container_add(GTK_CONTAINER(scroll), d->view);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  d->spinner = gtk_spinner_new();
  gtk_spinner_start(GTK_SPINNER(d->spinner));
  gtk_widget_set_no_show_all(d->spinner, TRUE);
  d->status = left_label("dim");
  gtk_box_pack_start(GTK_BOX(row), d->spinner, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), d->status, TRUE, TRUE, 0);
  d->note = left_label(nullptr);
  d->sizes = left_label(nullptr);
  for (GtkWidget *w : {scroll, row, d->note, d->sizes}) gtk_box_pack_start(GTK_BOX(area), w, w == scroll, TRUE, 0);
}

static ReviewDialog *review_dialog_new(GtkWindow *parent, Cart *cart, const PackageDb *db) {
  auto *d = g_new0(ReviewDialog, 1);
  d->cart = cart;
  d->db = db;
  d->install_ok = d->removal_ok = TRUE;
  d->download_total = d->freed_total = -1;
  d->dialog = gtk_dialog_new_with_buttons(
      _("Apply these changes?"), parent,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT | GTK_DIALOG_USE_HEADER_BAR),
      _("_Cancel"), GTK_RESPONSE_CANCEL, nullptr);
  d->apply = gtk_dialog_add_button(GTK_DIALOG(d->dialog), _("_Apply"), GTK_RESPONSE_OK);
  gtk_window_set_position(GTK_WINDOW(d->dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_default_size(GTK_WINDOW(d->dialog), 640, 440);
  d->store = gtk_list_store_new(RCOL_COUNT, G_TYPE_INT, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT64, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN,
                                G_TYPE_BOOLEAN, G_TYPE_BOOLEAN, PANGO_TYPE_ATTR_LIST, PANGO_TYPE_ATTR_LIST);
  d->bold = pango_attr_list_new();
  pango_attr_list_insert(d->bold, pango_attr_weight_new(PangoWeight(700)));
  d->dim = pango_attr_list_new();
  pango_attr_list_insert(d->dim, pango_attr_foreground_alpha_new(42597));
  build_content(d);
  d->error = colour_attrs(d->view);
  return d;
}

static void review_dialog_free(ReviewDialog *d) {
  for (GtkTreeRowReference *r : d->headers)
    if (r) gtk_tree_row_reference_free(r);
  g_object_unref(d->store);
  for (PangoAttrList *a : {d->bold, d->dim, d->error}) pango_attr_list_unref(a);
  g_free(d);
}

static void start_query(ReviewDialog *d) {
  std::vector<std::string> installs = cart_name_list(d->cart, 1), removals = cart_name_list(d->cart, 2);
  if (installs.empty() && removals.empty()) return;
  d->start_time = g_get_monotonic_time();
  d->pending = g_new0(ReviewHolder, 1);
  d->pending->dialog = d;
  review_query_async(installs, removals, review_dialog_apply_answer, d->pending);
}

gboolean review_dialog_run(GtkWindow *parent, Cart *cart, const PackageDb *db) {
  ReviewDialog *d = review_dialog_new(parent, cart, db);
  add_groups(d);
  fit_name_column(d);
  GtkTreePath *second = gtk_tree_path_new_from_indices(1, -1);
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(d->view), second, nullptr, FALSE);
  gtk_tree_path_free(second);
  start_query(d);
  review_dialog_update_summary(d);
  gtk_widget_show_all(d->dialog);
  gtk_widget_grab_focus(d->view);
  current_dialog = d;
  int response = gtk_dialog_run(GTK_DIALOG(d->dialog));
  current_dialog = nullptr;
  if (d->pending) d->pending->dialog = nullptr;  // a late answer is only freed
  gtk_widget_destroy(d->dialog);
  review_dialog_free(d);
  return response == GTK_RESPONSE_OK;
}
