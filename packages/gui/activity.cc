// The activity bar: widgets, single runs, batches, the log pane.
#include "activity.h"

#include <glib/gi18n-lib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "activity-text.h"

static void activity_free(Activity *a);
static void finish_operation(Activity *a, const ToolResult *single);

// --- log rows ------------------------------------------------------------------

static char *row_tooltip(const char *package, const char *text) {
  // The tooltip column is parsed as Pango markup, so a "<" or "&" in a package name or a tool's
  // text has to be escaped.
  if (package && *package) return g_markup_printf_escaped("<b>%s</b>  %s", package, text);
  return g_markup_escape_text(text, -1);
}

// Appends one complete row in a single insert, so the view does not see it half filled. The icon
// and package may be null. The store copies the strings, which is why the tooltip can be freed at
// once.
static void add_row(Activity *a, const char *icon, const char *package, const char *text, bool dim) {
  if (!package) package = "";
  char *tooltip = row_tooltip(package, text);
  gtk_list_store_insert_with_values(a->log_store, nullptr, -1, LOG_COL_ICON, icon, LOG_COL_PACKAGE, package,
                                    LOG_COL_TEXT, text, LOG_COL_TOOLTIP, tooltip, LOG_COL_ATTRS,
                                    dim ? a->dim_attrs : nullptr, -1);
  g_free(tooltip);
}

static void add_kind_row(Activity *a, const char *kind, const char *package, const char *text) {
  add_row(a, activity_row_icon(kind), package, text, false);
}

static void on_log_adjustment_changed(GtkAdjustment *adj, gpointer data) {
  auto *a = static_cast<Activity *>(data);
  // The signal comes when rows are added or the pane changes size; the view then moves to the new
  // bottom unless the user has scrolled away from it.
  if (a->follow_end) gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj));
}

static void on_log_scrolled(GtkAdjustment *adj, gpointer data) {
  auto *a = static_cast<Activity *>(data);
  double bottom = gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj);
  // Scrolling up stops the following, and returning to the end resumes it. Two pixels of slack
  // absorb rounding: with upper 1000 and page 170 the bottom is 830, and 828 still counts.
  a->follow_end = gtk_adjustment_get_value(adj) >= bottom - 2;
}

// --- status, progress, time ----------------------------------------------------

static void set_status_text(Activity *a, const char *text) {
  // The old copy is freed first, so text must not be a->status_text itself. The stored copy later
  // becomes the detail in the message of a failed command.
  g_free(a->status_text);
  a->status_text = g_strdup(text);
  // The title stands alone when there is no text or when the text would only repeat it.
  bool differs = text && *text && g_strcmp0(text, a->title) != 0;
  char *shown = differs ? g_strdup_printf("%s · %s", a->title, text) : g_strdup(a->title);
  gtk_label_set_text(GTK_LABEL(a->status), shown);
  gtk_widget_set_tooltip_text(a->status, shown);
  g_free(shown);
}

// Counts the names still in the current step, after duplicates and already removed packages were
// taken out; 0 for a single run.
static int32_t step_package_count(const Activity *a) {
  if (!a->batch || a->step_index >= a->step_count) return 0;
  return static_cast<int32_t>(g_strv_length(a->steps[a->step_index].packages));
}

// Combines the run's own counts with those of the batch and refreshes the bar and the count label.
// It runs after each package line and at the start of each step.
static void update_progress(Activity *a) {
  int32_t done = 0, total = 0;
  tool_run_counts(a->run, &done, &total);
  if (a->batch) {
    done += a->done_before_step;
    // Packages that the tool planned beyond those named in the step enlarge the total. With a
    // batch total of 10, a step naming 4 and a plan of 6, the total is 12; with 3 done in earlier
    // steps and 2 in this one, the label says 5 of 12.
    total = a->batch_total + std::max(0, total - step_package_count(a));
  }
  // The fraction shown so far goes in as a lower limit, so a growing total does not move the bar
  // back.
  ProgressView v = activity_progress(done, total, a->fraction);
  a->pulse_mode = v.pulse;
  gtk_widget_set_visible(a->count, v.show_count);
  if (v.pulse) return;
  a->fraction = v.fraction;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(a->progress), v.fraction);
  gtk_label_set_text(GTK_LABEL(a->count), activity_count_text(std::min(done, total), total).c_str());
}

static gboolean on_tick(gpointer data) {
  auto *a = static_cast<Activity *>(data);
  if (a->pulse_mode) gtk_progress_bar_pulse(GTK_PROGRESS_BAR(a->progress));
  int64_t seconds = (g_get_monotonic_time() - a->start_time) / G_USEC_PER_SEC;
  // The tick comes ten times a second for a smooth pulse, but the label is rewritten only when the
  // second changes.
  if (seconds != a->last_second) {
    a->last_second = seconds;
    gtk_label_set_text(GTK_LABEL(a->elapsed), activity_elapsed_text(seconds).c_str());
  }
  return G_SOURCE_CONTINUE;
}

// Needs log_files to be set already, and must come before the tool starts: the sizes taken here
// mark where its own log output will begin.
static void start_ticker(Activity *a) {
  a->start_time = g_get_monotonic_time();
  // No real second equals -1, so the direct on_tick call below writes "(0s)" at once.
  a->last_second = -1;
  guint n = a->log_files ? g_strv_length(a->log_files) : 0;
  g_free(a->log_sizes);
  a->log_sizes = g_new0(int64_t, n + 1);
  for (guint i = 0; i < n; i++) a->log_sizes[i] = file_size_or_zero(a->log_files[i]);
  on_tick(a);
  a->ticker = g_timeout_add(100, on_tick, a);
}

// Clearing the id makes a second call do nothing, as happens when finish_operation goes on to
// activity_free.
static void stop_ticker(Activity *a) {
  if (a->ticker) g_source_remove(a->ticker);
  a->ticker = 0;
}

// --- log pane --------------------------------------------------------------------

