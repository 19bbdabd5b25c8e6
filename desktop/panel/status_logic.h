// The status indicators' readers (network, battery, Bluetooth) under a root
// folder ("" for the real system), the pactl output parsers, the volume
// rules, the icon rules and the battery drawing.
#pragma once

#include <cairo.h>
#include <gdk/gdk.h>

#include <optional>
#include <string>
#include <string_view>

struct NetworkState {
  std::string iface;  // empty when offline
  bool wireless = false;
  int quality = 0;  // 0..100
};

struct BatteryReading {
  bool present = false;
  int percent = 0;
  bool charging = false, full = false;
};

// The default route's interface from /proc/net/route text: the lowest
// metric (the first on ties), names of at most 16 characters.
std::string default_route_iface(std::string_view route_text);
// The link quality of iface in /proc/net/wireless text, as 0..100.
int wireless_quality(std::string_view wireless_text, const std::string &iface);
NetworkState network_read(const std::string &root);

// The first battery of root/sys/class/power_supply; test_hook (when set and
// not empty) overrides it, only when that folder opens.
BatteryReading battery_read(const std::string &root, const char *test_hook);
// An hci adapter, no blocked "bluetooth" rfkill switch, and bluetoothd running.
bool bluetooth_read(const std::string &root, bool bluetoothd_running);

// The sound output as shown: available, volume 0..100, muted.
struct SoundLevel {
  bool available = false;
  int volume = 0;
  bool muted = false;
};

// The default sink named by "pactl info" ("" when none; at most 255 characters).
std::string pactl_info_sink(std::string_view info);
// The sink's volume and mute in "pactl list sinks"; nullopt without a volume.
std::optional<SoundLevel> pactl_sinks_read(std::string_view sinks, const std::string &sink);
// A "pactl subscribe" line that tells of a sink or server change.
bool pactl_event_line(std::string_view line);
// The shell line that sets the default sink's mute and volume.
std::string pactl_volume_command(int volume, bool on);

// An ALSA raw volume as a percent, and back.
int alsa_percent(long raw, long min, long max);
long alsa_raw(int volume, long min, long max);

// A volume to set (0..100) and whether the output is switched on.
struct VolumeSet {
  int volume = 0;
  bool on = true;
};
// steps of 5 from the current volume, switched on.
VolumeSet volume_step(const SoundLevel &now, int steps);
// The same volume, the mute toggled.
VolumeSet mute_toggle(const SoundLevel &now);

const char *network_icon(const NetworkState &n);
const char *sound_icon(const SoundLevel &s);
// Discharging below 16 %.
bool battery_low(const BatteryReading &b);

// A tooltip row's texts; an empty subtitle hides its label.
struct TipRow {
  std::string title, subtitle;
};
// The network row: wifi_name from iwgetid (may be empty), address the
// interface's first IPv4 address (may be empty).
TipRow network_tip(const NetworkState &n, const std::string &wifi_name, const std::string &address);
TipRow battery_tip(const BatteryReading &b);
TipRow sound_tip(const SoundLevel &s);

// The battery in a W x H area: fg the widget's colour, sel and bg the
// panel's selection and background colours.
void battery_draw(cairo_t *cr, int w, int h, const BatteryReading &b, const GdkRGBA &fg, const GdkRGBA &sel,
                  const GdkRGBA &bg);
