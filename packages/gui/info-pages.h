// The records of the details and history pages, for the pages and their tests.
#pragma once

#include <gtk/gtk.h>

#include "pages.h"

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

enum DetailsRow : int32_t { DETAILS_WEB_SITE, DETAILS_TAGS, DETAILS_SIZE, DETAILS_DEPENDS, DETAILS_PROVIDES };

// The history answer for request number request (also called by tests).
void details_page_on_history(DetailsPage *page, int32_t request, GPtrArray *entries);
void details_page_load_files(DetailsPage *page);
void details_page_refresh_block(DetailsPage *page);
// Copies the address to the clipboard and says so when no browser can start.
void open_web_site(GtkWidget *widget, const char *address);