static int32_t spare_height(Activity *a) {
  // The weak pointer may have cleared content after its widget was destroyed; there is then no
  // room to calculate with.
  if (!a->content) return 0;
  int32_t min = 0;
  gtk_widget_get_preferred_height(a->content, &min, nullptr);
  return log_spare_height(true, gtk_widget_get_allocated_height(a->content), a->content_reserved, min);
}

// Sets the height in use and leaves log_preferred alone, so a log squeezed by a small window can
// grow back to the chosen height later.
static void set_log_height(Activity *a, int32_t height) {
  a->log_height = height;
  gtk_widget_set_size_request(a->log_scroll, -1, height);
}

static void fit_log(Activity *a) {
  bool bar_visible = gtk_widget_get_visible(a->bar);
  int32_t row_min = 0;
  gtk_widget_get_preferred_height(a->row, &row_min, nullptr);
  set_log_height(a, log_fit_height(spare_height(a), a->log_height, a->log_preferred, a->log_shown && bar_visible,
                                   bar_visible, row_min));
}

static gboolean on_fit_idle(gpointer data) {
  auto *a = static_cast<Activity *>(data);
  // The source ends when this function returns. Clearing its id first keeps later code from
  // removing a source that no longer exists, and allows a new fit to be queued.
  a->fit_idle = 0;
  fit_log(a);
  return G_SOURCE_REMOVE;
}

static void on_content_allocated(GtkWidget *, GdkRectangle *, gpointer data) {
  auto *a = static_cast<Activity *>(data);
  // Skipped while the user drags the handle, which would otherwise compete with the fit, and while
  // a fit is already queued.
  if (!a->log_shown || a->drag_active || a->fit_idle) return;
  // The resize waits for an idle callback, since changing a size request in the middle of an
  // allocation would disturb the layout pass under way.
  if (log_needs_fit(spare_height(a), a->log_height, a->log_preferred)) a->fit_idle = g_idle_add(on_fit_idle, a);
}

// Without tracked content there is no height to trade with the log, so the handle stays hidden.
static void update_handle(Activity *a) {
  gtk_widget_set_visible(a->handle, a->log_shown && a->content);
}

void activity_set_log_shown(Activity *a, gboolean shown) {
  // Stored first, because update_handle and fit_log both read it.
  a->log_shown = shown;
  gtk_widget_set_visible(a->log_scroll, shown);
  update_handle(a);
  gtk_button_set_label(GTK_BUTTON(a->log_button), shown ? _("Hide log") : _("Show log"));
  gtk_button_set_image(GTK_BUTTON(a->log_button),
                       gtk_image_new_from_icon_name(shown ? "pan-down-symbolic" : "pan-up-symbolic",
                                                    GTK_ICON_SIZE_BUTTON));
  if (shown) fit_log(a);
}

static void on_log_button(GtkButton *, gpointer data) {
  auto *a = static_cast<Activity *>(data);
  activity_set_log_shown(a, !a->log_shown);
}

// For heights the user chose: later automatic fits aim at log_preferred, while fit_log itself
// changes only the height in use.
static void set_log_preferred(Activity *a, int32_t height) {
  set_log_height(a, height);
  a->log_preferred = height;
}

static gboolean on_handle_press(GtkWidget *, GdkEventButton *ev, gpointer data) {
  auto *a = static_cast<Activity *>(data);
  if (ev->button != 1) return FALSE;
  int32_t spare = spare_height(a);
  // GTK sends the second ordinary press before the double-click event, so a drag has just begun.
  // It is cancelled here; otherwise a slight movement would overwrite the toggled height.
  if (ev->type == GDK_2BUTTON_PRESS) {
    a->drag_active = FALSE;
    set_log_preferred(a, log_double_click_height(a->log_height, spare));
  } else if (ev->type == GDK_BUTTON_PRESS) {
    a->drag_active = TRUE;
    // Root coordinates are used because the handle itself moves as the log is resized, which would
    // shift positions measured from the widget.
    a->drag_start_y = ev->y_root;
    a->drag_start_height = a->log_height;
    // The upper limit is fixed at the press: a log of 170 with 200 spare can be dragged up to 370.
    a->drag_limit = a->log_height + spare;
  }
  return TRUE;
}

static gboolean on_handle_motion(GtkWidget *, GdkEventMotion *ev, gpointer data) {
  auto *a = static_cast<Activity *>(data);
  if (!a->drag_active) return FALSE;
  // Each motion is worked out from the values at the press and not from the previous motion, so
  // rounding does not add up.
  set_log_preferred(a, log_drag_height(a->drag_start_height, a->drag_start_y, ev->y_root, a->drag_limit));
  return TRUE;
}

static gboolean on_handle_release(GtkWidget *, GdkEventButton *ev, gpointer data) {
  auto *a = static_cast<Activity *>(data);
  if (ev->button == 1) a->drag_active = FALSE;
  return TRUE;
}

static gboolean on_handle_draw(GtkWidget *w, cairo_t *cr, gpointer) {
  GdkRGBA fg;
  gtk_style_context_get_color(gtk_widget_get_style_context(w), gtk_widget_get_state_flags(w), &fg);
  int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  cairo_set_source_rgba(cr, fg.red, fg.green, fg.blue, 0.4);
  // Draws a grip of 40 by 2 pixels in the centre, using the theme's text colour at reduced opacity
  // so that it suits light and dark themes.
  cairo_rectangle(cr, (width - 40) / 2.0, (height - 2) / 2.0, 40, 2);
  cairo_fill(cr);
  return FALSE;
}

// The cursor is set on the GdkWindow, which exists only once the widget is realized.
static void on_handle_realize(GtkWidget *w, gpointer) {
  GdkDisplay *display = gtk_widget_get_display(w);
  GdkCursor *cursor = gdk_cursor_new_from_name(display, "ns-resize");
  // A cursor theme may lack the named cursor, so the classic double arrow takes its place.
  if (!cursor) cursor = gdk_cursor_new_for_display(display, GDK_SB_V_DOUBLE_ARROW);
  gdk_window_set_cursor(gtk_widget_get_window(w), cursor);
  // The window keeps its own reference to the cursor, so ours is given up.
  g_object_unref(cursor);
}

