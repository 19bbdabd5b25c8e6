// The clock label and its timer, and the calendar popup under the clock.
#include <libintl.h>

#include "clock_logic.h"
#include "panel.h"
#include "panel_modules.h"
#include "task_logic.h"

namespace {

// The popup's widgets and browsing state. The widgets are null until the first opening builds
// them; closing only hides the window, so they stay valid and are reused.
struct CalendarPopup {
  GtkWidget *window = nullptr;
  GtkWidget *wday_label = nullptr, *date_label = nullptr, *title_label = nullptr, *grid = nullptr;
  YearMonth shown;
  // Zero until the first hide, which switches the reopen guard off.
  gint64 last_hide_us = 0;  // monotonic
  // The part of a smooth scroll that has not yet made up a whole step, carried from one event to
  // the next.
  double scroll_acc = 0;
};

CalendarPopup cal;
// GLib source id of the pending tick, 0 when there is none.
guint clock_timer = 0;
constexpr gint64 REOPEN_GUARD_US = 300000;

// The id is cleared first so that clock_schedule does not remove the source now running. Each tick
// arms a new one-shot timer from the current time, so small delays do not add up.
gboolean clock_tick(gpointer) {
  clock_timer = 0;
  clock_update();
  clock_schedule();
  return G_SOURCE_REMOVE;
}

void add_classes(GtkWidget *w, const std::vector<std::string> &classes) {
  GtkStyleContext *ctx = gtk_widget_get_style_context(w);
  for (const std::string &c : classes) gtk_style_context_add_class(ctx, c.c_str());
}

GtkWidget *class_label(const char *style_class) {
  GtkWidget *label = gtk_label_new("");
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  add_classes(label, {style_class});
  return label;
}

// Draws the month in cal.shown again from nothing. Today's date is read on each redraw, so the
// highlight is right even after midnight.
void calendar_grid() {
  container_clear(cal.grid);
  gtk_label_set_text(GTK_LABEL(cal.title_label), calendar_title(cal.shown).c_str());
  GDateTime *now = g_date_time_new_now_local();
  CalendarDate today{g_date_time_get_year(now), g_date_time_get_month(now),
                     g_date_time_get_day_of_month(now)};
  g_date_time_unref(now);
  for (const CalendarCell &c : calendar_cells(cal.shown, week_start(), panel.settings.clock_weeks, today)) {
    GtkWidget *label = gtk_label_new(c.text.c_str());
    add_classes(label, c.classes);
    gtk_grid_attach(GTK_GRID(cal.grid), label, c.col, c.row, 1, 1);
  }
  // New GTK 3 widgets start hidden, so the fresh labels must be shown even when the popup is
  // already open.
  gtk_widget_show_all(cal.grid);
}

// Returns to the current month and refreshes the weekday and date above it. Browsing with
// calendar_move changes only the month, so that heading keeps showing today.
void calendar_today() {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 1 become year 2024, month 2.
  cal.shown = {tm.tm_year + 1900, tm.tm_mon + 1};
  gtk_label_set_text(GTK_LABEL(cal.wday_label), calendar_weekday_text(t).c_str());
  gtk_label_set_text(GTK_LABEL(cal.date_label), calendar_date_text(t).c_str());
  calendar_grid();
}

void calendar_move(int n) {
  cal.shown = month_add(cal.shown, n);
  calendar_grid();
}

gboolean popup_hide_if_inactive(gpointer) {
  if (cal.window && !gtk_window_is_active(GTK_WINDOW(cal.window))) popup_hide();
  return G_SOURCE_REMOVE;
}

// This handler runs before GtkWindow's own, which clears the active flag. FALSE lets that one run,
// and the idle then reads the updated flag, so focus that comes straight back does not close the
// popup.
gboolean popup_focus_out(GtkWidget *, GdkEventFocus *, gpointer) {
  g_idle_add(popup_hide_if_inactive, nullptr);
  return FALSE;
}

// TRUE stops GTK from destroying the window, which would leave the pointers in cal dangling.
gboolean calendar_delete(GtkWidget *, GdkEvent *, gpointer) {
  popup_hide();
  return TRUE;
}

void move_back() {
  calendar_move(-1);
}
void move_on() {
  calendar_move(1);
}

// The popup's keys; others are left to the window.
struct CalendarKey {
  guint keyval;
  void (*run)();
};
constexpr CalendarKey CALENDAR_KEYS[] = {
    {GDK_KEY_Escape, popup_hide}, {GDK_KEY_Left, move_back},    {GDK_KEY_Page_Up, move_back},
    {GDK_KEY_Right, move_on},     {GDK_KEY_Page_Down, move_on}, {GDK_KEY_Home, calendar_today},
};

// Only the key value is compared, so modifiers make no difference. TRUE keeps a handled key from
// going further.
gboolean calendar_key(GtkWidget *, GdkEventKey *event, gpointer) {
  for (const CalendarKey &k : CALENDAR_KEYS)
    if (k.keyval == event->keyval) {
      k.run();
      return TRUE;
    }
  return FALSE;
}

// Up goes to earlier months, down to later ones. Smooth devices send small deltas, gathered in
// cal.scroll_acc until they make a step. The event is consumed even when the month stays.
gboolean calendar_scroll(GtkWidget *, GdkEventScroll *event, gpointer) {
  int step = 0;
  if (event->direction == GDK_SCROLL_UP) step = -1;
  if (event->direction == GDK_SCROLL_DOWN) step = 1;
  if (event->direction == GDK_SCROLL_SMOOTH) step = scroll_accumulate(&cal.scroll_acc, event->delta_y);
  if (step) calendar_move(step);
  return TRUE;
}

// The user data is itself the function to call, so only functions of type void() may be connected
// with it.
void on_nav_clicked(GtkButton *, gpointer run) {
  reinterpret_cast<void (*)()>(run)();
}

GtkWidget *nav_row() {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_margin_top(row, 12);
  GtkWidget *prev = panel_icon_button("go-previous-symbolic");
  GtkWidget *next = panel_icon_button("go-next-symbolic");
  cal.title_label = class_label("cal-title");
  // Overrides the start alignment class_label gives, as the title sits centred between the arrows.
  gtk_widget_set_halign(cal.title_label, GTK_ALIGN_CENTER);
  GtkWidget *title = flat_button(cal.title_label, nullptr);
  gtk_widget_set_tooltip_text(title, "Today");
  g_signal_connect(prev, "clicked", G_CALLBACK(on_nav_clicked), reinterpret_cast<gpointer>(move_back));
  g_signal_connect(next, "clicked", G_CALLBACK(on_nav_clicked), reinterpret_cast<gpointer>(move_on));
  g_signal_connect(title, "clicked", G_CALLBACK(on_nav_clicked), reinterpret_cast<gpointer>(calendar_today));
  gtk_box_pack_start(GTK_BOX(row), prev, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), title, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), next, FALSE, FALSE, 0);
  return row;
}

