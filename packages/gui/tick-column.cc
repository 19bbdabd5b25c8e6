// The tick column: marks shown, toggled by click and Space, rows tinted.
#include "tick-column.h"

#include <glib/gi18n-lib.h>

#include <string>

struct KindRow {
  const char *sign, *style_colour, *fallback, *icon, *tooltip;
};
static const KindRow kinds[] = {
    {"", nullptr, nullptr, nullptr, nullptr},
    {"+", "success_color", "#3a9d5d", "list-add-symbolic", N_("Tick to install")},
    {"\u2212", "error_color", "#d9534f", "list-remove-symbolic", N_("Tick to remove")},
    {"\u2191", "zem_orange", "#ff8c1c", "software-update-available-symbolic", N_("Tick to upgrade")},
};

static const KindRow &kind_row(int32_t mark) { return kinds[mark >= 1 && mark <= 3 ? mark : 0]; }

const char *tick_sign(int32_t mark) { return kind_row(mark).sign; }

static void look_up_colours(TickColumn *t) {
  GtkStyleContext *style = gtk_widget_get_style_context(GTK_WIDGET(t->view));
  for (int k = 1; k <= 3; k++)
    if (!gtk_style_context_lookup_color(style, kinds[k].style_colour, &t->colours[k - 1]))
      gdk_rgba_parse(&t->colours[k - 1], kinds[k].fallback);
  t->colours_known = TRUE;
}

struct RowState {
  bool package;
  const char *name;
  bool markable;
  int32_t mark;
  bool selected;
};

static RowState row_state(TickColumn *t, GtkTreeModel *model, GtkTreeIter *iter) {
  RowState s{false, nullptr, false, 0, false};
  if (!t->cart) return s;
  gboolean markable = FALSE;
  s.package = t->row_state(model, iter, &s.name, &markable, t->row_data);
  if (!s.package) return s;
  s.markable = markable;
  s.mark = cart_get_mark(t->cart, s.name);
  if (s.mark) s.selected = gtk_tree_selection_iter_is_selected(gtk_tree_view_get_selection(t->view), iter);
  return s;
}

static void set_background(TickColumn *t, GtkCellRenderer *cell, const RowState &s) {
  if (!s.mark || s.selected) {
    g_object_set(cell, "cell-background-rgba", nullptr, nullptr);
    return;
  }
  if (!t->colours_known) look_up_colours(t);
  GdkRGBA tint = t->colours[s.mark - 1];
  tint.alpha = 0.15;
  g_object_set(cell, "cell-background-rgba", &tint, nullptr);
}

void tick_column_apply_background(TickColumn *t, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter) {
  set_background(t, cell, row_state(t, model, iter));
}

static void tick_cell_data(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter,
                           gpointer data) {
  auto *t = static_cast<TickColumn *>(data);
  RowState s = row_state(t, model, iter);
  if (cell == t->toggle) {
    g_object_set(cell, "visible", s.package && (s.mark || s.markable), "active", s.mark != 0, nullptr);
  } else {
    g_object_set(cell, "text", tick_sign(s.mark), nullptr);
    if (!s.mark || s.selected) {
      g_object_set(cell, "foreground-set", FALSE, nullptr);
    } else {
      if (!t->colours_known) look_up_colours(t);
      g_object_set(cell, "foreground-rgba", &t->colours[s.mark - 1], nullptr);
    }
  }
  set_background(t, cell, s);
}

static void background_data(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter,
                            gpointer data) {
  tick_column_apply_background(static_cast<TickColumn *>(data), cell, model, iter);
}

static void toggle_row(TickColumn *t, GtkTreePath *path) {
  GtkTreeModel *model = gtk_tree_view_get_model(t->view);
  GtkTreeIter iter;
  if (!t->cart || !t->mark_cb || !model || !path || !gtk_tree_model_get_iter(model, &iter, path)) return;
  RowState s = row_state(t, model, &iter);
  if (!s.package) return;
  std::string name = s.name;
  if (s.mark)
    t->mark_cb(name.c_str(), 0, t->mark_data);
  else if (s.markable)
    t->mark_cb(name.c_str(), t->kind, t->mark_data);
}

gboolean tick_column_on_row_activated(TickColumn *t, GtkTreePath *path) {
  if (!t->cart) return FALSE;
  GdkEvent *ev = gtk_get_current_event();
  if (!ev) return FALSE;
  bool hit = false;
  if ((ev->type == GDK_BUTTON_PRESS || ev->type == GDK_BUTTON_RELEASE) &&
      ev->button.window == gtk_tree_view_get_bin_window(t->view)) {
    GtkTreeViewColumn *column = nullptr;
    hit = gtk_tree_view_get_path_at_pos(t->view, static_cast<int>(ev->button.x), static_cast<int>(ev->button.y),
                                        nullptr, &column, nullptr, nullptr) &&
          column == t->column;
  }
  gdk_event_free(ev);
  if (hit) toggle_row(t, path);
  return hit;
}

static bool is_space(guint key) { return key == GDK_KEY_space || key == GDK_KEY_KP_Space; }
static bool is_return(guint key) {
  return key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter;
}