// Declared here because tracking new content starts by dropping the old, while the definition
// stands with the teardown code.
static void forget_content(Activity *a);

// Watches the widget that shares its height with the log; reserved is the height kept for it. Null
// ends the tracking. The old content is dropped first, so tracking the same widget again does not
// connect the handler twice.
void activity_track_parent(Activity *a, GtkWidget *content, int32_t reserved) {
  forget_content(a);
  a->content = content;
  a->content_reserved = reserved;
  if (content) {
    // If the content is destroyed first, GObject sets a->content to null, which spare_height and
    // forget_content check for.
    g_object_add_weak_pointer(G_OBJECT(content), reinterpret_cast<gpointer *>(&a->content));
    g_signal_connect(content, "size-allocate", G_CALLBACK(on_content_allocated), a);
  }
  update_handle(a);
}

// --- widgets ---------------------------------------------------------------------

static GtkWidget *build_handle(Activity *a) {
  GtkWidget *h = gtk_drawing_area_new();
  gtk_widget_set_size_request(h, -1, log_handle_height);
  // A drawing area does not receive button or motion events unless they are requested.
  gtk_widget_add_events(h, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  gtk_widget_set_tooltip_text(h, _("Drag to resize the log, double-click to enlarge or restore it"));
  g_signal_connect(h, "draw", G_CALLBACK(on_handle_draw), nullptr);
  g_signal_connect(h, "realize", G_CALLBACK(on_handle_realize), nullptr);
  g_signal_connect(h, "button-press-event", G_CALLBACK(on_handle_press), a);
  g_signal_connect(h, "motion-notify-event", G_CALLBACK(on_handle_motion), a);
  g_signal_connect(h, "button-release-event", G_CALLBACK(on_handle_release), a);
  return h;
}

// Fixed sizing is a condition of the fixed height mode that build_log_view turns on. A width of 0
// sets no fixed width; the text column uses this and expands instead.
static GtkTreeViewColumn *fixed_column(GtkCellRenderer *cell, const char *property, int column, int width) {
  GtkTreeViewColumn *c = gtk_tree_view_column_new_with_attributes("", cell, property, column, nullptr);
  gtk_tree_view_column_set_sizing(c, GTK_TREE_VIEW_COLUMN_FIXED);
  if (width > 0) gtk_tree_view_column_set_fixed_width(c, width);
  return c;
}

static GtkWidget *build_log_view(Activity *a) {
  GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(a->log_store));
  GtkTreeView *tv = GTK_TREE_VIEW(view);
  gtk_tree_view_set_headers_visible(tv, FALSE);
  gtk_tree_view_set_tooltip_column(tv, LOG_COL_TOOLTIP);
  gtk_tree_view_append_column(tv, fixed_column(gtk_cell_renderer_pixbuf_new(), "icon-name", LOG_COL_ICON, 28));
  GtkCellRenderer *bold = gtk_cell_renderer_text_new();
  g_object_set(bold, "weight", PANGO_WEIGHT_BOLD, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  gtk_tree_view_append_column(tv, fixed_column(bold, "text", LOG_COL_PACKAGE, 160));
  GtkCellRenderer *text = gtk_cell_renderer_text_new();
  g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  GtkTreeViewColumn *c = fixed_column(text, "text", LOG_COL_TEXT, 0);
  gtk_tree_view_column_add_attribute(c, text, "attributes", LOG_COL_ATTRS);
  gtk_tree_view_column_set_expand(c, TRUE);
  gtk_tree_view_append_column(tv, c);
  // Turned on after all columns are added, since each must have fixed sizing. The view can then
  // treat rows as equally high instead of measuring each one, which matters for long logs.
  gtk_tree_view_set_fixed_height_mode(tv, TRUE);
  return view;
}

static GtkWidget *dim_label() {
  GtkWidget *l = gtk_label_new(nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(l), "dim");
  return l;
}

// Only hides the bar; the result and the log rows stay, and activity_show_last can bring them
// back.
static void on_close(GtkButton *, gpointer data) { gtk_widget_hide(static_cast<Activity *>(data)->bar); }

static GtkWidget *build_row(Activity *a) {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_style_context_add_class(gtk_widget_get_style_context(row), "zem-activity-bar");
  a->spinner = gtk_spinner_new();
  a->icon = gtk_image_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(a->icon), "zem-activity-icon");
  a->status = gtk_label_new(nullptr);
  gtk_label_set_ellipsize(GTK_LABEL(a->status), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(a->status), 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(a->status), "zem-activity-status");
  a->count = dim_label();
  a->elapsed = dim_label();
  a->note = dim_label();
  a->log_button = gtk_button_new_with_label(_("Show log"));
  gtk_button_set_always_show_image(GTK_BUTTON(a->log_button), TRUE);
  gtk_button_set_relief(GTK_BUTTON(a->log_button), GTK_RELIEF_NONE);
  g_signal_connect(a->log_button, "clicked", G_CALLBACK(on_log_button), a);
  a->close_button = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(a->close_button), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(a->close_button, _("Close"));
  g_signal_connect(a->close_button, "clicked", G_CALLBACK(on_close), a);
  gtk_box_pack_start(GTK_BOX(row), a->spinner, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), a->icon, FALSE, FALSE, 0);
  // The status is the one child that expands, and it ellipsizes, so a long message gives way
  // before the buttons do.
  gtk_box_pack_start(GTK_BOX(row), a->status, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), a->count, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), a->elapsed, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), a->note, FALSE, FALSE, 0);
  // Packing from the end runs right to left: the close button sits outermost and the log button to
  // its left.
  gtk_box_pack_end(GTK_BOX(row), a->close_button, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(row), a->log_button, FALSE, FALSE, 0);
  return row;
}

