// The records of the details and history pages, for the pages and their tests.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "pages.h"
#include "settings-load.h"

enum { HISTORY_COL_ICON, HISTORY_COL_DATE, HISTORY_COL_ACTION, HISTORY_COL_PACKAGE, HISTORY_COL_COUNT };

struct HistoryPage {
  GtkWidget *box;
  GtkWidget *stack;
  GtkWidget *view;
  GtkListStore *store;
  GtkWidget *footer;
  GtkWidget *footer_label;
  GtkWidget *show_all;
  GtkWidget *empty_label;
  int32_t line_limit;  // 0: the whole history
  gboolean stale;
  gboolean loaded_once;
  gboolean loading;
  gboolean reload_pending;
  gboolean destroyed;
  OpenDetailsFunc open;
  gpointer open_data;
};

struct DetailsPage {
  GtkWidget *scroll;
  GtkWidget *title;
  GtkWidget *subtitle;
  GtkWidget *status_badge;
  GtkWidget *blocked_badge;
  GtkWidget *short_description;
  GtkWidget *action_button;
  GtkWidget *mark_button;
  GtkWidget *block_button;
  GtkWidget *long_description;
  GtkWidget *captions[5];  // web site, tags, size, depends, provides
  GtkWidget *values[5];
  GtkWidget *files_expander;
  GtkWidget *files_view;
  GtkWidget *history_box;
  GtkWidget *history_grid;
  PackageRecord record;
  gboolean shown;
  int32_t kind;  // 0 not installed, 1 installed, 2 with an update
  gboolean files_loaded;
  gboolean allowed;
  int32_t blocked;  // -1 unknown, 0, 1
  PackageActionFunc action;
  gpointer action_data;
  BlockFunc block;
  gpointer block_data;
  Cart *cart;
  TickMarkFunc mark;
  gpointer mark_data;
  gulong mark_handler;
  int32_t history_request;
  int32_t history_out;  // answers still to come
  gboolean destroyed;
};

struct DiscoverPage {
  GtkWidget *stack;
  GtkWidget *featured_label, *featured_flow;
  GtkWidget *categories_label, *categories_flow;
  GtkWidget *tiles[9];  // the eight groups, then "Browse all"
  GtkWidget *tile_counts[9];
  GtkWidget *group_title, *group_count, *group_scroll, *group_flow;
  GtkWidget *empty_label;
  GtkWidget *refresh_button;  // null unless administrator
  const PackageDb *db;
  int32_t group;  // -1: none open
  int32_t group_counts[8];
  int32_t all_count;  // packages with an application
  char *front_key;
  char *group_key;
  guint restore_idle;
  double saved_scroll;
  guint debug_idle;
  gint64 build_start;
  OpenDetailsFunc open;
  PageChangedFunc changed, browse_all;
  gpointer data;
};

GtkWidget *discover_card_new(const PackageRecord *record, const char *display_name, gboolean show_package);
GtkWidget *letter_tile_new(const char *display_name, const PackageRecord *record);

struct SettingsPage {
  GtkWidget *scroll;
  GtkWidget *main_value;
  GtkWidget *official_caption, *official_box, *official_combo, *use_button, *official_note;
  GtkWidget *extra_grid;
  GtkWidget *entry, *add_button;
  GtkWidget *mirror_bar;
  GtkWidget *blocked_grid;
  GtkWidget *cache_dir, *cache_size, *clean_button;
  GtkWidget *rollback_combo, *rollback_state;
  GtkWidget *unused_value, *unused_button;
  SettingsSnapshot *snapshot = nullptr;
  std::vector<GtkWidget *> row_buttons;
  bool allowed = false, loading = false, reload_pending = false, destroyed = false, suppress_rollback = false;
  SettingsActionFunc action;
  PageChangedFunc changed;
  gpointer data;
};

enum DetailsRow : int32_t { DETAILS_WEB_SITE, DETAILS_TAGS, DETAILS_SIZE, DETAILS_DEPENDS, DETAILS_PROVIDES };

// The history answer for request number request (also called by tests).
void details_page_on_history(DetailsPage *page, int32_t request, GPtrArray *entries);
void details_page_load_files(DetailsPage *page);
void details_page_refresh_block(DetailsPage *page);
// Destroys every child of the container.
void container_clear(GtkWidget *container);
// Copies the address to the clipboard and says so when no browser can start.
void open_web_site(GtkWidget *widget, const char *address);
