// The records of the list pages, for the pages and their tests.
#pragma once

#include <gtk/gtk.h>

#include "pages.h"

enum {
  COL_ICON,
  COL_NAME,
  COL_VERSION,
  COL_CATEGORY,
  COL_DESCRIPTION,
  COL_INSTALLED,
  COL_UPDATE,
  COL_INDEX,
  COL_SEARCH,
  COL_TECHNICAL,
  COL_APPLICATION,
  COL_COUNT
};

struct PackageList {
  GtkWidget *scroll;
  GtkWidget *view;
  GtkListStore *store;
  GtkTreeModel *filter;
  const PackageDb *db;
  OpenDetailsFunc open;
  gpointer open_data;
  TickColumn *tick;
  int32_t kind;
  char *search;
  char *category;
  int32_t mode;
  gboolean show_technical;
  gboolean applications_only;
  guint restore_idle;
  double saved_scroll;
  char *row_name;  // the name the tick column asked for last
};

struct BrowsePage {
  GtkWidget *box;
  GtkWidget *toolbar;
  GtkWidget *stack;
  GtkWidget *empty_label;
  int32_t options;
  GtkWidget *combo;
  GtkWidget *tech_switch;
  GtkWidget *apps_button;
  GtkWidget *all_button;
  GtkWidget *toggle_box;
  PageChangedFunc changed;
  gpointer data;
  gboolean has_empty_text;
  const PackageDb *db;
  gboolean rebuilding;
  gboolean technical_count;
  PackageList *list;
};

enum {
  UCOL_ICON,
  UCOL_NAME,
  UCOL_INSTALLED,
  UCOL_AVAILABLE,
  UCOL_KIND,
  UCOL_DESCRIPTION,
  UCOL_SIZE,
  UCOL_ATTRS,
  UCOL_COUNT
};

struct UpdatesPage {
  GArray *rows;  // UpdateRow
  int32_t held;
  int32_t shown;
  char *search;
  gboolean has_empty_text;
  GtkListStore *store;
  GtkWidget *view;
  TickColumn *tick;
  GtkTreeViewColumn *size_column;
  PangoAttrList *dim;
  OpenDetailsFunc open;
  gpointer open_data;
  GtkWidget *box;
  GtkWidget *toolbar;
  GtkWidget *stack;
  GtkWidget *empty_label;
  char *row_name;  // the name the tick column asked for last
};

// Fills the list from its table: keeping the selected package and the scroll
// value (a reload), or at the top (a change of mode).
void package_list_fill(PackageList *l, bool keep_cursor);

// The frame of a list page: a box of the toolbar over a stack of the list
// ("list") and a wrapped dim label ("empty").
struct ListPageFrame {
  GtkWidget *box, *toolbar, *stack, *empty_label;
};
ListPageFrame list_page_frame(GtkWidget *list);