Activity *activity_new() {
  // Zeroed memory gives the other fields their start values; only those whose neutral value is not
  // zero are set below.
  Activity *a = g_new0(Activity, 1);
  a->follow_end = TRUE;
  a->log_preferred = a->log_height = log_min_height;
  a->first_exit = -1;
  a->all_ok = TRUE;
  a->log_store = gtk_list_store_new(LOG_COL_COUNT, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                    PANGO_TYPE_ATTR_LIST);
  a->dim_attrs = pango_attr_list_new();
  // The alpha is out of 65535, so dimmed rows show at about 65 percent.
  pango_attr_list_insert(a->dim_attrs, pango_attr_foreground_alpha_new(42598));
  a->bar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Takes a reference of our own, so the bar outlives its removal from a window; activity_free
  // gives it up.
  g_object_ref_sink(a->bar);
  gtk_style_context_add_class(gtk_widget_get_style_context(a->bar), "zem-activity");
  a->handle = build_handle(a);
  a->row = build_row(a);
  a->progress = gtk_progress_bar_new();
  gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(a->progress), 0.04);
  // Needs log_store, which must therefore exist by now.
  a->log_view = build_log_view(a);
  a->log_scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(a->log_scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(a->log_scroll), a->log_view);
  // An own reference keeps the adjustment valid until activity_free disconnects the handlers, even
  // if the scrolled window is gone by then.
  a->log_adjustment = GTK_ADJUSTMENT(g_object_ref(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(a->log_scroll))));
  g_signal_connect(a->log_adjustment, "changed", G_CALLBACK(on_log_adjustment_changed), a);
  g_signal_connect(a->log_adjustment, "value-changed", G_CALLBACK(on_log_scrolled), a);
  for (GtkWidget *w : {a->handle, a->row, a->progress, a->log_scroll}) {
    gtk_box_pack_start(GTK_BOX(a->bar), w, FALSE, FALSE, 0);
    gtk_widget_show_all(w);
  }
  // A show_all on the window must not reveal an idle bar. The flag is set on the bar after its
  // children were shown, so showing the bar alone is enough later.
  gtk_widget_set_no_show_all(a->bar, TRUE);
  set_log_height(a, a->log_height);
  activity_set_log_shown(a, FALSE);
  gtk_widget_hide(a->count);
  gtk_widget_hide(a->note);
  return a;
}

GtkWidget *activity_widget(Activity *a) { return a->bar; }
gboolean activity_is_running(const Activity *a) { return a->running; }
gboolean activity_has_result(const Activity *a) { return a->has_result; }

void activity_set_note(Activity *a, const char *text) {
  bool shown = text && *text;
  gtk_label_set_text(GTK_LABEL(a->note), shown ? text : "");
  gtk_widget_set_tooltip_text(a->note, shown ? text : nullptr);
  gtk_widget_set_visible(a->note, shown);
}

// Brings a closed bar back, but only if there is a run or a result to show.
void activity_show_last(Activity *a) {
  if (gtk_widget_get_visible(a->bar) || !(a->has_result || a->running)) return;
  // Fitted while the bar is still hidden, so that log_fit_height sets aside room for the row and
  // the handle as well.
  if (a->log_shown) fit_log(a);
  gtk_widget_show(a->bar);
}

// --- starting ----------------------------------------------------------------------

static void free_steps(Activity *a) {
  for (int32_t i = 0; i < a->step_count; i++) {
    g_strfreev(a->steps[i].argv);
    g_strfreev(a->steps[i].packages);
    g_strfreev(a->steps[i].log_files);
  }
  g_free(a->steps);
  a->steps = nullptr;
  a->step_count = a->step_index = 0;
}

// Serves both the start of a run and the final cleanup. The counters return to the values
// activity_new gives them, including -1 for "no exit code" and TRUE for all_ok.
static void clear_batch(Activity *a) {
  free_steps(a);
  g_clear_pointer(&a->removed, g_hash_table_destroy);
  g_clear_pointer(&a->skipped, g_hash_table_destroy);
  a->batch = FALSE;
  a->skipped_in_step = a->skipped_in_all = a->done_before_step = a->batch_total = 0;
  std::fill(std::begin(a->done_per_kind), std::end(a->done_per_kind), 0);
  std::fill(std::begin(a->ran_per_kind), std::end(a->ran_per_kind), 0);
  a->failed = 0;
  a->all_ok = TRUE;
  a->some_step_started = FALSE;
  g_clear_pointer(&a->first_error, g_free);
  a->first_exit = -1;
  g_clear_pointer(&a->stop_reason, g_free);
  a->not_processed = 0;
}

// A run holds the application: the process outlives a closed window until
// the tool has finished.
static void hold_application(bool hold) {
  GApplication *app = g_application_get_default();
  // Without a default application there is nothing to hold. The hold taken in reset_for is matched
  // by one release in finish_operation.
  if (!app) return;
  if (hold)
    g_application_hold(app);
  else
    g_application_release(app);
}

// Wipes the previous result and puts the bar into its running state. Callers then set the log
// files, start the ticker and start the tool, in that order. The old title is freed before the new
// one is copied, so the two must not be the same string.
static void reset_for(Activity *a, int32_t kind, const char *title, bool show_log, ActivityFinishFunc cb,
                      gpointer data) {
  g_clear_pointer(&a->run, tool_run_free);
  a->kind = kind;
  a->finish_cb = cb;
  a->finish_data = data;
  g_free(a->title);
  a->title = g_strdup(title);
  g_clear_pointer(&a->status_text, g_free);
  g_clear_pointer(&a->check_summary, g_free);
  g_clear_pointer(&a->full_log, g_free);
  a->fraction = 0;
  a->check_warned = a->step_error = a->has_result = a->removing_step = a->upgrading_step = FALSE;
  a->checks_done = 0;
  a->running = TRUE;
  // Needed for single runs too: leftover batch fields would otherwise enter the totals in
  // update_progress.
  clear_batch(a);
  gtk_list_store_clear(a->log_store);
  a->follow_end = TRUE;
  gtk_adjustment_set_value(a->log_adjustment, 0);
  GtkStyleContext *style = gtk_widget_get_style_context(a->bar);
  for (const char *c : {"zem-error", "zem-warning", "zem-success"}) gtk_style_context_remove_class(style, c);
  gtk_widget_hide(a->icon);
  gtk_widget_hide(a->close_button);
  gtk_widget_show(a->spinner);
  gtk_spinner_start(GTK_SPINNER(a->spinner));
  // Shows the title alone, so it has to come after the title was replaced.
  set_status_text(a, nullptr);
  gtk_widget_show(a->status);
  gtk_label_set_text(GTK_LABEL(a->elapsed), "");
  gtk_widget_show(a->elapsed);
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(a->progress), 0);
  gtk_widget_show(a->progress);
  gtk_widget_hide(a->count);
  // Pulses until the counts give a total of at least two.
  a->pulse_mode = TRUE;
  activity_set_log_shown(a, show_log);
  gtk_widget_show(a->bar);
  hold_application(true);
}