static void on_space(TickColumn *t) {
  GtkTreePath *path = nullptr;
  gtk_tree_view_get_cursor(t->view, &path, nullptr);
  if (!path || !t->cart) {
    if (path) gtk_tree_path_free(path);
    return;
  }
  toggle_row(t, path);
  GtkTreeModel *model = gtk_tree_view_get_model(t->view);
  GtkTreeIter iter;
  gtk_tree_path_next(path);
  if (model && gtk_tree_model_get_iter(model, &iter, path)) gtk_tree_view_set_cursor(t->view, path, nullptr, FALSE);
  gtk_tree_path_free(path);
}

static gboolean on_key(GtkWidget *, GdkEventKey *ev, gpointer data) {
  auto *t = static_cast<TickColumn *>(data);
  if (ev->state & gtk_accelerator_get_default_mod_mask()) return FALSE;
  if (is_space(ev->keyval)) {
    on_space(t);
    return TRUE;
  }
  if (!is_return(ev->keyval)) return FALSE;
  GtkTreePath *path = nullptr;
  gtk_tree_view_get_cursor(t->view, &path, nullptr);
  if (!path) return FALSE;
  gtk_tree_view_row_activated(t->view, path, gtk_tree_view_get_column(t->view, 1));
  gtk_tree_path_free(path);
  return TRUE;
}

static void on_style_updated(GtkWidget *, gpointer data) { static_cast<TickColumn *>(data)->colours_known = FALSE; }

static void on_view_destroy(GtkWidget *, gpointer data) {
  auto *t = static_cast<TickColumn *>(data);
  if (t->focus_idle) g_source_remove(t->focus_idle);
  g_free(t);
}

TickColumn *tick_column_add(GtkTreeView *view, TickRowStateFunc row_state, gpointer data) {
  auto *t = g_new0(TickColumn, 1);
  t->view = view;
  t->row_state = row_state;
  t->row_data = data;
  t->column = gtk_tree_view_column_new();
  gtk_tree_view_column_set_sizing(t->column, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_fixed_width(t->column, 44);
  t->toggle = gtk_cell_renderer_toggle_new();
  gtk_cell_renderer_toggle_set_activatable(GTK_CELL_RENDERER_TOGGLE(t->toggle), TRUE);
  gtk_cell_renderer_set_fixed_size(t->toggle, 26, -1);
  t->sign = gtk_cell_renderer_text_new();
  g_object_set(t->sign, "weight", 700, "xalign", 0.0, "xpad", 0, nullptr);
  gtk_cell_renderer_set_fixed_size(t->sign, 18, -1);
  gtk_tree_view_column_pack_start(t->column, t->toggle, FALSE);
  gtk_tree_view_column_pack_start(t->column, t->sign, FALSE);
  // Sized row by row: the column may be measured on a row without a toggle.
  GtkCellArea *area = gtk_cell_layout_get_area(GTK_CELL_LAYOUT(t->column));
  for (GtkCellRenderer *cell : {t->toggle, t->sign})
    gtk_cell_area_cell_set(area, cell, "fixed-size", FALSE, "align", FALSE, nullptr);
  gtk_tree_view_column_set_cell_data_func(t->column, t->toggle, tick_cell_data, t, nullptr);
  gtk_tree_view_column_set_cell_data_func(t->column, t->sign, tick_cell_data, t, nullptr);
  t->header = gtk_image_new();
  gtk_widget_show(t->header);
  gtk_tree_view_column_set_widget(t->column, t->header);
  gtk_tree_view_column_set_visible(t->column, FALSE);
  gtk_tree_view_insert_column(view, t->column, 0);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), t);
  g_signal_connect(view, "style-updated", G_CALLBACK(on_style_updated), t);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroy), t);
  return t;
}

void tick_column_attach_cart(TickColumn *t, Cart *cart, int32_t kind, TickMarkFunc mark_cb, gpointer data) {
  t->kind = kind;
  t->mark_cb = mark_cb;
  t->mark_data = data;
  t->cart = kind != 0 ? cart : nullptr;
  const KindRow &row = kind_row(kind);
  gtk_image_set_from_icon_name(GTK_IMAGE(t->header), row.icon, GTK_ICON_SIZE_MENU);
  gtk_widget_set_tooltip_text(t->header, row.tooltip ? _(row.tooltip) : nullptr);
  gtk_tree_view_column_set_visible(t->column, t->cart && kind != 0);
  tick_column_refresh(t);
}

void tick_column_set_data_funcs(TickColumn *t, GtkTreeViewColumn *column) {
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  for (GList *c = cells; c; c = c->next)
    gtk_tree_view_column_set_cell_data_func(column, GTK_CELL_RENDERER(c->data), background_data, t, nullptr);
  g_list_free(cells);
}

void tick_column_refresh(TickColumn *t) { gtk_widget_queue_draw(GTK_WIDGET(t->view)); }

