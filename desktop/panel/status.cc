// The status button's network, Bluetooth and battery indicators, read every
// 2 s.
#include "panel.h"
#include "panel_modules.h"
#include "status_logic.h"

namespace {

constexpr guint STATUS_POLL_MS = 2000;
constexpr int STATUS_ICON_SIZE = 16;

struct StatusState {
  NetworkState network;
  bool bluetooth = false;
  BatteryReading battery;
};

StatusState status;

// Only a new name changes the image.
void image_set_icon(GtkWidget *image, const char *name, int size) {
  const char *now = nullptr;
  if (gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_ICON_NAME)
    gtk_image_get_icon_name(GTK_IMAGE(image), &now, nullptr);
  if (!now || strcmp(now, name)) gtk_image_set_from_icon_name(GTK_IMAGE(image), name, GTK_ICON_SIZE_MENU);
  gtk_image_set_pixel_size(GTK_IMAGE(image), size);
}

gboolean battery_area_draw(GtkWidget *w, cairo_t *cr, gpointer) {
  GdkRGBA fg;
  gtk_style_context_get_color(gtk_widget_get_style_context(w), gtk_widget_get_state_flags(w), &fg);
  battery_draw(cr, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w), status.battery, fg,
               panel.theme.sel, panel.theme.bg);
  return FALSE;
}

void bar_status_update(PanelWindow &bar) {
  image_set_icon(bar.net_image, network_icon(status.network), STATUS_ICON_SIZE);
  gtk_widget_set_visible(bar.bt_image, status.bluetooth);
  if (!g_object_get_data(G_OBJECT(bar.battery_area), "drawn")) {
    g_signal_connect(bar.battery_area, "draw", G_CALLBACK(battery_area_draw), nullptr);
    g_object_set_data(G_OBJECT(bar.battery_area), "drawn", GINT_TO_POINTER(1));
  }
  const BatteryReading &b = status.battery;
  gtk_widget_set_visible(bar.battery_area, b.present);
  gtk_widget_set_visible(bar.battery_label, b.present);
  std::string percent = std::to_string(b.percent) + "%";
  gtk_label_set_text(GTK_LABEL(bar.battery_label), percent.c_str());
  GtkStyleContext *ctx = gtk_widget_get_style_context(bar.battery_label);
  if (battery_low(b))
    gtk_style_context_add_class(ctx, "low");
  else
    gtk_style_context_remove_class(ctx, "low");
  gtk_widget_queue_draw(bar.battery_area);
}

gboolean status_tick(gpointer) {
  status_poll();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void status_icons_update() {
  for (int i = 0; i < panel.bar_count; i++)
    if (panel.bars[i].status_button) bar_status_update(panel.bars[i]);
}

void status_poll() {
  status.network = network_read("");
  status.battery = battery_read("", g_getenv("OMBEL_PANEL_TEST_BAT"));
  status.bluetooth = bluetooth_read("", process_running("bluetoothd"));
  status_icons_update();
}

void status_poll_start() {
  status_poll();
  g_timeout_add(STATUS_POLL_MS, status_tick, nullptr);
}
