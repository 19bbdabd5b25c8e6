// The quick-settings popup's texts and decisions, apart from its widgets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "battery.h"
#include "devices.h"

// The Wi-Fi row's second line: "Off", the ESSID (with its quality), or "On".
std::string wifi_second_line(const WifiState &w);
// The wired kind from the text of a /sys/class/net/IFACE/speed file.
std::string wired_kind(const std::optional<std::string> &speed);

struct NetworkTile {
  std::string text;
  std::string tooltip;  // "" = none
};
// route: the default route's interface; kind: its kind text; ipv4: its address.
NetworkTile network_tile(const std::optional<std::string> &route, const std::string &kind,
                         const std::optional<std::string> &ipv4);
// "%.1f / %.1f GB" from /proc/meminfo's text; nullopt without both values.
std::optional<std::string> memory_text(const std::string &meminfo);
// "%d%% · %s" or the status word alone.
std::string battery_text(const BatteryState &b);
// The sound row's value text.
std::string sound_value_text(const SoundState &s);

// Whether a Bluetooth reading may update the row: the hold has passed, or the
// reading already shows the pending state. Times in monotonic microseconds.
bool bt_row_takes_reading(int64_t now, int64_t hold_until, int pending, const BluetoothState &b);
// /etc/network.conf's last WIFI_ESSID= value, quotes as blanks and trimmed;
// nullopt when it is missing, empty or "any".
std::optional<std::string> network_conf_essid(const std::string &text);
