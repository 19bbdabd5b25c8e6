// The control daemon's process state and the operations its parts share.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "battery.h"
#include "devices.h"
#include "theme_switch.h"

struct CtrlPopup {
  GtkWidget *window = nullptr;
  GtkWidget *wifi_row = nullptr, *wifi_sub = nullptr, *wifi_switch = nullptr, *wifi_networks = nullptr;
  GtkWidget *bt_row = nullptr, *bt_sub = nullptr, *bt_switch = nullptr, *bt_devices = nullptr;
  GtkWidget *dark_image = nullptr, *dark_sub = nullptr, *dark_switch = nullptr, *dark_row = nullptr;
  GtkWidget *sound_button = nullptr, *sound_image = nullptr, *sound_value = nullptr, *sound_slider = nullptr;
  GtkWidget *chooser = nullptr;
  GtkWidget *bright_row = nullptr, *bright_value = nullptr, *bright_slider = nullptr;
  GtkWidget *bat_tile = nullptr, *bat_value = nullptr, *net_value = nullptr, *mem_value = nullptr;
  int dark_shown = -1;  // the mode last shown by the dark-mode row, -1 = none
  bool quiet = false;   // set while the program itself moves a control
  WifiState wifi;       // the last Wi-Fi reading
  int chooser_card = -2;  // the card the chooser was last filled for
  int chooser_count = 0;
  int pending_volume = -1, pending_brightness = -1;
  guint volume_timer = 0, brightness_timer = 0;
  int bt_pending = -1;
  int64_t bt_hold_until = 0;  // monotonic microseconds
};

struct Ctrl {
  GtkApplication *app = nullptr;
  bool daemon = false;
  std::string mixer_control;  // [sound] control, at most 63 characters
  SoundBackend sound;
  DeviceEnv devices;
  int64_t (*now)() = g_get_monotonic_time;
  BatteryAlertState battery;
  CtrlPopup popup;
};

extern Ctrl g_ctrl;

bool ctrl_debug_enabled();
// A state or hot-key line on standard error when debugging.
void ctrl_debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void ctrl_spawn(const std::string &line);
// "ombel-su" when on PATH, else "jovbox su"; looked up once.
const std::string &su_program();
// The theme context of this process, reloads through ctrl_spawn unless
// OMBEL_CTRL_TEST_THEME is set.
ThemeContext ctrl_theme_context();
void ctrl_apply_theme(bool dark);

void popup_build(GtkApplication *app);
void ctrl_refresh();
void popup_show();
void popup_hide();
void popup_toggle();
void dark_row_update(bool dark);
// Sets the dark-mode switch without running its handler.
void dark_switch_set_quietly(bool dark);
void ctrl_debug_dump();
int ctrl_main(int argc, char **argv);
void battery_alert();
