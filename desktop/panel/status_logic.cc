/*
 * Reads network, battery and Bluetooth state from /proc and /sys, parses pactl output, and turns
 * the results into icon names, tooltip texts and a drawn battery. The readers take a root prefix,
 * empty for the live system, and the parsers take text, so both can work on prepared input.
 * Readings travel in small structs from the readers to the functions that choose icons and texts.
 * Nothing is remembered between calls, so the caller keeps the state and decides when to read
 * again.
 */
#include "status_logic.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

#include "files.h"
#include "sound_text.h"
#include "trim.h"

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Lists names in the directory's own order, unsorted and without those starting with a dot. The
// opened flag tells a missing directory from an empty one.
std::vector<std::string> entries(const std::string &dir, bool *opened) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.c_str()), closedir);
  if (opened) *opened = d != nullptr;
  if (!d) return names;
  while (dirent *e = readdir(d.get()))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  return names;
}

std::string trimmed(const std::string &path) {
  return read_trimmed_file(path).value_or("");
}

// The arcs run clockwise from the top right corner, and cairo joins each to the next with a
// straight edge. The new sub-path prevents a line from an earlier current point.
void rounded_rect_path(cairo_t *cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void source(cairo_t *cr, const GdkRGBA &c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

void bolt(cairo_t *cr, double cx, double cy, const GdkRGBA &fg, const GdkRGBA &bg) {
  const double pts[6][2] = {{1.2, -5.5}, {-3.2, 0.9}, {-0.3, 0.9}, {-1.2, 5.5}, {3.2, -0.9}, {0.3, -0.9}};
  cairo_new_path(cr);
  for (const auto &p : pts) cairo_line_to(cr, cx + p[0], cy + p[1]);
  cairo_close_path(cr);
  cairo_set_line_width(cr, 1.6);
  source(cr, bg);
  // The background stroke leaves a rim that sets the bolt off from the level behind it. The path
  // is kept for the fill, which then covers the inner half of the stroke.
  cairo_stroke_preserve(cr);
  source(cr, fg);
  cairo_fill(cr);
}

}  // namespace

std::string default_route_iface(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line, best;
  long best_metric = LONG_MAX;
  while (std::getline(in, line)) {
    char iface[64];
    unsigned long dest, gateway, flags;
    long metric;
    // The two starred fields are skipped and not counted, so a full line gives 5. The header line
    // gives fewer and is dropped here.
    if (sscanf(line.c_str(), "%63s %lx %lx %lx %*d %*d %ld", iface, &dest, &gateway, &flags, &metric) != 5)
      continue;
    // Destination 0 marks a default route, and flag bit 1 says that it is up.
    if (dest != 0 || !(flags & 1) || strlen(iface) > 16) continue;
    // The lowest metric wins: 100 on a cable beats 600 on Wi-Fi. On a tie the earlier line stays.
    if (metric < best_metric) {
      best_metric = metric;
      best = iface;
    }
  }
  return best;
}

int wireless_quality(std::string_view text, const std::string &iface) {
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    // The interface name is padded with spaces in this table, so it is trimmed before comparing.
    if (colon == std::string::npos || trim_space(line.substr(0, colon)) != iface) continue;
    unsigned status;
    double q;
    if (sscanf(line.c_str() + colon + 1, "%x %lf", &status, &q) != 2) return 0;
    // Scales a quality out of 70 to percent and cuts the fraction: 54 gives 77. Values above 70
    // stop at 100.
    return std::clamp(static_cast<int>(100 * q / 70), 0, 100);
  }
  return 0;
}

NetworkState network_read(const std::string &root) {
  NetworkState n;
  n.iface = default_route_iface(read_file(root + "/proc/net/route").value_or(""));
  // An empty interface means offline, and network_icon and network_tip test for it before anything
  // else.
  if (n.iface.empty()) return n;
  std::string net = root + "/sys/class/net/" + n.iface;
  n.wireless = exists(net + "/wireless") || exists(net + "/phy80211");
  if (n.wireless) n.quality = wireless_quality(read_file(root + "/proc/net/wireless").value_or(""), n.iface);
  return n;
}

