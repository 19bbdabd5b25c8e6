// The view's repaint, its tick on the main loop, the scroll adjustments,
// the state update, new windows, the theme and the descriptor watch.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <glib-unix.h>

#include "settings.h"
#include "view.h"

// Keeps each view's image surface in step with the shell and runs the shell's ticks. Callers set
// changed or full_repaint, and view_repaint uses these to choose between a partial paint, a scroll
// and a whole paint before it clears them. view_schedule_tick runs the shell, repaints, arms one
// timeout for the next tick and then reports state through properties and signals. Theme changes
// and the fetch descriptor reach the views through view_list. Signals can run application code, so
// references are held across them.
GList *view_list;

namespace {

// Widget units of a device rectangle, the far edges rounded up.
void queue_device_rect(VeltView *view, int32_t x, int32_t y, int32_t w, int32_t h) {
  // The near edges round down, so partly covered units are redrawn too: at scale 2, x = 3 and w =
  // 4 give x0 = 1 and x1 = 4.
  int s = view->scale;
  int x0 = x / s, y0 = y / s;
  int x1 = (x + w + s - 1) / s, y1 = (y + h + s - 1) / s;
  gtk_widget_queue_draw_area(GTK_WIDGET(view), x0, y0, x1 - x0, y1 - y0);
}

bool paint_changed(VeltView *view, uint8_t *data, int stride) {
  int32_t rects[8 * 4];
  int32_t n = shell_paint_changed(view->shell, data, stride, rects, 8);
  // A negative count means the shell could not paint in parts, and view_repaint falls back to
  // paint_whole. Zero is a success with nothing to redraw.
  if (n < 0) return false;
  for (int32_t i = 0; i < n; ++i)
    queue_device_rect(view, rects[4 * i], rects[4 * i + 1], rects[4 * i + 2], rects[4 * i + 3]);
  return true;
}

void paint_whole(VeltView *view, uint8_t *data, int stride) {
  GtkWidget *widget = GTK_WIDGET(view);
  if (view->full_repaint || view->changed) {
    shell_paint(view->shell, data, stride);
    gtk_widget_queue_draw(widget);
    return;
  }
  int32_t dy = 0;
  // With neither flag set, only the scroll position can matter, so the shell first tries to reuse
  // the painted pixels. After a shift by dy the whole widget is redrawn, since all of it moved;
  // with dy at 0 nothing is queued.
  if (!shell_paint_scroll(view->shell, data, stride, &dy)) {
    shell_paint(view->shell, data, stride);
    gtk_widget_queue_draw(widget);
  } else if (dy != 0) {
    gtk_widget_queue_draw(widget);
  }
}

// A full paint into a scratch buffer compared with the surface.
void paint_check(VeltView *view, const uint8_t *data, int stride) {
  if (!shell_paint_checking()) return;
  int w = cairo_image_surface_get_width(view->surface), h = cairo_image_surface_get_height(view->surface);
  std::vector<uint8_t> scratch(static_cast<size_t>(stride) * h);
  shell_paint(view->shell, scratch.data(), stride);
  shell_paint_compare(view->shell, data, scratch.data(), stride, w, h, 0);
}

gboolean repaint_idle(gpointer data) {
  VeltView *view = VELT_VIEW(data);
  // Cleared before painting, so a repaint asked for meanwhile can queue a new idle.
  view->repaint_idle = 0;
  view_repaint(view);
  return G_SOURCE_REMOVE;
}

gboolean tick_idle(gpointer data) {
  VeltView *view = VELT_VIEW(data);
  view->tick_idle = 0;
  view_schedule_tick(view);
  return G_SOURCE_REMOVE;
}

gboolean tick_timeout(gpointer data) {
  VeltView *view = VELT_VIEW(data);
  // This source ends when the callback returns, so its id must be forgotten before
  // view_schedule_tick, which removes whatever tick_source names.
  view->tick_source = 0;
  view_schedule_tick(view);
  return G_SOURCE_REMOVE;
}

// Only the media frames changed: their rectangle alone.
bool paint_media(VeltView *view) {
  int32_t x, y, w, h;
  if (!view->surface || !shell_dirty(view->shell, &x, &y, &w, &h)) return false;
  // Cairo must finish its own drawing before the pixels are written directly, and be told of the
  // change afterwards.
  cairo_surface_flush(view->surface);
  shell_paint_rect(view->shell, cairo_image_surface_get_data(view->surface),
                   cairo_image_surface_get_stride(view->surface), x, y, w, h);
  cairo_surface_mark_dirty(view->surface);
  queue_device_rect(view, x, y, w, h);
  return true;
}

int32_t next_delay(VeltView *view, int32_t delay, gint64 start) {
  // While a page loads the view ticks at least every 500 ms, even when the shell asked for no tick
  // with a negative delay.
  if (shell_loading(view->shell, nullptr) && (delay < 0 || delay > 500)) delay = 500;
  if (delay > 0) {
    // The delay counts from the start of the tick, so the time already spent is taken off: 100 ms
    // with 30 spent leaves 70, and with 130 spent leaves 0.
    gint64 spent = (g_get_monotonic_time() - start) / 1000;
    delay = static_cast<int32_t>(std::max<gint64>(0, delay - spent));
  }
  return delay;
}

void vadjustment_changed(GtkAdjustment *adjustment, VeltView *view) {
  // Ignores the changes that view_update_adjustments makes itself; otherwise each repaint would
  // feed its scroll position back to the shell and queue another.
  if (view->adjusting || !view->shell) return;
  shell_scroll_to(view->shell, static_cast<int32_t>(gtk_adjustment_get_value(adjustment) * view->scale));
  view_queue_repaint(view);
}

// Sinking turns a new adjustment's floating reference into the view's own, and adds one to an
// adjustment that is already owned.
GtkAdjustment *adjustment_own(GtkAdjustment *adjustment) {
  if (!adjustment) adjustment = gtk_adjustment_new(0, 0, 0, 0, 0, 0);
  return GTK_ADJUSTMENT(g_object_ref_sink(adjustment));
}

void notify_if(VeltView *view, int *field, int value, const char *name) {
  if (*field == value) return;
  *field = value;
  g_object_notify(G_OBJECT(view), name);
}

void state_notify(VeltView *view, int32_t loading, int back, int forward) {
  GObject *object = G_OBJECT(view);
  // Notifications are held until all the fields are set, so a handler does not see a mix of old
  // and new state.
  g_object_freeze_notify(object);
  if (view->uri_changed) g_object_notify(object, "uri");
  if (view->title_changed) g_object_notify(object, "title");
  view->uri_changed = view->title_changed = 0;
  notify_if(view, &view->loading, loading > 0, "loading");
  notify_if(view, &view->can_back, back, "can-go-back");
  notify_if(view, &view->can_forward, forward, "can-go-forward");
  g_object_thaw_notify(object);
}

void theme_changed(GObject *, GParamSpec *, gpointer) {
  int dark = theme_is_dark();
  for (GList *l = view_list; l; l = l->next) {
    VeltView *view = VELT_VIEW(l->data);
    shell_dark(view->shell, dark);
    view->full_repaint = 1;
    view_repaint(view);
    view_queue_tick(view);
  }
}

gpointer ref_copy(gconstpointer object, gpointer) {
  return g_object_ref(const_cast<gpointer>(object));
}

gboolean view_fetch_ready(gint, GIOCondition, gpointer) {
  shell_route();
  // A tick can emit signals whose handlers destroy views. The copy holds references so the walk
  // stays valid, and the lookup skips views that have since left view_list.
  GList *copy = g_list_copy_deep(view_list, ref_copy, nullptr);
  for (GList *l = copy; l; l = l->next)
    if (g_list_find(view_list, l->data)) view_schedule_tick(VELT_VIEW(l->data));
  g_list_free_full(copy, g_object_unref);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void view_repaint(VeltView *view) {
  if (!view->surface || !view->shell) return;
  cairo_surface_flush(view->surface);
  uint8_t *data = cairo_image_surface_get_data(view->surface);
  int stride = cairo_image_surface_get_stride(view->surface);
  // A partial paint is tried only for changed content without a full repaint. The flags are
  // cleared after this, because paint_whole reads them too.
  if (!(view->changed && !view->full_repaint && paint_changed(view, data, stride)))
    paint_whole(view, data, stride);
  view->changed = 0;
  view->full_repaint = 0;
  paint_check(view, data, stride);
  cairo_surface_mark_dirty(view->surface);
  view_update_adjustments(view);
}

void view_queue_repaint(VeltView *view) {
  // Requests made before the idle runs collapse into one. The priority puts the repaint ahead of
  // tick_idle.
  if (!view->repaint_idle)
    view->repaint_idle = g_idle_add_full(G_PRIORITY_HIGH_IDLE, repaint_idle, view, nullptr);
}

void view_queue_tick(VeltView *view) {
  if (!view->tick_idle) view->tick_idle = g_idle_add(tick_idle, view);
}

void view_schedule_tick(VeltView *view) {
  if (!view->shell) return;
  g_object_ref(view);
  gint64 start = g_get_monotonic_time();
  int32_t what = 0;
  int32_t delay = shell_tick(view->shell, &what);
  // Zero means nothing changed. For 2 the media rectangle is painted alone, and if that fails the
  // view is marked as changed, as for other values.
  if (!(what == 2 && paint_media(view)) && what) view->changed = 1;
  view_repaint(view);
  delay = next_delay(view, delay, start);
  // At most one timeout is pending per view: the old one goes before the next is armed, and a
  // negative delay arms none.
  if (view->tick_source) g_source_remove(view->tick_source);
  view->tick_source = delay >= 0 ? g_timeout_add(static_cast<guint>(delay), tick_timeout, view) : 0;
  view_update_state(view);
  g_object_unref(view);
}

void view_update_adjustments(VeltView *view) {
  if (!view->shell || !view->hadjustment || !view->vadjustment) return;
  int32_t scroll = 0, content = 0, port = 0;
  shell_view(view->shell, &scroll, &content, &port);
  double s = view->scale, w = view->width;
  // The shell reports device pixels and the adjustments use widget units: a scroll of 300 at scale
  // 2 becomes 150. The upper bound is at least one page, even for short content.
  double value = scroll / s, upper = std::max(content, port) / s, page = port / s;
  view->adjusting = 1;
  gtk_adjustment_configure(view->hadjustment, 0, 0, w, 10, w, w);
  // A page step keeps 40 units of overlap, so a page of 600 moves 560; pages of 80 or less move by
  // their full height.
  gtk_adjustment_configure(view->vadjustment, value, 0, upper, 40, page <= 80 ? page : page - 40, page);
  view->adjusting = 0;
}

void view_set_hadjustment(VeltView *view, GtkAdjustment *adjustment) {
  if (view->hadjustment) g_object_unref(view->hadjustment);
  view->hadjustment = adjustment_own(adjustment);
  view_update_adjustments(view);
}

void view_set_vadjustment(VeltView *view, GtkAdjustment *adjustment) {
  if (view->vadjustment) {
    // The old adjustment may outlive this view elsewhere, so its handler, which points at the
    // view, has to go.
    g_signal_handlers_disconnect_by_data(view->vadjustment, view);
    g_object_unref(view->vadjustment);
  }
  view->vadjustment = adjustment_own(adjustment);
  g_signal_connect(view->vadjustment, "value-changed", G_CALLBACK(vadjustment_changed), view);
  view_update_adjustments(view);
}

void view_update_state(VeltView *view) {
  if (!view->shell) return;
  g_object_ref(view);
  int32_t loading = shell_loading(view->shell, nullptr);
  int back = shell_can_go(view->shell, -1) != 0, forward = shell_can_go(view->shell, 1) != 0;
  char *alert = view->alert_text, *window = view->window_url;
  // Taken off the view before any signal, so a nested update cannot deliver them twice. They are
  // freed below.
  view->alert_text = view->window_url = nullptr;
  // A load may start and end between two updates. Announcing it here lets listeners see loading go
  // on before state_notify turns it off.
  if (view->load_started && !view->loading) {
    view->loading = 1;
    g_object_notify(G_OBJECT(view), "loading");
  }
  view->load_started = 0;
  state_notify(view, loading, back, forward);
  if (alert) g_signal_emit(view, view_signals[SIGNAL_ALERT], 0, alert);
  // The shell is tested again because an alert handler may have closed the view.
  if (window && view->shell) view_open_new(view, window);
  g_free(alert);
  g_free(window);
  g_object_unref(view);
}

void view_refresh(VeltView *view) {
  view->full_repaint = 1;
  view_repaint(view);
  view_queue_tick(view);
  view_update_state(view);
}

void view_open_new(VeltView *view, const char *url) {
  if (!shell_may_open(view->shell, url)) return;
  // With nobody to supply a new view, the address loads in this one. When a handler exists but
  // returns no view, nothing is loaded.
  if (!g_signal_has_handler_pending(view, view_signals[SIGNAL_CREATE], 0, TRUE)) {
    velt_view_load_uri(view, url);
    return;
  }
  GtkWidget *made = nullptr;
  g_signal_emit(view, view_signals[SIGNAL_CREATE], 0, url, &made);
  if (made && VELT_IS_VIEW(made)) velt_view_load_uri(VELT_VIEW(made), url);
}

void view_text_to(VeltView *view, GdkAtom selection, const char *text) {
  GtkClipboard *clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view), selection);
  gtk_clipboard_set_text(clipboard, text, -1);
}