// Takes over the list and frees it with the next one or in activity_free. Null means no logs are
// watched.
static void set_log_files(Activity *a, char **files) {
  g_strfreev(a->log_files);
  a->log_files = files;
}

static void on_line(ToolRun *run, const RawLine *line, gpointer data);
static void on_single_finished(ToolRun *run, const ToolResult *result, gpointer data);
static void on_step_finished(ToolRun *run, const ToolResult *result, gpointer data);

static bool can_start(const Activity *a) { return !a->running && !a->destroyed_while_running; }

gboolean activity_run_tool(Activity *a, const RunJob *job, ActivityFinishFunc cb, gpointer user_data) {
  // A refusal leaves the current run and its result untouched, and the callback is not called.
  if (!can_start(a) || !job->argv || !job->argv[0]) return FALSE;
  reset_for(a, job->kind, job->title, job->show_log, cb, user_data);
  char *base = g_path_get_basename(job->argv[0]);
  // The base name is compared, so a full path to the tool matches as well. The flag changes how
  // step_text words the planning step.
  a->removing_step = strcmp(base, "zem-rm") == 0;
  g_free(base);
  set_log_files(a, job->log_files ? g_strdupv(const_cast<char **>(job->log_files)) : nullptr);
  // Must follow set_log_files and precede tool_run, or the recorded log sizes would be wrong.
  start_ticker(a);
  a->run = tool_run(job->argv, job->kind, job->packages, on_line, on_single_finished, a);
  return TRUE;
}

// Names in order, the first of each kept.
static char **unique_names(char **names) {
  GPtrArray *out = g_ptr_array_new();
  // The set borrows its keys from the input, while the result holds copies. A null input gives an
  // empty list, not null, so callers can walk the result directly.
  GHashTable *seen = g_hash_table_new(g_str_hash, g_str_equal);
  for (char **n = names; n && *n; n++)
    if (g_hash_table_add(seen, *n)) g_ptr_array_add(out, g_strdup(*n));
  g_hash_table_destroy(seen);
  g_ptr_array_add(out, nullptr);
  return reinterpret_cast<char **>(g_ptr_array_free(out, FALSE));
}

static char **joined_log_files(const BatchStep *steps, int32_t count) {
  GPtrArray *all = g_ptr_array_new();
  for (int32_t i = 0; i < count; i++)
    for (char **f = steps[i].log_files; f && *f; f++) g_ptr_array_add(all, *f);
  g_ptr_array_add(all, nullptr);
  // The collected pointers still belong to the steps; unique_names makes the copies, so only the
  // array is freed here.
  char **out = unique_names(reinterpret_cast<char **>(all->pdata));
  g_ptr_array_free(all, TRUE);
  return out;
}

static void start_next_step(Activity *a);

gboolean activity_run_batches(Activity *a, const char *title, const BatchStep *steps, int32_t count,
                              ActivityFinishFunc cb, gpointer user_data) {
  int32_t packages = 0;
  for (int32_t i = 0; i < count; i++) packages += steps[i].packages ? g_strv_length(steps[i].packages) : 0;
  // A batch without a single package is refused, so at least one step has work when the first is
  // chosen.
  if (!can_start(a) || count <= 0 || packages == 0) return FALSE;
  reset_for(a, TOOL_PACKAGE_OP, title, false, cb, user_data);
  a->batch = TRUE;
  a->steps = g_new0(BatchStep, count);
  a->step_count = count;
  for (int32_t i = 0; i < count; i++) {
    a->steps[i].kind = steps[i].kind;
    a->steps[i].argv = g_strdupv(steps[i].argv);
    // Copied without duplicates, so the total below counts "a a b" as 2. The caller may free its
    // own steps once this function returns.
    a->steps[i].packages = unique_names(steps[i].packages);
    a->steps[i].log_files = g_strdupv(steps[i].log_files);
    a->batch_total += static_cast<int32_t>(g_strv_length(a->steps[i].packages));
  }
  // Both sets own their keys, because the names added later come from lines that do not outlive
  // the callback.
  a->removed = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  a->skipped = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  set_log_files(a, joined_log_files(a->steps, count));
  start_ticker(a);
  start_next_step(a);
  return TRUE;
}

// --- batch steps ---------------------------------------------------------------------

static void drop_removed(Activity *a, BatchStep *step) {
  // Filters out packages that earlier steps already removed, perhaps along with something else. If
  // removing "a" also took "b", a later step naming "b" goes on without it.
  GPtrArray *left = g_ptr_array_new();
  for (char **p = step->packages; *p; p++) {
    if (!g_hash_table_contains(a->removed, *p)) {
      g_ptr_array_add(left, g_strdup(*p));
      continue;
    }
    add_kind_row(a, "info", *p, _("already removed, left out"));
    // The package counts as removed and as done, so the progress can still reach the total. It has
    // left the step's list, so the next call does not count it again.
    a->done_per_kind[0]++;
    a->done_before_step++;
  }
  g_ptr_array_add(left, nullptr);
  g_strfreev(step->packages);
  step->packages = reinterpret_cast<char **>(g_ptr_array_free(left, FALSE));
}

