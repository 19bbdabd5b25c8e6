// The drawing area: zoom, scrolling, the scaled cache of the visible part, drawing.
#include <glib/gi18n.h>

#include <algorithm>
#include <cmath>

#include "diag.h"
#include "image.h"

namespace {

// Declared ahead because restart_refinement hands it to g_timeout_add. The first draw after a
// change uses a quick filter, and this tick later repaints a shrunken image with a better one.
gboolean refine_tick(gpointer);

// Paints the visible part of the scaled image into image.view_cache. The cache is never larger
// than the view, so a high zoom costs no more memory than the window itself. Needs a working
// surface, whose format it reads.
void render_view_cache(bool refining) {
  ViewState &v = image.view;
  double s = view_scale(v);
  int ox, oy;
  view_origin(v, s, &ox, &oy);
  // At least one pixel is kept: an image 3 pixels high at scale 0.1 rounds to 0 and would leave
  // nothing to draw.
  int sw = std::max(1, int(std::lround(image.image_width * s)));
  int sh = std::max(1, int(std::lround(image.image_height * s)));
  int cw = std::max(1, std::min(sw, v.view_width)), ch = std::max(1, std::min(sh, v.view_height));
  cairo_format_t format = cairo_image_surface_get_format(image.working_surface);
  // The old surface is reused while size and format still match, so scrolling at one zoom level
  // repaints it without a new allocation.
  if (image.view_cache && (cairo_image_surface_get_width(image.view_cache) != cw ||
                           cairo_image_surface_get_height(image.view_cache) != ch ||
                           cairo_image_surface_get_format(image.view_cache) != format)) {
    cairo_surface_destroy(image.view_cache);
    image.view_cache = nullptr;
  }
  if (!image.view_cache) image.view_cache = cairo_image_surface_create(format, cw, ch);
  // The cache starts at the image's edge or the view's edge, whichever is further in. With ox = 40
  // it sits at 40 and the translation below is 0; with ox = -300 it sits at 0 and the image is
  // shifted by -300 inside it.
  image.cache_x = std::max(ox, 0);
  image.cache_y = std::max(oy, 0);
  cairo_t *cr = cairo_create(image.view_cache);
  // SOURCE replaces the old pixels with their alpha, so a reused surface needs no clearing and
  // transparent areas do not show the previous content.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_translate(cr, ox - image.cache_x, oy - image.cache_y);
  // The factors come from the rounded sizes, not from s, so the image ends on a whole pixel: 333
  // pixels at 0.5 become 167, drawn with 167/333.
  cairo_scale(cr, double(sw) / image.image_width, double(sh) / image.image_height);
  cairo_set_source_surface(cr, image.working_surface, 0, 0);
  cairo_pattern_t *pattern = cairo_get_source(cr);
  // Without padding, the filter would mix transparent pixels from outside the image into its
  // border.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_filter_t filter = CAIRO_FILTER_BILINEAR;
  // From 200 % up pixels stay hard-edged. The slower GOOD filter is used only for a shrunken
  // image, and only in the refining pass.
  if (s >= 2)
    filter = CAIRO_FILTER_NEAREST;
  else if (s < 1 && refining)
    filter = CAIRO_FILTER_GOOD;
  cairo_pattern_set_filter(pattern, filter);
  cairo_paint(cr);
  cairo_destroy(cr);
  image.cache_stale = false;
}

// Each quick render cancels the pending tick and starts a new one, so during steady scrolling or
// zooming the costly pass waits until 120 ms after the last render.
void restart_refinement(double s) {
  if (image.refine_timer) g_source_remove(image.refine_timer);
  image.refine_timer = 0;
  // At scale 1 and above both passes choose the same filter, so a second one would change nothing.
  if (s < 1 && !image.animation) image.refine_timer = g_timeout_add(120, refine_tick, nullptr);
}

gboolean refine_tick(gpointer) {
  // The source ends with this call, so its id must be forgotten before anyone passes it to
  // g_source_remove.
  image.refine_timer = 0;
  // Things may have changed during the wait. A stale cache is left to the next draw, which renders
  // it and restarts the timer.
  if (image.working_surface && !image.animation && !image.cache_stale && view_scale(image.view) < 1) {
    render_view_cache(true);
    gtk_widget_queue_draw(image.area);
  }
  return G_SOURCE_REMOVE;
}

void draw_empty(GtkWidget *widget, cairo_t *cr, int width, int height) {
  const char *text =
      image.load_error.empty() ? _("Open an image or drop one here") : image.load_error.c_str();
  PangoLayout *layout = gtk_widget_create_pango_layout(widget, text);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  // Leaves 24 pixels on both sides: a view 600 wide wraps at 552. Below 149 the width stays at
  // 100, so it never gets near zero or negative. Pango counts in units of PANGO_SCALE.
  pango_layout_set_width(layout, (width < 149 ? 100 : width - 48) * PANGO_SCALE);
  int tw, th;
  pango_layout_get_pixel_size(layout, &tw, &th);
  // Fullscreen has a black background, on which a dark theme colour could not be read.
  if (image.fullscreen) {
    cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
  } else {
    GdkRGBA color;
    GtkStyleContext *style = gtk_widget_get_style_context(widget);
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &color);
    gdk_cairo_set_source_rgba(cr, &color);
  }
  cairo_move_to(cr, 24, (height - th) / 2);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

// Dims the image outside the selection and frames the selection. Under the even-odd rule the area
// inside both rectangles counts twice and stays unfilled.
void draw_selection(cairo_t *cr, double s, int ox, int oy) {
  double rx = std::lround(image.sel_x * s + ox), ry = std::lround(image.sel_y * s + oy);
  double rw = std::max(1L, std::lround(image.sel_w * s)), rh = std::max(1L, std::lround(image.sel_h * s));
  cairo_save(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr, ox, oy, std::lround(image.image_width * s), std::lround(image.image_height * s));
  cairo_rectangle(cr, rx, ry, rw, rh);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1);
  // Half a pixel inwards puts the line on whole pixels: rx = 20 and rw = 10 give a path from 20.5
  // to 29.5, which covers pixels 20 to 29.
  cairo_rectangle(cr, rx + 0.5, ry + 0.5, rw - 1, rh - 1);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // The path is kept so that black dashes go over the white line; the frame then shows on light
  // and dark images alike.
  cairo_stroke_preserve(cr);
  const double dash[] = {4, 4};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Logs only when size or scale differ from the last report, as drawing happens far more often than
// either changes.
void report_view(double s) {
  const ViewState &v = image.view;
  if (v.view_width == image.drawn_width && v.view_height == image.drawn_height && s == image.drawn_scale)
    return;
  image.drawn_width = v.view_width;
  image.drawn_height = v.view_height;
  image.drawn_scale = s;
  diag_debug("view %dx%d scale %.4f", v.view_width, v.view_height, s);
}

}  // namespace