// Creates the labels and the grid that calendar_today and calendar_grid write to, so it has to run
// before either of them.
GtkWidget *calendar_column() {
  GtkWidget *col = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  cal.wday_label = class_label("cal-wday");
  cal.date_label = class_label("cal-date");
  cal.grid = gtk_grid_new();
  gtk_grid_set_column_homogeneous(GTK_GRID(cal.grid), TRUE);
  gtk_grid_set_row_spacing(GTK_GRID(cal.grid), 2);
  gtk_grid_set_column_spacing(GTK_GRID(cal.grid), 2);
  gtk_box_pack_start(GTK_BOX(col), cal.wday_label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(col), cal.date_label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(col), nav_row(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(col), cal.grid, FALSE, FALSE, 0);
  return col;
}

// An ordinary window that can take focus: its keys need focus, and losing it is what closes the
// popup.
GtkWidget *calendar_window() {
  GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(w, "ombel-panel-cal");
  gtk_window_set_title(GTK_WINDOW(w), "Ombel Calendar");
  gtk_window_set_decorated(GTK_WINDOW(w), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w), TRUE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(w), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(w), TRUE);
  gtk_window_set_type_hint(GTK_WINDOW(w), GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_widget_add_events(w, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(popup_focus_out), nullptr);
  g_signal_connect(w, "key-press-event", G_CALLBACK(calendar_key), nullptr);
  g_signal_connect(w, "scroll-event", G_CALLBACK(calendar_scroll), nullptr);
  g_signal_connect(w, "delete-event", G_CALLBACK(calendar_delete), nullptr);
  popup_shape_attach(w);
  return w;
}

void calendar_build() {
  cal.window = calendar_window();
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 20);
  gtk_container_set_border_width(GTK_CONTAINER(row), 16);
  if (panel.settings.notify_enabled) {
    gtk_box_pack_start(GTK_BOX(row), notify_centre_new(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), gtk_separator_new(GTK_ORIENTATION_VERTICAL), FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(row), calendar_column(), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(cal.window), row);
  // Shows the content but not the window, which calendar_popup maps only after placing it.
  gtk_widget_show_all(row);
  if (panel.settings.notify_enabled) notify_history_row();
}

// Centred under the clock, 8 px inside the monitor, below the bar.
void calendar_place(const PanelWindow *bar) {
  // Lets the window shrink again if its content has become smaller since the last opening.
  gtk_window_resize(GTK_WINDOW(cal.window), 1, 1);
  GtkRequisition natural;
  gtk_widget_get_preferred_size(cal.window, nullptr, &natural);
  int bx = 0, by = 0;
  gtk_widget_translate_coordinates(bar->clock_button, bar->window, 0, 0, &bx, &by);
  const PanelRect &m = bar->geometry;
  // With a monitor at x 1920, 1920 wide, a 120 px button at 900 and a 400 px popup, x is 1920 +
  // 900 + 60 - 200 = 2680. With the button at 1800 it would be 3580, so the right limit of 3432
  // applies.
  int x = m.x + bx + gtk_widget_get_allocated_width(bar->clock_button) / 2 - natural.width / 2;
  if (x > m.x + m.width - natural.width - 8)
    x = m.x + m.width - natural.width - 8;
  else if (x < m.x + 8)
    x = m.x + 8;
  gtk_window_move(GTK_WINDOW(cal.window), x, m.y + panel.settings.height + 4);
}

// Toggles the popup under the clicked bar's clock; data is that bar's slot.
void calendar_popup(GtkButton *, gpointer data) {
  if (calendar_visible()) {
    popup_hide();
    return;
  }
  // Pressing the clock may already have closed the popup through its loss of focus. Without this
  // wait, the same click would open it again at once.
  if (cal.last_hide_us && g_get_monotonic_time() - cal.last_hide_us < REOPEN_GUARD_US) return;
  openbox_corner_radius();
  if (!cal.window) calendar_build();
  // The texts must be filled in before calendar_place, which measures the window's natural size.
  calendar_today();
  if (panel.settings.notify_enabled) notify_calendar_opened();
  calendar_place(static_cast<const PanelWindow *>(data));
  gtk_widget_show(cal.window);
  // The click's own timestamp lets the window manager see the request as the user's and grant
  // focus.
  gtk_window_present_with_time(GTK_WINDOW(cal.window), gtk_get_current_event_time());
}

}  // namespace