static char *step_status(int32_t kind, int n) {
  switch (kind) {
    case 0: return g_strdup_printf(ngettext("Removing %d package", "Removing %d packages", n), n);
    case 1: return g_strdup_printf(ngettext("Upgrading %d package", "Upgrading %d packages", n), n);
    default: return g_strdup_printf(ngettext("Installing %d package", "Installing %d packages", n), n);
  }
}

// Builds the command and its packages from borrowed strings; only the array itself is new.
static char **step_argv(const BatchStep *step) {
  GPtrArray *argv = g_ptr_array_new();
  for (char **s = step->argv; s && *s; s++) g_ptr_array_add(argv, *s);
  for (char **s = step->packages; *s; s++) g_ptr_array_add(argv, *s);
  g_ptr_array_add(argv, nullptr);
  return reinterpret_cast<char **>(g_ptr_array_free(argv, FALSE));
}

static void start_next_step(Activity *a) {
  // The filter covers the remaining steps, not just the next one, so a step left empty is passed
  // over below instead of starting its tool without packages.
  for (int32_t i = a->step_index; i < a->step_count; i++) drop_removed(a, &a->steps[i]);
  while (a->step_index < a->step_count && !a->steps[a->step_index].packages[0]) a->step_index++;
  // The regular end of a batch: no step with packages is left.
  if (a->step_index >= a->step_count) {
    finish_operation(a, nullptr);
    return;
  }
  BatchStep *step = &a->steps[a->step_index];
  // These flags describe one step. note_batch_line and step_text read them while its lines arrive,
  // so they are set before the tool starts.
  a->step_error = FALSE;
  a->skipped_in_step = 0;
  a->removing_step = step->kind == 0;
  a->upgrading_step = step->kind == 1;
  char *status = step_status(step->kind, static_cast<int>(g_strv_length(step->packages)));
  add_kind_row(a, "step", nullptr, status);
  set_status_text(a, status);
  g_free(status);
  char **argv = step_argv(step);
  g_clear_pointer(&a->run, tool_run_free);
  a->run = tool_run(argv, TOOL_PACKAGE_OP, step->packages, on_line, on_step_finished, a);
  g_free(argv);  // the strings belong to the step
  // Shows the packages just left out, without waiting for the tool's first line.
  update_progress(a);
}

static bool in_step(const BatchStep *step, const char *name) {
  for (char **p = step->packages; *p; p++)
    if (strcmp(*p, name) == 0) return true;
  return false;
}

// 0 stands for a package without a result: no run, no plan, a name not in the plan, or one planned
// but not yet decided.
static int32_t plan_state(const ToolRun *run, const char *name) {
  return run && run->plan_set ? GPOINTER_TO_INT(g_hash_table_lookup(run->plan_set, name)) : 0;
}

// If the current step names a, b and c and only a has a result, and the next step names d and e
// with e already removed, then b, c and d make 3.
static int32_t count_not_processed(const Activity *a) {
  int32_t n = 0;
  for (char **p = a->steps[a->step_index].packages; *p; p++)
    if (plan_state(a->run, *p) == 0) n++;
  for (int32_t i = a->step_index + 1; i < a->step_count; i++)
    for (char **p = a->steps[i].packages; *p; p++)
      if (!g_hash_table_contains(a->removed, *p)) n++;
  return n;
}

// Adds the finished step to the batch totals. It reads the current step, so it must run before
// step_index moves on.
static void note_step_counts(Activity *a, const ToolRun *run, const ToolResult *r) {
  const BatchStep *step = &a->steps[a->step_index];
  int32_t ok = 0, error = 0, done = 0, total = 0;
  tool_run_plan_results(run, &ok, &error);
  tool_run_counts(run, &done, &total);
  int32_t packages = static_cast<int32_t>(g_strv_length(step->packages));
  // Skipped packages are reported as ok too, so they are taken out: 5 ok with 2 skipped count as 3
  // upgraded.
  a->done_per_kind[step->kind] += ok - a->skipped_in_step;
  a->ran_per_kind[step->kind] = 1;
  a->skipped_in_all += a->skipped_in_step;
  a->failed += error;
  // A step of 4 packages whose plan grew to 6 adds 6 here and 2 to the batch total below. Both
  // then stay in line with what update_progress showed during the step.
  a->done_before_step += std::max(packages, total);
  a->batch_total += std::max(0, total - packages);
  // A tool that did not start has no result to judge; on_step_finished turns that case into the
  // stop reason.
  if (!r->spawned) return;
  a->some_step_started = TRUE;
  if (!tool_result_ok(r)) a->all_ok = FALSE;
  if (!a->first_error && r->error_text) a->first_error = g_strdup(r->error_text);
  // Kept only when no error line explains the failure, and only from the first such step; a
  // negative value means none yet.
  if (a->first_exit < 0 && r->done_seen && !r->error_seen && r->exit_status > 0) a->first_exit = r->exit_status;
}

static void on_step_finished(ToolRun *run, const ToolResult *r, gpointer data) {
  auto *a = static_cast<Activity *>(data);
  note_step_counts(a, run, r);
  if (a->destroyed_while_running) {
    finish_operation(a, nullptr);  // no further tool starts once nobody follows the batch
    return;
  }
  // Reaching its "done" line is enough for the batch to go on, even if some packages failed; those
  // are in the totals already.
  if (r->spawned && r->done_seen) {
    a->step_index++;
    start_next_step(a);
    return;
  }
  // Without a "done" line the state of the step is unknown, so no later step is started.
  if (r->spawned) {
    a->stop_reason = r->exit_status < 0
                         ? g_strdup(_("the tool stopped before reporting a result"))
                         : g_strdup_printf(_("the tool stopped before reporting a result (exit %d)"), r->exit_status);
  } else {
    const char *error = r->error_text ? r->error_text : "?";
    if (!a->destroyed_while_running) add_kind_row(a, "error", nullptr, error);
    a->stop_reason = g_strdup_printf(_("the tool could not be started: %s"), error);
  }
  // Reads the plan of a->run and the current step, so neither may be replaced before this.
  a->not_processed = count_not_processed(a);
  finish_operation(a, nullptr);
}