void view_watch_descriptor(int fd) {
  static guint watch;
  // One watch serves the whole process; after the first call, later descriptors are ignored.
  if (!watch) watch = g_unix_fd_add(fd, G_IO_IN, view_fetch_ready, nullptr);
}

gboolean theme_is_dark(void) {
  GdkScreen *screen = gdk_screen_get_default();
  if (!screen) return shell_system_dark();
  GtkWidgetPath *path = gtk_widget_path_new();
  gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
  gtk_widget_path_iter_add_class(path, -1, "background");
  // A style context for a bare window path gives the theme's text colour without creating a
  // widget.
  GtkStyleContext *context = gtk_style_context_new();
  gtk_style_context_set_path(context, path);
  gtk_style_context_set_screen(context, screen);
  GdkRGBA fg;
  gtk_style_context_get_color(context, GTK_STATE_FLAG_NORMAL, &fg);
  g_object_unref(context);
  gtk_widget_path_unref(path);
  // Judges the theme by the luminance of its text: white text gives 1.0 and means dark, black
  // gives 0 and means light.
  return 0.2126 * fg.red + 0.7152 * fg.green + 0.0722 * fg.blue > 0.5;
}

void view_theme_connect(void) {
  static int connected;
  GtkSettings *settings = gtk_settings_get_default();
  // Without settings, connected stays 0, so a later call can still connect.
  if (connected || !settings) return;
  connected = 1;
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(theme_changed), nullptr);
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(theme_changed), nullptr);
}