// Sets the same text on every built bar. It is set as markup, which is why clock_text escapes it.
void clock_update() {
  std::string text = clock_text(panel.settings, time(nullptr), clock_uses_12h());
  for (int i = 0; i < panel.bar_count; i++)
    if (panel.bars[i].clock_label) gtk_label_set_markup(GTK_LABEL(panel.bars[i].clock_label), text.c_str());
}

// Replaces a pending timer, so it can be called again after the seconds setting changes and there
// is still only one timer.
void clock_schedule() {
  if (clock_timer) g_source_remove(clock_timer);
  int period = panel.settings.clock_seconds ? 1 : 60;
  clock_timer =
      g_timeout_add(static_cast<guint>(clock_delay_ms(period, g_get_real_time())), clock_tick, nullptr);
}

// To be run once for each set of new bars: their buttons have no handler yet, but a second
// connection would open and close the popup in one click.
void clock_bars_built() {
  for (int i = 0; i < panel.bar_count; i++)
    g_signal_connect(panel.bars[i].clock_button, "clicked", G_CALLBACK(calendar_popup), &panel.bars[i]);
  clock_update();
  clock_schedule();
}

// GTK returns a separate list of the children, so destroying them while walking it is fine. Only
// the list itself is ours to free.
void container_clear(GtkWidget *container) {
  GList *children = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList *l = children; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(children);
}

bool calendar_visible() {
  return cal.window && gtk_widget_get_visible(cal.window);
}

void popup_hide() {
  // A repeated call must not renew the hide time, or the guard would block reopening for longer
  // than intended.
  if (!calendar_visible()) return;
  gtk_widget_hide(cal.window);
  cal.last_hide_us = g_get_monotonic_time();
}