// --- lines ---------------------------------------------------------------------------

static bool only_rule_chars(const char *s) {
  // Separator lines such as "=====" or "- - -" would be noise in the log and would hide the last
  // useful status.
  for (; *s; s++)
    if (!strchr("=- ", *s)) return false;
  return true;
}

static void command_line(Activity *a, const RawLine *line) {
  char *joined = g_strjoinv(" ", line->fields);
  char *clean = clean_terminal_line(joined);
  g_free(joined);
  // The cleaner returns null for a line with nothing visible. The last line that passes becomes
  // the status, and so the detail shown if the command fails.
  if (clean && !only_rule_chars(clean)) {
    add_kind_row(a, "info", nullptr, clean);
    set_status_text(a, clean);
  }
  g_free(clean);
}

static void check_line(Activity *a, const RawLine *line) {
  CheckSummary s;
  // The summary line adds no row and does not count as a check. It is kept for the final message,
  // and a later summary replaces it.
  if (check_summary_parse(line, &s)) {
    g_free(a->check_summary);
    a->check_summary = g_strdup(check_summary_text(s).c_str());
    g_free(a->full_log);
    a->full_log = s.log.empty() ? nullptr : g_strdup(s.log.c_str());
    // Failures count here as well, so a run that ends ok but reports some is shown as a warning.
    a->check_warned = s.warn > 0 || s.fail > 0;
    return;
  }
  add_kind_row(a, line->kind, line->package, line->text);
  a->checks_done++;
  char *status = g_strdup_printf(ngettext("%d check done", "%d checks done", a->checks_done), a->checks_done);
  set_status_text(a, status);
  g_free(status);
}

static bool kind_is(const RawLine *line, const char *kind) { return g_ascii_strcasecmp(line->kind, kind) == 0; }

static void note_batch_line(Activity *a, const RawLine *line) {
  if (!a->batch || !kind_is(line, "ok") || !*line->package) return;
  // Whatever a removal takes is remembered, including packages the step did not name; drop_removed
  // and count_not_processed rely on it.
  if (a->removing_step && strcmp(line->step, "remove") == 0) {
    g_hash_table_add(a->removed, g_strdup(line->package));
  } else if (a->upgrading_step && strcmp(line->step, "skip") == 0 &&
             in_step(&a->steps[a->step_index], line->package)) {
    // Only packages named in the step count as skipped, and the set spans the batch, so a repeated
    // line does not count twice.
    if (g_hash_table_add(a->skipped, g_strdup(line->package))) a->skipped_in_step++;
  }
}

static std::string package_and_text(const RawLine *line) {
  if (!*line->package) return line->text;
  char *s = g_strdup_printf("%s: %s", line->package, line->text);
  std::string out = s;
  g_free(s);
  return out;
}

static std::string step_text(const Activity *a, const RawLine *line) {
  const char *label = nullptr;
  // The tool's step names are reworded to fit the operation: planning a removal looks for
  // dependents, and an install within an upgrade is shown as upgrading.
  if (strcmp(line->step, "plan") == 0 && a->removing_step)
    label = _("Finding what depends on %s");
  else if (strcmp(line->step, "install") == 0 && a->upgrading_step)
    label = _("Upgrading %s");
  else
    label = activity_step_label(line->step);
  if (label && !strstr(label, "%s")) return label;
  // A label with a placeholder is of no use without a package name, so the tool's own text is
  // shown instead.
  if (!label || !*line->package) return package_and_text(line);
  std::string out = label;
  // The name is put in by plain replacement, not as a format argument, so a translated label is
  // not run as a format string.
  out.replace(out.find("%s"), 2, line->package);
  return out;
}

static void package_line(Activity *a, const RawLine *line) {
  note_batch_line(a, line);
  if (kind_is(line, "step")) {
    std::string text = step_text(a, line);
    add_kind_row(a, "step", nullptr, text.c_str());
    set_status_text(a, text.c_str());
  } else if (kind_is(line, "done")) {
    std::string summary = activity_result_summary(line->text);
    // The icon depends on error lines seen earlier in the step, because the "done" line itself
    // does not say whether all went well.
    add_kind_row(a, a->step_error ? "error" : "ok", nullptr, summary.c_str());
  } else {
    if (kind_is(line, "error")) a->step_error = TRUE;
    add_kind_row(a, line->kind, line->package, line->text);
    if (kind_is(line, "error") || (kind_is(line, "info") && !raw_line_is_steps(line)))
      set_status_text(a, package_and_text(line).c_str());
  }
  update_progress(a);
}

static void on_line(ToolRun *, const RawLine *line, gpointer data) {
  auto *a = static_cast<Activity *>(data);
  // The window may be gone by now, so lines arriving after activity_destroy must not reach a
  // widget.
  if (a->destroyed_while_running) return;
  if (a->kind == TOOL_COMMAND)
    command_line(a, line);
  else if (a->kind == TOOL_SYSTEM_CHECK)
    check_line(a, line);
  else
    package_line(a, line);
}

// --- finishing -----------------------------------------------------------------------

static void add_log_tails(Activity *a) {
  for (guint i = 0; a->log_files && a->log_files[i]; i++) {
    LogTail tail;
    // log_sizes runs parallel to log_files. A log that is unreadable or did not grow since the
    // start gets no heading.
    if (!read_log_tail(a->log_files[i], a->log_sizes[i], &tail)) continue;
    add_row(a, "text-x-generic-symbolic", _("Tool log"), a->log_files[i], false);
    // Marks that only the end of the log's new part follows.
    if (tail.cut) add_row(a, nullptr, nullptr, "…", true);
    for (const std::string &line : tail.lines) add_row(a, nullptr, nullptr, line.c_str(), true);
  }
}