// Stores the current size first, because view_scale and view_origin work from image.view. Then it
// renders the cache if stale and paints cache and selection on top of the background.
gboolean on_image_draw(GtkWidget *widget, cairo_t *cr, gpointer) {
  int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
  image.view.view_width = width;
  image.view.view_height = height;
  if (image.fullscreen) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
  } else {
    gtk_render_background(gtk_widget_get_style_context(widget), cr, 0, 0, width, height);
  }
  if (!image.working_surface) {
    draw_empty(widget, cr, width, height);
    return TRUE;
  }
  double s = view_scale(image.view);
  // A redraw for the selection alone skips this and reuses the cached pixels.
  if (image.cache_stale) {
    render_view_cache(false);
    restart_refinement(s);
  }
  int ox, oy;
  view_origin(image.view, s, &ox, &oy);
  cairo_set_source_surface(cr, image.view_cache, image.cache_x, image.cache_y);
  cairo_paint(cr);
  if (image.has_selection) draw_selection(cr, s, ox, oy);
  report_view(s);
  return TRUE;
}

void on_area_size_allocate(GtkWidget *, GdkRectangle *allocation, gpointer) {
  image.view.view_width = allocation->width;
  image.view.view_height = allocation->height;
  image.cache_stale = true;
  // In fit mode a new size also changes the scale, and with it the percentage in the status line.
  if (image.view.fit_mode) queue_status_update();
}

