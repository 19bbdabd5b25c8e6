/*
 * Builds the graph cards and paints their histories with cairo. card_new creates the widgets,
 * stores the ones needed later in the MonitorCard and connects graph_draw; card_push records a
 * pair of samples and only queues a redraw, so painting waits until GTK emits "draw". Both series
 * of a card share one scale, worked out afresh at each draw from the samples on show. The card is
 * the signal's data, so it must outlive its drawing area.
 */
#include <cmath>

#include "monitor.h"

namespace {

GtkWidget *label_with_class(const char *text, const char *style_class, float xalign) {
  GtkWidget *label = gtk_label_new(text);
  gtk_style_context_add_class(gtk_widget_get_style_context(label), style_class);
  gtk_label_set_xalign(GTK_LABEL(label), xalign);
  return label;
}

// Valid samples sit at the end of the arrays, so reading starts at size - count and skips unfilled
// slots. The second series counts only if it is drawn. An empty history gives 0.
double shown_peak(const MonitorCard *c) {
  double peak = 0;
  const History &hist = c->history;
  for (int j = History::size - hist.count; j < History::size; j++) {
    peak = std::fmax(peak, hist.a[j]);
    if (c->has_second) peak = std::fmax(peak, hist.b[j]);
  }
  return peak;
}

void grid_lines(cairo_t *cr, const GdkRGBA &fg, int w, int h) {
  cairo_set_source_rgba(cr, fg.red, fg.green, fg.blue, 0.08);
  cairo_set_line_width(cr, 1);
  for (int k = 1; k <= 3; k++) {
    // The division is done in integers, and the half pixel centres a 1-pixel line on a pixel row
    // so that it is not blurred over two: a height of 100 gives 25.5, 50.5 and 75.5.
    double y = k * h / 4 + 0.5;
    cairo_move_to(cr, 0, y);
    cairo_line_to(cr, w, y);
  }
  cairo_stroke(cr);
}

void series_path(cairo_t *cr, const double *values, int n, double scale, int w, int h) {
  for (int j = History::size - n; j < History::size; j++) {
    double x = static_cast<double>(w) * j / (History::size - 1);
    // Values above the scale are clamped, and a pixel is kept free at both edges so the line is
    // not cut off. With h = 100, zero lands at 99, half at 50 and full scale at 1.
    double y = h - 1 - std::fmin(values[j] / scale, 1.0) * (h - 2);
    if (j == History::size - n) cairo_move_to(cr, x, y);
    else cairo_line_to(cr, x, y);
  }
}

void series_draw(cairo_t *cr, const double *values, int n, const GdkRGBA &c, double scale, int w, int h) {
  // A single sample makes no line and no area.
  if (n < 2) return;
  series_path(cr, values, n, scale, w, h);
  // The last sample lies at x = w, so the outline drops to the bottom right corner, then runs back
  // to the point below the oldest sample.
  cairo_line_to(cr, w, h);
  cairo_line_to(cr, static_cast<double>(w) * (History::size - n) / (History::size - 1), h);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, 0.18);
  cairo_fill(cr);
  // cairo_fill clears the path, so it is built again, this time without the bottom edge, which
  // must not be stroked.
  series_path(cr, values, n, scale, w, h);
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, 1);
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

void scale_label(GtkWidget *area, cairo_t *cr, const GdkRGBA &fg, double scale) {
  PangoLayout *layout = gtk_widget_create_pango_layout(area, rate_text(scale).c_str());
  // Copied because the description belongs to the Pango context; the copy is shrunk to three
  // quarters and freed below.
  PangoFontDescription *font = pango_font_description_copy(pango_context_get_font_description(
      pango_layout_get_context(layout)));
  pango_font_description_set_size(font, static_cast<int>(pango_font_description_get_size(font) * 0.75));
  pango_layout_set_font_description(layout, font);
  cairo_set_source_rgba(cr, fg.red, fg.green, fg.blue, 0.75);  // readable: 4.5:1 and more
  cairo_move_to(cr, 3, 1);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

}  // namespace

GtkWidget *card_new(MonitorCard *card, const char *title) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_style_context_add_class(gtk_widget_get_style_context(box), "card");
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget *title_label = label_with_class(title, "card-title", 0);
  gtk_widget_set_hexpand(title_label, TRUE);
  card->value = label_with_class("…", "card-value", 1);
  gtk_box_pack_start(GTK_BOX(row), title_label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), card->value, FALSE, FALSE, 0);
  card->area = gtk_drawing_area_new();
  gtk_widget_set_size_request(card->area, 240, 100);
  gtk_widget_set_vexpand(card->area, TRUE);
  g_signal_connect(card->area, "draw", G_CALLBACK(graph_draw), card);
  card->sub = label_with_class("", "card-sub", 0);
  gtk_label_set_ellipsize(GTK_LABEL(card->sub), PANGO_ELLIPSIZE_END);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), card->area, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), card->sub, FALSE, FALSE, 0);
  return box;
}

void card_push(MonitorCard *card, double a, double b) {
  card->history.push(a, b);
  // The area is null until card_new has run; samples pushed before that are still recorded.
  if (card->area) gtk_widget_queue_draw(card->area);
}

gboolean graph_draw(GtkWidget *area, cairo_t *cr, gpointer data) {
  auto *c = static_cast<MonitorCard *>(data);
  int w = gtk_widget_get_allocated_width(area), h = gtk_widget_get_allocated_height(area);
  GdkRGBA fg;
  GtkStyleContext *style = gtk_widget_get_style_context(area);
  // Taking the colour from the widget's style lets grid and label follow the theme.
  gtk_style_context_get_color(style, gtk_style_context_get_state(style), &fg);
  double scale = graph_scale(c->fixed_scale, c->min_scale, shown_peak(c));
  grid_lines(cr, fg, w, h);
  series_draw(cr, c->history.a, c->history.count, c->first_color, scale, w, h);
  if (c->has_second) series_draw(cr, c->history.b, c->history.count, c->second_color, scale, w, h);
  if (c->fixed_scale <= 0) scale_label(area, cr, fg, scale);
  // FALSE lets the remaining draw handlers run.
  return FALSE;
}