static ActivityOutcome single_outcome(Activity *a, const ToolResult *r) {
  SingleRunEnd end{r, a->title, a->status_text, a->check_summary, static_cast<bool>(a->check_warned)};
  ActivityOutcome out = activity_single_outcome(end);
  // Only a tool that started can have written to its logs; for one that did not, the start error
  // is logged as the single row.
  if (r->spawned && !out.ok) add_log_tails(a);
  if (!r->spawned) add_kind_row(a, "error", nullptr, r->error_text ? r->error_text : "?");
  return out;
}

// Gathers the batch fields for the message; the pointers are borrowed and valid for this call. As
// with single runs, the logs are shown only after a failure and if a step really started.
static ActivityOutcome batch_outcome(Activity *a) {
  BatchEnd end{a->title, a->stop_reason, a->not_processed, {}, {}, a->skipped_in_all, a->failed, a->first_error,
               a->first_exit, static_cast<bool>(a->all_ok)};
  for (int k = 0; k < 3; k++) {
    end.done[k] = a->done_per_kind[k];
    end.ran[k] = a->ran_per_kind[k] != 0;
  }
  ActivityOutcome out = activity_batch_outcome(end);
  if (!out.ok && a->some_step_started) add_log_tails(a);
  return out;
}

static void show_outcome(Activity *a, const ActivityOutcome &out) {
  // Both tables are indexed by ActivityStyle, so their order must follow the enum: success,
  // warning, error.
  static const char *const icons[] = {"emblem-ok-symbolic", "dialog-warning-symbolic", "dialog-error-symbolic"};
  static const char *const styles[] = {"zem-success", "zem-warning", "zem-error"};
  gtk_spinner_stop(GTK_SPINNER(a->spinner));
  gtk_widget_hide(a->spinner);
  gtk_widget_hide(a->progress);
  gtk_widget_hide(a->count);
  gtk_widget_hide(a->elapsed);
  activity_set_note(a, nullptr);
  gtk_image_set_from_icon_name(GTK_IMAGE(a->icon), icons[out.style], GTK_ICON_SIZE_BUTTON);
  gtk_widget_show(a->icon);
  // The class stays until reset_for removes all three at the next start.
  gtk_style_context_add_class(gtk_widget_get_style_context(a->bar), styles[out.style]);
  // Written directly and not through set_status_text, because the message already begins with the
  // title.
  gtk_label_set_text(GTK_LABEL(a->status), out.message.c_str());
  char *tooltip = a->full_log ? g_strdup_printf(_("%s\nFull log: %s"), out.message.c_str(), a->full_log)
                              : g_strdup(out.message.c_str());
  gtk_widget_set_tooltip_text(a->status, tooltip);
  g_free(tooltip);
  gtk_widget_show(a->close_button);
  // A failure opens the log by itself; otherwise the pane stays as the user left it.
  if (out.style == STYLE_ERROR) activity_set_log_shown(a, TRUE);
  gtk_widget_show(a->bar);
}

// The single end for all runs. A null result means a batch, whose totals are already in the
// fields.
static void finish_operation(Activity *a, const ToolResult *single) {
  stop_ticker(a);
  // Cleared before the callback, so the callback can start another run or destroy the bar straight
  // away.
  a->running = FALSE;
  a->has_result = TRUE;
  // The owner has gone: nothing is shown or reported, only the memory and the hold are given up.
  if (a->destroyed_while_running) {
    activity_free(a);
    hold_application(false);
    return;
  }
  ActivityOutcome out = single ? single_outcome(a, single) : batch_outcome(a);
  show_outcome(a, out);
  if (a->finish_cb) a->finish_cb(out.ok, a->finish_data);
  // Released last. If the callback started a new run, its hold is already in place and the
  // application does not quit in between. This step does not read a, which the callback may have
  // freed.
  hold_application(false);
}

static void on_single_finished(ToolRun *, const ToolResult *r, gpointer data) {
  finish_operation(static_cast<Activity *>(data), r);
}

// --- the end -------------------------------------------------------------------------

static void forget_content(Activity *a) {
  if (!a->content) return;
  // The handler carries a as its data and the weak pointer refers to a field of it, so both must
  // be undone before a is freed or content is replaced.
  g_signal_handlers_disconnect_by_func(a->content, reinterpret_cast<gpointer>(on_content_allocated), a);
  g_object_remove_weak_pointer(G_OBJECT(a->content), reinterpret_cast<gpointer *>(&a->content));
  a->content = nullptr;
}

// Touches no widget but the bar it holds: the window may be gone.
static void activity_free(Activity *a) {
  stop_ticker(a);
  if (a->fit_idle) g_source_remove(a->fit_idle);
  forget_content(a);
  // Another holder may keep the adjustment alive longer, and its signals would then arrive with a
  // freed pointer.
  g_signal_handlers_disconnect_by_data(a->log_adjustment, a);
  g_object_unref(a->log_adjustment);
  g_clear_pointer(&a->run, tool_run_free);
  clear_batch(a);
  g_free(a->title);
  g_free(a->status_text);
  g_free(a->check_summary);
  g_free(a->full_log);
  g_strfreev(a->log_files);
  g_free(a->log_sizes);
  g_object_unref(a->log_store);
  pango_attr_list_unref(a->dim_attrs);
  // Gives up the reference taken in activity_new; a parent that still holds the bar keeps it
  // alive.
  g_object_unref(a->bar);
  g_free(a);
}

void activity_destroy(Activity *a) {
  if (!a) return;
  if (!a->running) {
    activity_free(a);
    return;
  }
  // The tool is not stopped. Its callbacks still use a, so the memory stays until finish_operation
  // sees this flag and frees it.
  a->destroyed_while_running = TRUE;
  a->finish_cb = nullptr;
  stop_ticker(a);
  if (a->fit_idle) g_source_remove(a->fit_idle);
  // Cleared because activity_free runs later and would remove the same source again.
  a->fit_idle = 0;
  forget_content(a);
}