gboolean on_image_scroll(GtkWidget *, GdkEventScroll *event, gpointer) {
  int steps = 0;
  if (event->direction == GDK_SCROLL_UP)
    steps = 1;
  else if (event->direction == GDK_SCROLL_DOWN)
    steps = -1;
  else if (event->direction == GDK_SCROLL_SMOOTH)
    steps = smooth_scroll_steps(image.scroll_remainder, event->delta_y);
  // A smooth scroll too small for a whole step is still consumed.
  if (steps == 0) return TRUE;
  // With Ctrl the wheel changes the image: up goes back, down goes forward.
  if (event->state & GDK_CONTROL_MASK) {
    go_relative(steps > 0 ? -1 : 1);
  } else if (image.working_surface) {
    // Each step is a factor of 1.25, so two steps up give 1.5625 and one down gives 0.8. The
    // pointer position is the anchor.
    zoom_to(view_scale(image.view) * std::pow(1.25, steps), event->x, event->y);
  }
  return TRUE;
}

// For changes to pixels, zoom or scroll position, which make the scaled cache invalid.
// redraw_overlay is enough when only the selection changes.
void redraw_view() {
  image.cache_stale = true;
  if (image.area) gtk_widget_queue_draw(image.area);
}

void redraw_overlay() {
  if (image.area) gtk_widget_queue_draw(image.area);
}

void refresh_view() {
  redraw_view();
  queue_status_update();
}

// Sets the state only; the caller has to refresh, as zoom_fit does.
void fit_view() {
  image.view.fit_mode = true;
  image.view.scroll_x = image.view.scroll_y = 0;
}

// set_zoom: around the view point (ax, ay).
void zoom_to(double z, double ax, double ay) {
  apply_zoom(image.view, z, ax, ay);
  diag_debug("zoom %.3f", image.view.zoom);
  refresh_view();
}

void zoom_by(double factor) {
  if (!image.working_surface) return;
  zoom_to(view_scale(image.view) * factor, image.view.view_width / 2.0, image.view.view_height / 2.0);
}

void zoom_one() {
  if (!image.working_surface) return;
  // The factor cancels the current scale: at 0.4 it is 2.5, which gives exactly 100 % around the
  // middle of the view.
  zoom_by(1 / view_scale(image.view));
}

void zoom_fit() {
  fit_view();
  refresh_view();
}

// Moves by an eighth of the view, 100 pixels in a view 800 wide. When the image fits, horizontal
// steps change the image instead and vertical ones do nothing.
void scroll_or_go(int dx, int dy) {
  ViewState &v = image.view;
  if (image_larger_than_view(v, view_scale(v))) {
    v.scroll_x += dx * 0.125 * v.view_width;
    v.scroll_y += dy * 0.125 * v.view_height;
    redraw_view();
  } else if (dx != 0) {
    go_relative(dx);
  }
}

// Remembers where pointer and view were; drag_scroll_motion works out each position from these, so
// no rounding or lost event adds up. Root coordinates do not depend on the widget.
void start_drag_scroll(GdkEventButton *event) {
  image.drag_scrolling = true;
  image.drag_x = event->x_root;
  image.drag_y = event->y_root;
  image.drag_scroll_x = image.view.scroll_x;
  image.drag_scroll_y = image.view.scroll_y;
}

void drag_scroll_motion(GdkEventMotion *event) {
  // Subtracting makes the image follow the hand: 30 pixels to the right lowers scroll_x by 30.
  image.view.scroll_x = image.drag_scroll_x - (event->x_root - image.drag_x);
  image.view.scroll_y = image.drag_scroll_y - (event->y_root - image.drag_y);
  redraw_view();
}

void view_free() {
  if (image.view_cache) cairo_surface_destroy(image.view_cache);
  image.view_cache = nullptr;
  // Makes the next draw with an image build a new cache instead of painting the null one.
  image.cache_stale = true;
}
