#include "popup_text.h"

#include <cstdio>
#include <sstream>

#include "ctrl_tr.h"
#include "trim.h"

std::string wifi_second_line(const WifiState &w) {
  if (!w.up) return CTRL_TR("Off");
  if (w.essid.empty()) return CTRL_TR("On");
  if (w.quality_max >= 1 && w.quality * 100 / w.quality_max >= 0) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s · %d%%", w.essid.c_str(), w.quality * 100 / w.quality_max);
    return buf;
  }
  return w.essid;
}

std::string wired_kind(const std::optional<std::string> &speed) {
  long v = 0;
  if (speed) std::sscanf(speed->c_str(), "%ld", &v);
  char buf[64];
  if (v >= 1000 && v % 1000 == 0)
    std::snprintf(buf, sizeof buf, CTRL_TR("Wired · %d Gb/s"), static_cast<int>(v / 1000));
  else if (v > 0)
    std::snprintf(buf, sizeof buf, CTRL_TR("Wired · %d Mb/s"), static_cast<int>(v));
  else
    return CTRL_TR("Wired");
  return buf;
}

NetworkTile network_tile(const std::optional<std::string> &route, const std::string &kind,
                         const std::optional<std::string> &ipv4) {
  if (!route) return {CTRL_TR("Offline"), ""};
  return {ipv4.value_or(kind), *route + " · " + kind};
}

std::optional<std::string> memory_text(const std::string &meminfo) {
  long total = -1, avail = -1;
  std::istringstream in(meminfo);
  for (std::string line; std::getline(in, line);) {
    std::sscanf(line.c_str(), "MemTotal: %ld", &total);
    std::sscanf(line.c_str(), "MemAvailable: %ld", &avail);
  }
  if (total <= 0 || avail < 0) return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f / %.1f GB", (total - avail) / 1048576.0, total / 1048576.0);
  return buf;
}

std::string battery_text(const BatteryState &b) {
  const char *word = CTRL_TR("Unknown");
  if (b.status == "Charging") word = CTRL_TR("Charging");
  if (b.status == "Discharging") word = CTRL_TR("Discharging");
  if (b.status == "Full") word = CTRL_TR("Full");
  if (b.percent < 0) return word;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d%% · %s", b.percent, word);
  return buf;
}

std::string sound_value_text(const SoundState &s) {
  if (!s.ok) return CTRL_TR("No sound device");
  if (s.muted) return CTRL_TR("Muted");
  return std::to_string(s.volume) + "%";
}

bool bt_row_takes_reading(int64_t now, int64_t hold_until, int pending, const BluetoothState &b) {
  return now >= hold_until || (b.usable && static_cast<int>(b.on) == pending);
}

std::optional<std::string> network_conf_essid(const std::string &text) {
  std::optional<std::string> value;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("WIFI_ESSID=", 0) == 0) value = line.substr(11);
  if (!value) return std::nullopt;
  for (char &c : *value)
    if (c == '"' || c == '\'') c = ' ';
  std::string essid = trim_space(*value);
  if (essid.empty() || essid == "any") return std::nullopt;
  return essid;
}