static void bring_cursor_into_view(TickColumn *t) {
  GtkTreeModel *model = gtk_tree_view_get_model(t->view);
  if (!model) return;
  GtkTreePath *path = nullptr;
  GtkTreeIter iter;
  gtk_tree_view_get_cursor(t->view, &path, nullptr);
  if (path && gtk_tree_model_get_iter(model, &iter, path)) {
    gtk_tree_view_scroll_to_cell(t->view, path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
    return;
  }
  if (path) gtk_tree_path_free(path);
  GtkTreePath *start = nullptr;
  if (!gtk_tree_view_get_visible_range(t->view, &start, nullptr)) start = gtk_tree_path_new_first();
  bool ok = gtk_tree_model_get_iter(model, &iter, start);
  for (; ok; ok = gtk_tree_model_iter_next(model, &iter)) {
    const char *name = nullptr;
    gboolean markable = FALSE;
    if (!t->row_state(model, &iter, &name, &markable, t->row_data)) continue;
    GtkTreePath *p = gtk_tree_model_get_path(model, &iter);
    gtk_tree_view_set_cursor(t->view, p, nullptr, FALSE);
    gtk_tree_path_free(p);
    break;
  }
  gtk_tree_path_free(start);
}

static gboolean on_focus_idle(gpointer data) {
  auto *t = static_cast<TickColumn *>(data);
  t->focus_idle = 0;
  if (gtk_widget_has_focus(GTK_WIDGET(t->view))) bring_cursor_into_view(t);
  return G_SOURCE_REMOVE;
}

void tick_column_focus(TickColumn *t) {
  gtk_widget_grab_focus(GTK_WIDGET(t->view));
  if (gtk_widget_get_allocated_height(GTK_WIDGET(t->view)) > 1)
    bring_cursor_into_view(t);
  else if (!t->focus_idle)
    t->focus_idle = g_idle_add(on_focus_idle, t);
}

// --- cart bar --------------------------------------------------------------------

char *cart_bar_text(int32_t install, int32_t remove, int32_t upgrade) {
  GPtrArray *parts = g_ptr_array_new_with_free_func(g_free);
  if (install > 0) g_ptr_array_add(parts, g_strdup_printf(ngettext("%d to install", "%d to install", install), install));
  if (remove > 0) g_ptr_array_add(parts, g_strdup_printf(ngettext("%d to remove", "%d to remove", remove), remove));
  if (upgrade > 0)
    g_ptr_array_add(parts, g_strdup_printf(ngettext("%d to upgrade", "%d to upgrade", upgrade), upgrade));
  g_ptr_array_add(parts, nullptr);
  char *text = g_strjoinv(" · ", reinterpret_cast<char **>(parts->pdata));
  g_ptr_array_free(parts, TRUE);
  return text;
}

static void on_apply(GtkButton *, gpointer data) {
  auto *bar = static_cast<CartBar *>(data);
  if (bar->apply_cb) bar->apply_cb(bar->data);
}

static void on_clear(GtkButton *, gpointer data) {
  auto *bar = static_cast<CartBar *>(data);
  if (bar->clear_cb) bar->clear_cb(bar->data);
}

CartBar *cart_bar_new(CartBarFunc apply, CartBarFunc clear, gpointer data) {
  auto *bar = g_new0(CartBar, 1);
  bar->apply_cb = apply;
  bar->clear_cb = clear;
  bar->data = data;
  bar->box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar->box), "zem-cartbar");
  bar->label = gtk_label_new(nullptr);
  gtk_label_set_ellipsize(GTK_LABEL(bar->label), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(bar->label), 0);
  GtkWidget *clear_button = gtk_button_new_with_mnemonic(_("C_lear"));
  gtk_widget_set_valign(clear_button, GTK_ALIGN_CENTER);
  gtk_widget_set_tooltip_text(clear_button, _("Forget the marks"));
  g_signal_connect(clear_button, "clicked", G_CALLBACK(on_clear), bar);
  bar->apply = gtk_button_new_with_mnemonic(_("_Apply…"));
  gtk_widget_set_valign(bar->apply, GTK_ALIGN_CENTER);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar->apply), "suggested-action");
  g_signal_connect(bar->apply, "clicked", G_CALLBACK(on_apply), bar);
  gtk_box_pack_start(GTK_BOX(bar->box), gtk_image_new_from_icon_name("object-select-symbolic", GTK_ICON_SIZE_BUTTON),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar->box), bar->label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(bar->box), clear_button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar->box), bar->apply, FALSE, FALSE, 0);
  gtk_widget_show_all(bar->box);
  gtk_widget_set_no_show_all(bar->box, TRUE);
  gtk_widget_hide(bar->box);
  return bar;
}

GtkWidget *cart_bar_widget(CartBar *bar) { return bar->box; }
void cart_bar_free(CartBar *bar) { g_free(bar); }

void cart_bar_update(CartBar *bar, int32_t install, int32_t remove, int32_t upgrade, gboolean visible,
                     gboolean apply_sensitive) {
  char *text = cart_bar_text(install, remove, upgrade);
  gtk_label_set_text(GTK_LABEL(bar->label), text);
  g_free(text);
  gtk_widget_set_sensitive(bar->apply, apply_sensitive);
  gtk_widget_set_visible(bar->box, visible);
}
