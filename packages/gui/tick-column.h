// The tick column of the list views, the cart bar under the pages.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "cart.h"

// What a page says about a row: whether it is a package row, its name
// (borrowed until the next call), and whether the page's mark may be set.
using TickRowStateFunc = gboolean (*)(GtkTreeModel *model, GtkTreeIter *iter, const char **name,
                                      gboolean *markable, gpointer data);
using TickMarkFunc = void (*)(const char *name, int32_t mark, gpointer data);

struct TickColumn {
  GtkTreeView *view;
  GtkTreeViewColumn *column;
  GtkCellRenderer *toggle;
  GtkCellRenderer *sign;
  GtkWidget *header;
  TickRowStateFunc row_state;
  gpointer row_data;
  Cart *cart;
  int32_t kind;
  TickMarkFunc mark_cb;
  gpointer mark_data;
  GdkRGBA colours[3];  // install, remove, upgrade
  gboolean colours_known;
  guint focus_idle;
  char *name_buffer;
};

TickColumn *tick_column_add(GtkTreeView *view, TickRowStateFunc row_state, gpointer data);
void tick_column_attach_cart(TickColumn *t, Cart *cart, int32_t kind, TickMarkFunc mark_cb, gpointer data);
void tick_column_set_data_funcs(TickColumn *t, GtkTreeViewColumn *column);
// The mark tint of a row for a renderer (the version cell paints it itself).
void tick_column_apply_background(TickColumn *t, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter);
gboolean tick_column_on_row_activated(TickColumn *t, GtkTreePath *path);
void tick_column_refresh(TickColumn *t);
void tick_column_focus(TickColumn *t);
// The sign shown for a mark ("" for none).
const char *tick_sign(int32_t mark);

using CartBarFunc = void (*)(gpointer data);
struct CartBar {
  GtkWidget *box;
  GtkWidget *label;
  GtkWidget *apply;
  CartBarFunc apply_cb, clear_cb;
  gpointer data;
};
CartBar *cart_bar_new(CartBarFunc apply, CartBarFunc clear, gpointer data);
GtkWidget *cart_bar_widget(CartBar *bar);
void cart_bar_free(CartBar *bar);
void cart_bar_update(CartBar *bar, int32_t install, int32_t remove, int32_t upgrade, gboolean visible,
                     gboolean apply_sensitive);
// "1 to install · 1 to remove"
char *cart_bar_text(int32_t install, int32_t remove, int32_t upgrade);
