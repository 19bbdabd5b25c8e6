/*
 * Applies touchpad, keyboard and mouse settings and converts slider values. A touchpad switch
 * takes its value from the stored key, and when that is unset (2) from what synclient reports at
 * the moment; touchpad_apply merges both sources and sends the result back through one synclient
 * run. Keyboard and pointer values are read with lxsession_get, forced into range and sent
 * straight to the X server. The conversions at the end are plain arithmetic and share no state
 * with the rest.
 */
#include "input.h"

#include <X11/XKBlib.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "diag.h"
#include "glib/keyfile.h"
#include "store.h"
#include "trim.h"
#include "xdg.h"

namespace {

std::string synclient_listing() {
  const char *argv[] = {"synclient", "-l", nullptr};
  gchar *out = nullptr;
  std::string text;
  if (g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                   &out, nullptr, nullptr, nullptr) &&
      out)
    text = out;
  g_free(out);
  return text;
}

bool synclient_on_path() {
  GCharPtr p(g_find_program_in_path("synclient"));
  return p != nullptr;
}

// The stored touchpad key: 0 or 1, or 2 when unset.
int touchpad_key(const char *key) {
  const SettingRecord *rec = setting_record_find("desktop.conf", "touchpad", key);
  return prefs_setting_get(*rec, SettingMode::touchpad);
}

void run_synclient(bool tap, int vert, int horiz) {
  std::string a = "TapButton1=" + std::to_string(tap ? 1 : 0);
  std::string b = "VertScrollDelta=" + std::to_string(vert);
  std::string c = "HorizScrollDelta=" + std::to_string(horiz);
  // argv borrows the buffers of a, b and c, so the three strings must stay alive and unchanged
  // until the spawn returns.
  const char *argv[] = {"synclient", a.c_str(), b.c_str(), c.c_str(), nullptr};
  GError *err = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    nullptr, nullptr, &err)) {
    diag("synclient: %s", err->message);
    g_error_free(err);
  }
}

bool user_touchpad_group() {
  KeyFilePtr kf = keyfile_load(ombel_user_config("desktop.conf"));
  return kf && g_key_file_has_group(kf.get(), "touchpad");
}

}  // namespace

int synclient_value_in(const std::string &listing, const std::string &name) {
  int value = -1;
  std::istringstream in(listing);
  for (std::string raw; std::getline(in, raw);) {
    std::string line = trim_space(raw);
    if (!line.starts_with(name) || line.size() == name.size()) continue;
    char c = line[name.size()];
    // Refuses longer names that share the prefix: when looking for TapButton1, a line for
    // TapButton10 has '0' here and is skipped.
    if (c != ' ' && c != '\t' && c != '=') continue;
    size_t eq = line.find('=', name.size());
    if (eq == std::string::npos) continue;
    value = static_cast<int>(std::strtol(line.c_str() + eq + 1, nullptr, 10));
  }
  return value;
}

int synclient_value(const std::string &name) { return synclient_value_in(synclient_listing(), name); }

bool touchpad_present() { return synclient_on_path() && synclient_value("TapButton1") >= 0; }

bool touchpad_tap() {
  int v = touchpad_key("tap");
  return v != 2 ? v == 1 : synclient_value("TapButton1") > 0;
}

bool touchpad_natural_scroll() {
  int v = touchpad_key("natural-scroll");
  return v != 2 ? v == 1 : synclient_value("VertScrollDelta") < 0;
}

void touchpad_apply() {
  if (!user_touchpad_group() || !synclient_on_path()) return;
  std::string listing = synclient_listing();
  int tap_now = synclient_value_in(listing, "TapButton1");
  // Also covers a synclient that could not run: its empty listing gives -1, and nothing is set.
  if (tap_now < 0) return;
  int vert = synclient_value_in(listing, "VertScrollDelta");
  int horiz = synclient_value_in(listing, "HorizScrollDelta");
  int tap_key = touchpad_key("tap"), natural_key = touchpad_key("natural-scroll");
  bool tap = tap_key != 2 ? tap_key == 1 : tap_now > 0;
  bool natural = natural_key != 2 ? natural_key == 1 : vert < 0;
  // Direction is only the sign, so the distance in force is kept. With vert at 111 and natural
  // scrolling on, -111 is sent; a second run takes abs(-111) and sends -111 again.
  int v = std::abs(vert), h = std::abs(horiz);
  run_synclient(tap, natural ? -v : v, natural ? -h : h);
}

void input_apply_keyboard(Display *dpy) {
  int delay = std::clamp(lxsession_get("Keyboard", "Delay"), 100, 2000);
  int interval = std::clamp(lxsession_get("Keyboard", "Interval"), 5, 200);
  XkbSetAutoRepeatRate(dpy, XkbUseCoreKbd, static_cast<unsigned>(delay), static_cast<unsigned>(interval));
  XKeyboardControl kc = {};
  // For the X server -1 restores the default bell volume and 0 silences it.
  kc.bell_percent = lxsession_get("Keyboard", "Beep") != 0 ? -1 : 0;
  XChangeKeyboardControl(dpy, KBBellPercent, &kc);
}

void input_apply_pointer(Display *dpy) {
  int factor = std::clamp(lxsession_get("Mouse", "AccFactor"), 1, 100);
  int threshold = std::clamp(lxsession_get("Mouse", "AccThreshold"), 1, 100);
  // Acceleration is the fraction factor/10, so a stored 25 means 2.5 times.
  XChangePointerControl(dpy, True, True, factor, 10, threshold);
  unsigned char map[32];
  int n = XGetPointerMapping(dpy, map, 32);
  if (n < 3) return;
  bool left = lxsession_get("Mouse", "LeftHanded") != 0;
  // Only the first and third buttons are swapped; the other entries go back as the server reported
  // them.
  map[0] = left ? 3 : 1;
  map[2] = left ? 1 : 3;
  XSetPointerMapping(dpy, map, n);
}

double repeat_speed_shown(int interval) { return interval < 2 ? 1000 : 1000.0 / interval; }

int repeat_speed_stored(double chars_per_second) {
  // The floor of 1 keeps the division valid. 30 per second gives 1000 / 30 = 33 ms, while 2000 per
  // second gives 0, which the next line raises to 1.
  long rate = std::max(1L, std::lround(chars_per_second));
  return std::max(1, static_cast<int>(1000 / rate));
}

double pointer_speed_shown(int acc_factor) { return acc_factor / 10.0; }
int pointer_speed_stored(double value) { return static_cast<int>(std::lround(value * 10)); }
int repeat_delay_stored(double value) { return static_cast<int>(std::lround(value)); }