BatteryReading battery_read(const std::string &root, const char *hook) {
  BatteryReading b;
  bool opened = false;
  std::string dir = root + "/sys/class/power_supply";
  std::vector<std::string> names = entries(dir, &opened);
  for (const std::string &name : names) {
    std::string p = dir + "/" + name + "/";
    std::optional<std::string> capacity = read_trimmed_file(p + "capacity");
    // Skips mains adapters, batteries of peripherals, whose scope is Device, and entries without a
    // capacity. The first entry left is used and the rest are ignored.
    if (trimmed(p + "type") != "Battery" || trimmed(p + "scope") == "Device" || !capacity) continue;
    b.present = true;
    b.percent = std::clamp(atoi(capacity->c_str()), 0, 100);
    std::string status = trimmed(p + "status");
    b.charging = status == "Charging";
    b.full = status == "Full";
    break;
  }
  // A non-empty hook replaces the reading, even when no battery was found, but only if the
  // directory could be opened. "12c" gives 12 percent and charging; "12" gives 12 percent on
  // battery.
  if (opened && hook && *hook) {
    b = BatteryReading{true, std::clamp(atoi(hook), 0, 100), strchr(hook, 'c') != nullptr, false};
  }
  return b;
}

bool bluetooth_read(const std::string &root, bool bluetoothd_running) {
  std::vector<std::string> adapters = entries(root + "/sys/class/bluetooth", nullptr);
  bool adapter = std::any_of(adapters.begin(), adapters.end(), [](const std::string &n) {
    // Takes adapters such as hci0 and leaves out connection entries such as hci0:256.
    return n.rfind("hci", 0) == 0 && n.find(':') == std::string::npos;
  });
  if (!adapter) return false;
  bool opened = false;
  std::string rfkill = root + "/sys/class/rfkill";
  for (const std::string &name : entries(rfkill, &opened)) {
    std::string p = rfkill + "/" + name + "/";
    if (trimmed(p + "type") != "bluetooth") continue;
    // One blocked Bluetooth switch, soft or hard, is enough to report off, even if another is
    // open. With no such switch the answer depends on the daemon alone.
    if (atoi(trimmed(p + "soft").c_str()) != 0 || atoi(trimmed(p + "hard").c_str()) != 0) return false;
  }
  return bluetoothd_running;
}

std::string pactl_info_sink(std::string_view info) {
  constexpr std::string_view label = "Default Sink: ";
  size_t at = info.find(label);
  if (at == std::string_view::npos) return {};
  std::string_view rest = info.substr(at + label.size());
  // Without a newline find returns npos, and the minimum then caps the name at 255 characters, as
  // it does for an overlong line.
  std::string sink(rest.substr(0, std::min<size_t>(rest.find('\n'), 255)));
  // PulseAudio loads auto_null when it has no real output, so it counts as no sink.
  return sink == "auto_null" ? "" : sink;
}

std::optional<SoundLevel> pactl_sinks_read(std::string_view sinks, const std::string &sink) {
  std::optional<SinkLevel> level = pactl_sink_find(std::string(sinks), sink);
  if (!level) return std::nullopt;
  return SoundLevel{true, level->volume, level->muted};
}

bool pactl_event_line(std::string_view line) {
  // The "#" right after "sink " keeps out events on sink inputs, which read "on sink-input #".
  return line.find(" on sink #") != std::string_view::npos || line.find(" on server") != std::string_view::npos;
}

// The mute argument is the reverse of on: volume 40 with on true sends mute 0 and then 40%. The
// quotes keep both pactl calls as one argument to sh.
std::string pactl_volume_command(int volume, bool on) {
  char line[160];
  snprintf(line, sizeof line,
           "sh -c 'pactl set-sink-mute @DEFAULT_SINK@ %d; pactl set-sink-volume @DEFAULT_SINK@ %d%%'", on ? 0 : 1,
           std::clamp(volume, 0, 100));
  return line;
}

int alsa_percent(long raw, long min, long max) {
  if (max <= min) return 0;
  // Adding half the range rounds to the nearest percent: 33 in 0 to 87 is (3300 + 43) / 87 = 38,
  // where plain division gives 37. An empty range returned above, so the divisor is positive.
  return static_cast<int>(((raw - min) * 100 + (max - min) / 2) / (max - min));
}

long alsa_raw(int volume, long min, long max) {
  // Rounds the same way in reverse: 38 percent of 0 to 87 is (3306 + 50) / 100 = 33, the raw value
  // that alsa_percent turns into 38.
  return min + (std::clamp(volume, 0, 100) * (max - min) + 50) / 100;
}

