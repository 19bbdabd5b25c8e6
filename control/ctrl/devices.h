// Device state readings of ombel-ctrl (Wi-Fi, default route, Bluetooth,
// sound, screen backlight) and the commands that set sound and brightness.
// Every reading is made fresh and returned by value.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

using CaptureFn = std::function<std::optional<std::string>(const std::vector<std::string> &)>;

// Where the readers look: the root under which /sys, /proc and /etc are
// found, how status commands run, and whether a program is on PATH.
struct DeviceEnv {
  std::string root = "/";
  CaptureFn capture;                                 // spawn_capture
  std::function<bool(const std::string &)> on_path;  // find_program
  DeviceEnv();
  explicit DeviceEnv(std::string root_folder);
  // root + path, path beginning with "/".
  std::string path(const std::string &abs) const;
};

struct WifiState {
  bool present = false;
  std::string iface;  // at most 31 characters
  bool up = false;
  std::string essid;  // at most 63 characters
  int quality = -1, quality_max = -1;
};

struct BluetoothState {
  bool usable = false;  // dorsa is on PATH
  bool present = false;
  bool on = false;
  std::string address;  // at most 31 characters
};

struct SoundState {
  bool ok = false;
  std::string name;  // sink or ALSA control, at most 127 characters
  int volume = -1;
  bool muted = false;
};

struct BacklightState {
  bool present = false;
  std::string device;  // at most 63 characters
  int percent = -1;
};

// The sound back end's choices, kept for the process.
struct SoundBackend {
  bool pulse = false;  // the last "pactl info" succeeded
  int card = -1;       // -1: the default device
  std::string control = "Master";
};

// Parsers of the status commands' output.
void iwconfig_parse(const std::string &out, WifiState &w);
std::optional<std::string> route_default_iface(const std::string &route_table);
void bt_status_parse(const std::string &json, BluetoothState &b);
std::string pactl_default_sink(const std::string &info);
// The sink's block of "pactl list sinks"; ok when its volume was found.
SoundState pactl_sink_parse(const std::string &sinks, const std::string &sink);
SoundState amixer_sget_parse(const std::string &out, const std::string &control);
std::vector<std::string> amixer_scontents_parse(const std::string &out);

std::optional<std::string> wireless_iface_find(const DeviceEnv &env);
WifiState wifi_read(const DeviceEnv &env);
std::optional<std::string> default_route_iface(const DeviceEnv &env);
BluetoothState bluetooth_read(const DeviceEnv &env);
// preferred: [sound] control ("" when unset).
SoundState sound_read(SoundBackend &backend, const std::string &preferred, const DeviceEnv &env);
std::optional<SoundState> amixer_read(int card, const std::string &control, const DeviceEnv &env);
std::vector<std::string> alsa_controls_list(const SoundBackend &backend, const DeviceEnv &env);
std::optional<std::string> backlight_device_find(const DeviceEnv &env);
BacklightState backlight_read(const DeviceEnv &env);
// Writes the percent (clamped to 5..100) to the backlight; logs a failed write.
bool brightness_apply(int percent, const DeviceEnv &env);

// Command lines for ctrl_spawn.
std::string amixer_command(const SoundBackend &backend, const std::string &args);
std::string sound_volume_command(const SoundBackend &backend, int volume);
std::string sound_mute_command(const SoundBackend &backend);

// The interface's IPv4 address in dotted form (SIOCGIFADDR on a datagram
// socket), or nullopt when it has none.
std::optional<std::string> iface_ipv4(const std::string &iface);
