/*
 * Lets the user drag out a rectangle on a dimmed copy of the screen picture and passes the cropped
 * part to capture_done, or null on cancel. area_select allocates the state, shows the popup and
 * returns; the mouse and key handlers and the grab timer share that state through their data
 * pointer. Each way out goes through area_end, which deletes the state, so a handler must return
 * right after calling it.
 */
#include <glib/gi18n.h>

#include <cmath>

#include "capture.h"
#include "diag.h"

namespace {

// Owns the picture reference handed to area_select until area_end drops it. start_x and start_y
// hold the press point, x and y the latest pointer position; grab_timer is nonzero only while
// grab_try is still scheduled.
struct AreaSelection {
  GtkWidget *overlay = nullptr;
  GdkPixbuf *picture = nullptr;
  bool dragging = false;
  double start_x = 0, start_y = 0, x = 0, y = 0;
  int grab_attempts = 0;
  bool grabbed = false;
  guint grab_timer = 0;
};

// Takes the smaller corner and absolute sizes, so dragging up or left works too: a press at
// 300,200 with the pointer at 100,50 gives 200x150 at 100,50.
Rect selection_rect(const AreaSelection *a) {
  return {static_cast<int>(std::fmin(a->start_x, a->x)), static_cast<int>(std::fmin(a->start_y, a->y)),
          static_cast<int>(std::fabs(a->x - a->start_x)), static_cast<int>(std::fabs(a->y - a->start_y))};
}

// Ends the selection with the picture's part, or none on cancel.
void area_end(AreaSelection *a, GdkPixbuf *result) {
  // A timer left running would call grab_try with the deleted state.
  if (a->grab_timer) g_source_remove(a->grab_timer);
  if (a->grabbed) gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
  gtk_widget_destroy(a->overlay);
  g_object_unref(a->picture);
  delete a;
  capture_done(result);
}

void label_draw(cairo_t *cr, const Rect &r) {
  char *text = g_strdup_printf("%d × %d", r.width, r.height);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 13);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text, &ext);
  // The label goes above the selection, or below it near the top: r.y 200 puts the baseline at
  // 192, r.y 10 with height 100 at 130.
  double baseline = r.y < 27 ? r.y + r.height + 20 : r.y - 8;
  cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
  cairo_rectangle(cr, r.x, baseline - ext.height - 6, ext.x_advance + 12, ext.height + 10);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, r.x + 6, baseline);
  cairo_show_text(cr, text);
  g_free(text);
}

gboolean area_overlay_draw(GtkWidget *widget, cairo_t *cr, gpointer data) {
  auto *a = static_cast<AreaSelection *>(data);
  gdk_cairo_set_source_pixbuf(cr, a->picture, 0, 0);
  cairo_paint(cr);
  Rect r = selection_rect(a);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
  // Under the even-odd rule this inner rectangle is a hole in the outer one, so the selection
  // stays bright.
  if (a->dragging) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
  cairo_fill(cr);
  if (!a->dragging) return TRUE;
  cairo_set_source_rgb(cr, 240 / 255.0, 150 / 255.0, 9 / 255.0);
  cairo_set_line_width(cr, 2);
  // One pixel outside, so the 2-pixel line ends at the selection's edge and covers none of it.
  cairo_rectangle(cr, r.x - 1, r.y - 1, r.width + 2, r.height + 2);
  cairo_stroke(cr);
  label_draw(cr, r);
  return TRUE;
}

gboolean on_press(GtkWidget *, GdkEventButton *event, gpointer data) {
  auto *a = static_cast<AreaSelection *>(data);
  if (event->button == 3) {
    area_end(a, nullptr);
    return TRUE;
  }
  if (event->button != 1) return FALSE;
  a->dragging = true;
  // Root coordinates serve as picture coordinates because the overlay is placed at 0,0.
  a->start_x = a->x = event->x_root;
  a->start_y = a->y = event->y_root;
  gtk_widget_queue_draw(a->overlay);
  return TRUE;
}

gboolean on_motion(GtkWidget *, GdkEventMotion *event, gpointer data) {
  auto *a = static_cast<AreaSelection *>(data);
  if (!a->dragging) return FALSE;
  a->x = event->x_root;
  a->y = event->y_root;
  gtk_widget_queue_draw(a->overlay);
  return TRUE;
}

gboolean on_release(GtkWidget *, GdkEventButton *event, gpointer data) {
  auto *a = static_cast<AreaSelection *>(data);
  if (event->button != 1 || !a->dragging) return FALSE;
  a->x = event->x_root;
  a->y = event->y_root;
  Rect r = selection_rect(a);
  // A click or tiny drag leaves the overlay up for another try: 4x4 is accepted, 200x3 is not.
  if (r.width > 3 && r.height > 3) {
    // The crop is made before area_end drops the picture; a null crop ends like a cancel.
    area_end(a, crop_capture(a->picture, r.x, r.y, r.width, r.height));
    return TRUE;
  }
  a->dragging = false;
  gtk_widget_queue_draw(a->overlay);
  return TRUE;
}

gboolean on_key(GtkWidget *, GdkEventKey *event, gpointer data) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  area_end(static_cast<AreaSelection *>(data), nullptr);
  return TRUE;
}

// Runs every 25 ms, since a window that is not yet viewable cannot be grabbed; after 40 failures,
// about a second, the selection is cancelled.
gboolean grab_try(gpointer data) {
  auto *a = static_cast<AreaSelection *>(data);
  GdkWindow *window = gtk_widget_get_window(a->overlay);
  GdkCursor *cursor = gdk_cursor_new_from_name(gdk_display_get_default(), "crosshair");
  GdkGrabStatus status = window ? gdk_seat_grab(gdk_display_get_default_seat(gdk_display_get_default()), window,
                                               GDK_SEAT_CAPABILITY_ALL, TRUE, cursor, nullptr, nullptr, nullptr)
                                : GDK_GRAB_NOT_VIEWABLE;
  if (cursor) g_object_unref(cursor);
  if (status == GDK_GRAB_SUCCESS) {
    a->grabbed = true;
    a->grab_timer = 0;
    return G_SOURCE_REMOVE;
  }
  if (++a->grab_attempts >= 40) {
    diag("%s", _("cannot grab the mouse and keyboard"));
    // Cleared first so that area_end leaves the running source alone; the return value removes it.
    a->grab_timer = 0;
    area_end(a, nullptr);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void area_select(GdkPixbuf *picture) {
  auto *a = new AreaSelection;
  a->picture = picture;
  a->overlay = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_widget_set_name(a->overlay, "ombel-shot");
  gtk_window_move(GTK_WINDOW(a->overlay), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(a->overlay), gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture));
  GtkWidget *area = gtk_drawing_area_new();
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(area, "draw", G_CALLBACK(area_overlay_draw), a);
  g_signal_connect(area, "button-press-event", G_CALLBACK(on_press), a);
  g_signal_connect(area, "button-release-event", G_CALLBACK(on_release), a);
  g_signal_connect(area, "motion-notify-event", G_CALLBACK(on_motion), a);
  g_signal_connect(a->overlay, "key-press-event", G_CALLBACK(on_key), a);
  gtk_container_add(GTK_CONTAINER(a->overlay), area);
  gtk_widget_show_all(a->overlay);
  a->grab_timer = g_timeout_add(25, grab_try, a);
}
