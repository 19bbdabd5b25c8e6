// The activity bar at the bottom of the package manager: one running tool or
// batch of tools, its progress, its log and its result.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "tool-run.h"

using ActivityFinishFunc = void (*)(gboolean success, gpointer user_data);

struct BatchStep {
  int32_t kind;        // 0 remove, 1 upgrade, 2 install
  char **argv;         // without the packages
  char **packages;
  char **log_files;    // or null
};

// What the window hands over for one command. Borrowed for the call.
struct RunJob {
  const char *title;
  int32_t kind;  // ToolKind
  const char *const *argv;
  const char *const *packages;  // or null
  gboolean show_log;
  const char *const *log_files;  // or null
};

struct Activity {
  // widgets
  GtkWidget *bar;
  GtkWidget *spinner;
  GtkWidget *icon;
  GtkWidget *status;
  GtkWidget *count;
  GtkWidget *elapsed;
  GtkWidget *note;
  GtkWidget *progress;
  GtkWidget *log_button;
  GtkWidget *close_button;
  GtkWidget *row;
  GtkWidget *handle;
  GtkWidget *log_scroll;
  GtkWidget *log_view;
  GtkListStore *log_store;
  PangoAttrList *dim_attrs;
  GtkAdjustment *log_adjustment;
  // log pane
  gboolean follow_end;
  gboolean log_shown;
  GtkWidget *content;  // weak
  int32_t content_reserved;
  int32_t log_preferred;
  int32_t log_height;
  gboolean drag_active;
  double drag_start_y;
  int32_t drag_start_height;
  int32_t drag_limit;
  guint fit_idle;
  // current run
  ToolRun *run;
  // operation
  int32_t kind;
  char *title;
  gboolean removing_step;
  gboolean upgrading_step;
  char *status_text;
  double fraction;
  int32_t checks_done;
  char *check_summary;
  char *full_log;
  gboolean check_warned;
  gboolean pulse_mode;
  gboolean step_error;
  // log files
  char **log_files;
  int64_t *log_sizes;
  // time
  int64_t start_time;
  int64_t last_second;
  guint ticker;
  // batch
  gboolean batch;
  BatchStep *steps;
  int32_t step_count;
  int32_t step_index;
  GHashTable *removed;
  GHashTable *skipped;
  int32_t skipped_in_step;
  int32_t skipped_in_all;
  int32_t done_before_step;
  int32_t batch_total;
  int32_t done_per_kind[3];
  int32_t ran_per_kind[3];
  int32_t failed;
  gboolean all_ok;
  gboolean some_step_started;
  char *first_error;
  int32_t first_exit;
  char *stop_reason;
  int32_t not_processed;
  // flags
  gboolean running;
  gboolean has_result;
  gboolean destroyed_while_running;
  ActivityFinishFunc finish_cb;
  gpointer finish_data;
};

// Log store columns.
enum { LOG_COL_ICON, LOG_COL_PACKAGE, LOG_COL_TEXT, LOG_COL_TOOLTIP, LOG_COL_ATTRS, LOG_COL_COUNT };

Activity *activity_new();
GtkWidget *activity_widget(Activity *a);
void activity_track_parent(Activity *a, GtkWidget *content, int32_t reserved);
gboolean activity_run_tool(Activity *a, const RunJob *job, ActivityFinishFunc cb, gpointer user_data);
// steps are copied.
gboolean activity_run_batches(Activity *a, const char *title, const BatchStep *steps, int32_t count,
                              ActivityFinishFunc cb, gpointer user_data);
gboolean activity_is_running(const Activity *a);
gboolean activity_has_result(const Activity *a);
void activity_show_last(Activity *a);
void activity_set_note(Activity *a, const char *text);
void activity_set_log_shown(Activity *a, gboolean shown);
// The window is going: frees the bar now, or once its run has finished.
void activity_destroy(Activity *a);
