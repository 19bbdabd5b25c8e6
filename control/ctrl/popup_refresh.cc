// Refreshing the popup's rows and tiles from fresh readings.
#include <glib/gi18n-lib.h>

#include "ctrl.h"
#include "files.h"
#include "popup_parts.h"
#include "popup_text.h"
#include "trim.h"

namespace {

void label_set(GtkWidget *label, const std::string &text) {
  gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

void row_icon_set(GtkWidget *image, const char *icon) {
  gtk_image_set_from_icon_name(GTK_IMAGE(image), icon, GTK_ICON_SIZE_DIALOG);
  gtk_image_set_pixel_size(GTK_IMAGE(image), 32);
}

void refresh_wifi() {
  CtrlPopup &p = g_ctrl.popup;
  p.wifi = wifi_read(g_ctrl.devices);
  gtk_widget_set_visible(p.wifi_row, p.wifi.present);
  if (!p.wifi.present) return;
  label_set(p.wifi_sub, wifi_second_line(p.wifi));
  switch_set_quietly(p.wifi_switch, p.wifi.up);
}

void refresh_network() {
  CtrlPopup &p = g_ctrl.popup;
  auto route = default_route_iface(g_ctrl.devices);
  std::string kind;
  if (route && p.wifi.present && *route == p.wifi.iface)
    kind = wifi_second_line(p.wifi);
  else if (route)
    kind = wired_kind(read_trimmed_file(g_ctrl.devices.path("/sys/class/net/" + *route + "/speed")));
  NetworkTile tile = network_tile(route, kind, route ? iface_ipv4(*route) : std::nullopt);
  label_set(p.net_value, tile.text);
  gtk_widget_set_tooltip_text(p.net_value, tile.tooltip.empty() ? nullptr : tile.tooltip.c_str());
}

void refresh_memory() {
  auto text = memory_text(read_file(g_ctrl.devices.path("/proc/meminfo")).value_or(""));
  if (!text) return;
  label_set(g_ctrl.popup.mem_value, *text);
  gtk_widget_set_tooltip_text(g_ctrl.popup.mem_value, text->c_str());
}

void refresh_bluetooth() {
  CtrlPopup &p = g_ctrl.popup;
  BluetoothState b = bluetooth_read(g_ctrl.devices);
  if (!bt_row_takes_reading(g_ctrl.now(), p.bt_hold_until, p.bt_pending, b)) return;
  p.bt_pending = -1;
  gtk_widget_set_visible(p.bt_row, b.present);
  gtk_widget_set_sensitive(p.bt_switch, b.usable);
  gtk_widget_set_sensitive(p.bt_devices, b.usable && b.on);
  switch_set_quietly(p.bt_switch, b.on);
  std::string sub = b.on ? _("On") : _("Off");
  if (b.usable && b.on && !b.address.empty()) sub = b.address;
  label_set(p.bt_sub, sub);
}

void chooser_fill(const std::vector<std::string> &controls) {
  CtrlPopup &p = g_ctrl.popup;
  p.quiet = true;
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(p.chooser));
  for (const std::string &c : controls)
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(p.chooser), c.c_str(), c.c_str());
  p.quiet = false;
  p.chooser_count = static_cast<int>(controls.size());
}

void refresh_chooser(const SoundState &s) {
  CtrlPopup &p = g_ctrl.popup;
  if (g_ctrl.sound.pulse || !s.ok) {
    gtk_widget_hide(p.chooser);
    return;
  }
  if (g_ctrl.sound.card != p.chooser_card) {
    chooser_fill(alsa_controls_list(g_ctrl.sound, g_ctrl.devices));
    p.chooser_card = g_ctrl.sound.card;
  }
  p.quiet = true;
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(p.chooser), g_ctrl.sound.control.c_str());
  p.quiet = false;
  gtk_widget_set_visible(p.chooser, p.chooser_count > 1);
}

void refresh_sound() {
  CtrlPopup &p = g_ctrl.popup;
  SoundState s = sound_read(g_ctrl.sound, g_ctrl.mixer_control, g_ctrl.devices);
  gtk_widget_set_sensitive(p.sound_slider, s.ok);
  gtk_widget_set_sensitive(p.sound_button, s.ok);
  label_set(p.sound_value, sound_value_text(s));
  row_icon_set(p.sound_image, !s.ok || s.muted ? "ombel-sound-muted" : "ombel-sound");
  if (s.ok && s.volume >= 0) range_set_quietly(p.sound_slider, s.volume);
  refresh_chooser(s);
}

void refresh_brightness() {
  CtrlPopup &p = g_ctrl.popup;
  BacklightState b = backlight_read(g_ctrl.devices);
  gtk_widget_set_visible(p.bright_row, b.present);
  if (b.percent < 0 || p.pending_brightness >= 0) return;
  label_set(p.bright_value, std::to_string(b.percent) + "%");
  range_set_quietly(p.bright_slider, b.percent);
}

void refresh_battery() {
  CtrlPopup &p = g_ctrl.popup;
  BatteryState b =
      battery_read(g_getenv("OMBEL_CTRL_TEST_BAT"), g_ctrl.devices.path("/sys/class/power_supply/BAT0"));
  gtk_widget_set_visible(p.bat_tile, b.present);
  if (b.present) label_set(p.bat_value, battery_text(b));
}

gboolean refresh_once(gpointer) {
  ctrl_refresh();
  return G_SOURCE_REMOVE;
}

}  // namespace

void refresh_later(guint ms) {
  g_timeout_add(ms, refresh_once, nullptr);
}

void ctrl_refresh() {
  refresh_wifi();
  refresh_network();
  refresh_memory();
  refresh_bluetooth();
  refresh_sound();
  refresh_brightness();
  refresh_battery();
  bool dark = theme_is_dark(ctrl_theme_context());
  dark_switch_set_quietly(dark);
  dark_row_update(dark);
}
