/*
 * Builds the monitor's window and drives its refresh. monitor_activate creates the window, runs
 * one tick at once and then starts a one-second timer; if the window already exists it is just
 * raised. The window holds a stack of two pages, the cards laid out from card_defs and the process
 * page, and on_key sees key presses for both. When the window is destroyed the timer goes with it
 * and the pointer is cleared, so a later activation builds a new one.
 */
#include <glib/gi18n.h>

#include "monitor.h"

namespace {

// The selectors hang on the widget name set in window_build, so a rename there has to be repeated
// here. Colours are derived from the theme's foreground, which keeps the cards readable on light
// and dark themes.
const char *const style_text =
    "#ombel-mon .card { background: alpha(@theme_fg_color, 0.05); border: 1px solid alpha(@theme_fg_color, "
    "0.08); "
    "border-radius: 10px; padding: 12px 14px; }"
    "#ombel-mon .card-title { color: @theme_fg_color; font-weight: bold; }"
    "#ombel-mon .card-value { color: @theme_fg_color; font-size: 20px; font-weight: bold; }"
    "#ombel-mon .card-sub { color: alpha(@theme_fg_color, 0.75); font-size: 12px; }";

struct CardDef {
  const char *title;
  const char *first, *second;  // colours; second null for one series
  double fixed_scale, min_scale;
};
// Entries are matched to m->cards by index, so their order has to follow the CARD_ constants. The
// percentage cards have a fixed scale of 100; the rate cards have 0 there and a minimum scale
// instead. N_ just marks a title for translation, and card_build looks it up with _().
const CardDef card_defs[CARD_COUNT] = {
    {N_("Processor"), "#3b82f6", nullptr, 100, 0},
    {N_("Memory"), "#a855f7", nullptr, 100, 0},
    {N_("Network"), "#22c55e", "#f59e0b", 0, 10000},
    {N_("Disks"), "#06b6d4", "#ef4444", 0, 100000},
};

void style_install() {
  GtkCssProvider *css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, style_text, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css), 600);
  // The screen holds its own reference to the provider, so this one can be dropped.
  g_object_unref(css);
}

GtkWidget *card_build(MonitorCard *card, const CardDef &def) {
  gdk_rgba_parse(&card->first_color, def.first);
  // A null second colour means a single series, and second_color is then left untouched.
  card->has_second = def.second != nullptr;
  if (def.second) gdk_rgba_parse(&card->second_color, def.second);
  card->fixed_scale = def.fixed_scale;
  card->min_scale = def.min_scale;
  return card_new(card, _(def.title));
}

void on_processes(GtkButton *, gpointer data) { procs_open(static_cast<Monitor *>(data), false); }

GtkWidget *overview_new(Monitor *m) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_homogeneous(GTK_GRID(grid), TRUE);
  gtk_grid_set_column_homogeneous(GTK_GRID(grid), TRUE);
  gtk_grid_set_row_spacing(GTK_GRID(grid), 12);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_widget_set_vexpand(grid, TRUE);
  // Two columns, filled row by row: card 3 goes to column 3 % 2 = 1 and row 3 / 2 = 1.
  for (int i = 0; i < CARD_COUNT; i++)
    gtk_grid_attach(GTK_GRID(grid), card_build(&m->cards[i], card_defs[i]), i % 2, i / 2, 1, 1);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget *button = gtk_button_new_with_mnemonic(_("_Processes"));
  gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_icon_name("go-next-symbolic", GTK_ICON_SIZE_BUTTON));
  gtk_button_set_image_position(GTK_BUTTON(button), GTK_POS_RIGHT);
  gtk_button_set_always_show_image(GTK_BUTTON(button), TRUE);
  gtk_widget_set_tooltip_text(button, _("Running applications and processes"));
  g_signal_connect(button, "clicked", G_CALLBACK(on_processes), m);
  gtk_box_pack_end(GTK_BOX(row), button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), grid, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  return box;
}

// Runs ahead of the window's own key handling, so TRUE keeps the key from the focused widget. Keys
// not taken here go to procs_key, whose answer decides the same.
gboolean on_key(GtkWidget *, GdkEventKey *event, gpointer data) {
  auto *m = static_cast<Monitor *>(data);
  bool ctrl = event->state & GDK_CONTROL_MASK;
  // Lower-casing makes the shortcuts work with Caps Lock or Shift as well.
  guint key = gdk_keyval_to_lower(event->keyval);
  if (ctrl && key == GDK_KEY_f) {
    procs_open(m, true);
    return TRUE;
  }
  if (ctrl && key == GDK_KEY_q) {
    gtk_widget_destroy(m->window);
    return TRUE;
  }
  return procs_key(m, event);
}

void on_destroy(GtkWidget *, gpointer data) {
  auto *m = static_cast<Monitor *>(data);
  // The timer carries m and would go on writing to labels that no longer exist.
  if (m->timer) g_source_remove(m->timer);
  m->timer = 0;
  m->window = nullptr;
}

void window_build(Monitor *m) {
  m->window = gtk_application_window_new(m->app);
  gtk_window_set_title(GTK_WINDOW(m->window), _("System Monitor"));
  gtk_window_set_icon_name(GTK_WINDOW(m->window), "ombel-mon");
  gtk_window_set_default_size(GTK_WINDOW(m->window), 860, 600);
  gtk_widget_set_name(m->window, "ombel-mon");
  style_install();
  m->stack = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(m->stack), GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
  gtk_stack_set_transition_duration(GTK_STACK(m->stack), 150);
  gtk_container_set_border_width(GTK_CONTAINER(m->stack), 12);
  gtk_stack_add_named(GTK_STACK(m->stack), overview_new(m), "overview");
  // procs_shown compares the visible page with this name.
  gtk_stack_add_named(GTK_STACK(m->stack), procs_page_new(m), "procs");
  gtk_container_add(GTK_CONTAINER(m->window), m->stack);
  g_signal_connect(m->window, "key-press-event", G_CALLBACK(on_key), m);
  g_signal_connect(m->window, "destroy", G_CALLBACK(on_destroy), m);
}

}  // namespace

void monitor_activate(GtkApplication *app, gpointer data) {
  auto *m = static_cast<Monitor *>(data);
  if (m->window) {
    gtk_window_present(GTK_WINDOW(m->window));
    return;
  }
  m->app = app;
  window_build(m);
  gtk_widget_show_all(m->window);
  // Fills the cards right away instead of a second later, and sets last_tick for the timer's first
  // interval.
  monitor_tick(m);
  m->timer = g_timeout_add(1000, monitor_tick, m);
}
