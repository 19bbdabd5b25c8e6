// "Apply these changes?": the marked changes with what a dry run of the
// package tools says each drags along, ticked and unticked in the cart.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "cart.h"
#include "dryrun.h"
#include "pkgdb.h"

enum {
  RCOL_KIND,  // 0 header, 1 install, 2 remove, 3 upgrade
  RCOL_NAME,
  RCOL_DETAIL,
  RCOL_NAMES_DETAIL,
  RCOL_COMPACT_DETAIL,
  RCOL_TOOLTIP,
  RCOL_SIZE_TEXT,
  RCOL_SIZE,
  RCOL_TICKED,
  RCOL_TICKABLE,
  RCOL_NOOP,
  RCOL_ANSWERED,
  RCOL_ATTRS,
  RCOL_DETAIL_ATTRS,
  RCOL_COUNT
};

struct ReviewDialog;
// Shared with a dry run that is out: a late answer finds no dialog.
struct ReviewHolder {
  ReviewDialog *dialog;
};

struct ReviewDialog {
  GtkWidget *dialog;
  GtkWidget *view;
  GtkListStore *store;
  GtkWidget *apply;
  GtkWidget *spinner;
  GtkWidget *status;
  GtkWidget *note;
  GtkWidget *sizes;
  GtkTreeViewColumn *name_column, *detail_column, *size_column;
  PangoAttrList *bold, *dim, *error;
  Cart *cart;
  const PackageDb *db;
  GtkTreeRowReference *headers[4];  // by row kind
  gboolean install_ok, removal_ok;
  int64_t download_total, freed_total;
  ReviewHolder *pending;
  int64_t start_time;
};

// True when the user chose "_Apply".
gboolean review_dialog_run(GtkWindow *parent, Cart *cart, const PackageDb *db);
// The dialog while it runs (for tests), or null.
ReviewDialog *review_dialog_current();
void review_dialog_apply_answer(ReviewResult *result, gpointer holder);
void review_dialog_fit_details(ReviewDialog *d);
void review_dialog_update_summary(ReviewDialog *d);
void review_dialog_toggle_row(ReviewDialog *d, GtkTreeIter *iter);