// Each step is 5 points and negative steps lower the volume; 98 plus one step stops at 100.
VolumeSet volume_step(const SoundLevel &now, int steps) {
  return {std::clamp(now.volume + 5 * steps, 0, 100), true};
}

// Keeps the volume, so toggling does not lose the level. The second value is true exactly when the
// sound was muted.
VolumeSet mute_toggle(const SoundLevel &now) {
  return {std::clamp(now.volume, 0, 100), now.muted};
}

const char *sound_icon(const SoundLevel &s) {
  // Muted comes first, whatever the volume. Otherwise 33 is still low, 34 to 66 medium and 67
  // high.
  if (s.muted) return "audio-volume-muted-symbolic";
  if (s.volume < 34) return "audio-volume-low-symbolic";
  if (s.volume <= 66) return "audio-volume-medium-symbolic";
  return "audio-volume-high-symbolic";
}

const char *network_icon(const NetworkState &n) {
  if (n.iface.empty()) return "network-offline-symbolic";
  if (!n.wireless) return "network-wired-symbolic";
  if (n.quality < 10) return "network-wireless-signal-none-symbolic";
  if (n.quality < 35) return "network-wireless-signal-weak-symbolic";
  if (n.quality < 60) return "network-wireless-signal-ok-symbolic";
  if (n.quality < 80) return "network-wireless-signal-good-symbolic";
  return "network-wireless-signal-excellent-symbolic";
}

bool battery_low(const BatteryReading &b) {
  // 15 percent is low and 16 is not. The bar label and battery_draw both use this test, so they
  // turn to the low colour together.
  return b.present && !b.charging && !b.full && b.percent < 16;
}

TipRow network_tip(const NetworkState &n, const std::string &wifi_name, const std::string &address) {
  std::string tail = address.empty() ? "" : "  \u00b7  " + address;
  if (n.iface.empty()) return {"Offline", "No network connection"};
  if (!n.wireless) return {"Wired", n.iface + tail};
  return {wifi_name.empty() ? "Wi-Fi" : wifi_name, "Signal " + std::to_string(n.quality) + "%" + tail};
}

TipRow battery_tip(const BatteryReading &b) {
  const char *state = b.charging ? "Charging" : b.full ? "Full" : "On battery";
  return {"Battery " + std::to_string(b.percent) + "%", state};
}

TipRow sound_tip(const SoundLevel &s) {
  // The empty subtitle makes tooltip_row_set hide the second label.
  if (s.muted) return {"Sound muted", ""};
  return {"Volume " + std::to_string(s.volume) + "%", ""};
}

void battery_draw(cairo_t *cr, int w, int h, const BatteryReading &b, const GdkRGBA &fg, const GdkRGBA &sel,
                  const GdkRGBA &bg) {
  const GdkRGBA low{0.878, 0.106, 0.141, 1};
  const GdkRGBA &outline = battery_low(b) ? low : fg;
  // Centres a 22 by 11 shape on whole pixels, then shifts it by half a pixel so the thin outline
  // falls more sharply. A 26 by 16 area gives 2.5 for both.
  double x0 = std::floor((w - 22) / 2.0) + 0.5, y0 = std::floor((h - 11) / 2.0) + 0.5;
  rounded_rect_path(cr, x0, y0, 20, 11, 2.5);
  cairo_set_line_width(cr, 1.2);
  source(cr, outline);
  cairo_stroke(cr);
  rounded_rect_path(cr, x0 + 20.6, y0 + 3, 2, 5, 0.8);
  // The terminal takes the outline colour, which is still the current source.
  cairo_fill(cr);
  double level = b.percent * 16 / 100.0;
  // The bar is 16 units long at 100 percent, so 5 percent would be 0.8; raising it to 1.5 keeps a
  // small charge visible. At 0 nothing is filled.
  if (b.percent > 0) level = std::max(level, 1.5);
  if (level > 0) {
    rounded_rect_path(cr, x0 + 2, y0 + 2, level, 7, 1);
    source(cr, b.charging || b.full ? sel : outline);
    cairo_fill(cr);
  }
  // Drawn last so that it lies over the level, at the middle of the 20 by 11 body.
  if (b.charging) bolt(cr, x0 + 10, y0 + 5.5, fg, bg);
}
