// What the popup's switches, sliders, chooser and buttons change.
#include <gio/gdesktopappinfo.h>
#include <glib/gi18n-lib.h>

#include "ctrl.h"
#include "ctrl_conf.h"
#include "diag.h"
#include "files.h"
#include "glib/su_prefix.h"
#include "popup_parts.h"
#include "popup_text.h"
#include "privhelper.h"
#include "shellword.h"

namespace {

void wifi_page_open() {
  ctrl_spawn(su_program() + " dorsa-gui wifi");
  popup_hide();
}

gboolean wifi_switch_back_off(gpointer) {
  switch_set_quietly(g_ctrl.popup.wifi_switch, false);
  return G_SOURCE_REMOVE;
}

// Whether /etc/network.conf names no network to join (an unreadable file
// names one as far as the switch is concerned).
bool wifi_essid_missing() {
  auto text = read_file(g_ctrl.devices.path("/etc/network.conf"));
  return text && !network_conf_essid(*text);
}

gboolean volume_apply(gpointer) {
  CtrlPopup &p = g_ctrl.popup;
  p.volume_timer = 0;
  ctrl_spawn(sound_volume_command(g_ctrl.sound, std::min(p.pending_volume, 100)));
  p.pending_volume = -1;
  refresh_later(500);
  return G_SOURCE_REMOVE;
}

gboolean brightness_fire(gpointer) {
  CtrlPopup &p = g_ctrl.popup;
  p.brightness_timer = 0;
  brightness_apply(p.pending_brightness, g_ctrl.devices);
  p.pending_brightness = -1;
  return G_SOURCE_REMOVE;
}

void timer_restart(guint *timer, GSourceFunc fire) {
  if (*timer) g_source_remove(*timer);
  *timer = g_timeout_add(400, fire, nullptr);
}

void mute_toggle() {
  ctrl_spawn(sound_mute_command(g_ctrl.sound));
  refresh_later(300);
}

}  // namespace

void wifi_switch_toggled(GObject *sw, GParamSpec *, gpointer) {
  CtrlPopup &p = g_ctrl.popup;
  if (p.quiet || !p.wifi.present) return;
  if (!gtk_switch_get_active(GTK_SWITCH(sw))) {
    if (p.wifi.up) ctrl_spawn(privhelper_wifi_line(su_program(), false, p.wifi.iface));
    return;
  }
  if (wifi_essid_missing()) {
    g_idle_add(wifi_switch_back_off, nullptr);
    wifi_page_open();
    return;
  }
  ctrl_spawn(privhelper_wifi_line(su_program(), true, p.wifi.iface));
}

void bt_switch_toggled(GObject *sw, GParamSpec *, gpointer) {
  CtrlPopup &p = g_ctrl.popup;
  if (p.quiet) return;
  bool on = gtk_switch_get_active(GTK_SWITCH(sw));
  ctrl_spawn(privhelper_bt_line(su_program(), on));
  p.bt_pending = on;
  p.bt_hold_until = g_ctrl.now() + 12 * G_USEC_PER_SEC;
  gtk_label_set_text(GTK_LABEL(p.bt_sub), on ? _("On") : _("Off"));
}

void networks_clicked(GtkButton *, gpointer) {
  wifi_page_open();
}

void devices_clicked(GtkButton *, gpointer) {
  if (find_program("dorsa-gui").empty()) {
    diag("dorsa-gui not found");
    return;
  }
  ctrl_spawn(su_program() + " dorsa-gui bluetooth");
  popup_hide();
}

void volume_changed(GtkRange *range, gpointer) {
  CtrlPopup &p = g_ctrl.popup;
  if (p.quiet) return;
  p.pending_volume = static_cast<int>(gtk_range_get_value(range));
  gtk_label_set_text(GTK_LABEL(p.sound_value), (std::to_string(p.pending_volume) + "%").c_str());
  gtk_image_set_from_icon_name(GTK_IMAGE(p.sound_image), "ombel-sound", GTK_ICON_SIZE_DIALOG);
  gtk_image_set_pixel_size(GTK_IMAGE(p.sound_image), 32);
  timer_restart(&p.volume_timer, volume_apply);
}

void brightness_changed(GtkRange *range, gpointer) {
  CtrlPopup &p = g_ctrl.popup;
  if (p.quiet) return;
  p.pending_brightness = static_cast<int>(gtk_range_get_value(range));
  gtk_label_set_text(GTK_LABEL(p.bright_value), (std::to_string(p.pending_brightness) + "%").c_str());
  timer_restart(&p.brightness_timer, brightness_fire);
}

gboolean sound_button_pressed(GtkWidget *, GdkEventButton *ev, gpointer) {
  if (ev->type != GDK_BUTTON_PRESS || ev->button != 3) return FALSE;
  mute_toggle();
  return TRUE;
}

void mixer_open(GtkButton *, gpointer) {
  if (find_program("alsamixer").empty()) {
    diag("alsamixer not found");
    return;
  }
  std::string terminal = find_program("terminal");
  if (terminal.empty()) terminal = find_program("xterm");
  if (terminal.empty()) {
    diag("no terminal found for '%s'", "alsamixer");
  } else {
    ctrl_spawn(shell_quote(terminal) + " -e alsamixer");
  }
  popup_hide();
}

void control_chosen(GtkComboBox *combo, gpointer) {
  if (g_ctrl.popup.quiet) return;
  const char *id = gtk_combo_box_get_active_id(combo);
  if (!id || g_ctrl.sound.control == id) return;
  std::string control = std::string(id).substr(0, 63);
  g_ctrl.mixer_control = control;
  g_ctrl.sound.control = control;
  ctrl_conf_set(ctrl_conf_path(), "sound", "control", control);
  ctrl_refresh();
}

void entry_launch(GtkButton *, gpointer app_info) {
  GAppInfo *info = G_APP_INFO(app_info);
  const char *line = g_app_info_get_commandline(info);
  if (line && su_prefix_matches(line) && su_program() != privhelper_su_prefix(false)) {
    ctrl_spawn(su_program() + " " + std::string(line + kJovboxSuPrefix.size()));
  } else {
    GError *err = nullptr;
    GdkAppLaunchContext *ctx =
        gdk_display_get_app_launch_context(gtk_widget_get_display(g_ctrl.popup.window));
    if (!g_app_info_launch(info, nullptr, G_APP_LAUNCH_CONTEXT(ctx), &err))
      diag("launch failed: %s", err && err->message ? err->message : "?");
    if (err) g_error_free(err);
    g_object_unref(ctx);
  }
  popup_hide();
}

void prefs_clicked(GtkButton *, gpointer) {
  ctrl_spawn("ombel-prefs");
  popup_hide();
}

// Through ombel-logout, which starts the locker again when it is killed.
void lock_clicked(GtkButton *, gpointer) {
  popup_hide();
  ctrl_spawn("ombel-logout lock");
}

void logout_clicked(GtkButton *, gpointer verb) {
  ctrl_spawn(std::string("ombel-logout ") + static_cast<const char *>(verb));
  popup_hide();
}
