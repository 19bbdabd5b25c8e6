// ombel-prefs-probe: the preference stores one command a run, for tests.
// Values go to standard output one a line; exit 1 on failure.
#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "applications.h"
#include "diag.h"
#include "input.h"
#include "rcxml.h"
#include "store.h"
#include "wallpaper.h"

namespace {

using Args = std::vector<std::string>;

// What a command needs beyond its arguments. theme stays empty unless --theme is given.
struct Probe {
  std::string theme;  // GTK's running theme name
};

void say(const std::string &s) { printf("%s\n", s.c_str()); }
void say(int v) { printf("%d\n", v); }
const char *on_off(bool on) { return on ? "on" : "off"; }

// An unknown word gives false and leaves *mode unset, so callers must test the result before using
// it.
bool mode_from(const std::string &s, SettingMode *mode) {
  static const std::map<std::string, SettingMode> modes = {
      {"int", SettingMode::integer}, {"bool", SettingMode::boolean}, {"touchpad", SettingMode::touchpad}};
  auto it = modes.find(s);
  if (it == modes.end()) return false;
  *mode = it->second;
  return true;
}

// Gives a copy of the known record, or builds one so that tests can reach keys outside the table.
// The record keeps bare pointers to group and key; interning makes them last until the program
// ends, whatever happens to the arguments.
SettingRecord record_for(const std::string &file, const std::string &group, const std::string &key) {
  if (const SettingRecord *r = setting_record_find(file, group.c_str(), key.c_str())) return *r;
  return {file, nullptr, g_intern_string(group.c_str()), g_intern_string(key.c_str()), 0};
}

// For the modes other than int, "true", "1" and "on" give 1 and all other words 0.
int bool_or_int(SettingMode mode, const std::string &v) {
  if (mode == SettingMode::integer) return std::atoi(v.c_str());
  return v == "true" || v == "1" || v == "on";
}

// Takes file, group, key and mode. The size is tested first, so a[3] is read only when it exists.
bool cmd_get(const Probe &, const Args &a) {
  SettingMode mode;
  if (a.size() != 4 || !mode_from(a[3], &mode)) return false;
  say(prefs_setting_get(record_for(a[0], a[1], a[2]), mode));
  return true;
}

// As cmd_get, with the value as fifth argument; the store's own result becomes the exit code.
bool cmd_set(const Probe &, const Args &a) {
  SettingMode mode;
  if (a.size() != 5 || !mode_from(a[3], &mode)) return false;
  return prefs_setting_set(record_for(a[0], a[1], a[2]), mode, bool_or_int(mode, a[4]));
}

// The names are interned like those in record_for.
bool cmd_lxde_get(const Probe &, const Args &a) {
  if (a.size() != 2) return false;
  say(lxsession_get(g_intern_string(a[0].c_str()), g_intern_string(a[1].c_str())));
  return true;
}

bool cmd_lxde_set(const Probe &, const Args &a) {
  if (a.size() != 3) return false;
  return lxsession_set(g_intern_string(a[0].c_str()), g_intern_string(a[1].c_str()), std::atoi(a[2].c_str()));
}

bool cmd_gtk_get(const Probe &, const Args &a) {
  if (a.size() != 2) return false;
  say(gtk_setting_get(a[0].c_str(), a[1].c_str()));
  return true;
}

bool cmd_gtk_set(const Probe &, const Args &a) { return a.size() == 2 && gtk_setting_set(a[0].c_str(), a[1]); }

bool cmd_rcxml_get(const Probe &, const Args &a) {
  if (a.size() != 2) return false;
  auto v = rcxml_get(a[0].c_str(), a[1].c_str());
  // A missing element prints nothing and fails, so a test can tell it from an empty one, which
  // prints an empty line.
  if (!v) return false;
  say(*v);
  return true;
}

bool cmd_rcxml_set(const Probe &, const Args &a) {
  return a.size() == 3 && rcxml_set(a[0].c_str(), a[1].c_str(), a[2]);
}

// Prints the state found at the start, then takes the words in turn on the same CornerSwitch. With
// a radius of 8, "corners off on" writes 0 and then 8 again, as flipping the page's switch twice
// would. A wrong word stops the run, with the earlier ones already done.
bool cmd_corners(const Probe &, const Args &a) {
  CornerSwitch sw = corners_read();
  say(on_off(sw.on));
  for (const std::string &w : a) {
    if (w != "on" && w != "off") return false;
    corners_switch(sw, w == "on");
  }
  return true;
}

bool cmd_follow_mouse(const Probe &, const Args &a) {
  // Printed before the change, so the output is the old state even with an argument.
  say(on_off(follow_mouse_read()));
  if (a.empty()) return true;
  if (a.size() != 1 || (a[0] != "on" && a[0] != "off")) return false;
  follow_mouse_set(a[0] == "on");
  return true;
}

// Runs without an X server too: the number then comes from rc.xml and a new one goes only there.
bool cmd_desktops(const Probe &, const Args &a) {
  Display *dpy = XOpenDisplay(nullptr);
  say(desktops_initial(dpy));
  if (a.size() == 1) desktops_set(dpy, std::atoi(a[0].c_str()));
  if (dpy) XCloseDisplay(dpy);
  return a.size() <= 1;
}

// *dark is written in any case; only the result tells whether the word was valid.
bool mode_arg(const std::string &s, bool *dark) {
  *dark = s == "dark";
  return s == "dark" || s == "light";
}

bool cmd_wallpaper_get(const Probe &p, const Args &a) {
  bool dark;
  if (a.size() != 2 || !mode_arg(a[0], &dark)) return false;
  WallpaperKey key = wallpaper_key_from_name(a[1]);
  // The count of keys doubles as the answer for an unknown name.
  if (key == WALLPAPER_KEY_COUNT) return false;
  say(wallpaper_get(dark, key, prefs_theme_is_dark(p.theme)));
  return true;
}

// "-" stands for no value, which leaves the empty string usable as a value of its own.
std::optional<std::string> optional_arg(const std::string &s) {
  if (s == "-") return std::nullopt;
  return s;
}

// Takes the mode, two values that may be "-", and a color in any form gdk_rgba_parse reads.
// "#336699" is passed on as 0.2, 0.4, 0.6; an alpha part is dropped.
bool cmd_wallpaper_save(const Probe &p, const Args &a) {
  bool dark;
  GdkRGBA rgba;
  if (a.size() != 4 || !mode_arg(a[0], &dark) || !gdk_rgba_parse(&rgba, a[3].c_str())) return false;
  return wallpaper_save(dark, optional_arg(a[1]), optional_arg(a[2]), {rgba.red, rgba.green, rgba.blue},
                        prefs_theme_is_dark(p.theme));
}

bool cmd_app_get(const Probe &, const Args &a) {
  if (a.size() != 1) return false;
  say(applications_conf_read(a[0]));
  return true;
}

bool cmd_app_set(const Probe &, const Args &a) { return a.size() == 2 && applications_conf_write(a[0], a[1]); }

bool cmd_touchpad_apply(const Probe &, const Args &a) {
  touchpad_apply();
  return a.empty();
}

// What the page's control writes for a slider or switch value.
bool input_store(const std::string &what, const std::string &v, bool *pointer) {
  // atof makes 0 of "on", so left-handed looks at the text v instead of x.
  double x = std::atof(v.c_str());
  *pointer = what == "pointer-speed" || what == "left-handed";
  if (what == "repeat-delay") return lxsession_set("Keyboard", "Delay", repeat_delay_stored(x));
  if (what == "repeat-speed") return lxsession_set("Keyboard", "Interval", repeat_speed_stored(x));
  if (what == "pointer-speed") return lxsession_set("Mouse", "AccFactor", pointer_speed_stored(x));
  if (what == "left-handed") return lxsession_set("Mouse", "LeftHanded", v == "on" || v == "1" ? 1 : 0);
  return false;
}

// Stores first and applies second, like the page. Without an X server the command fails, though
// the value is already written.
bool cmd_input(const Probe &, const Args &a) {
  bool pointer = false;
  if (a.size() != 2 || !input_store(a[0], a[1], &pointer)) return false;
  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  if (pointer)
    input_apply_pointer(dpy);
  else
    input_apply_keyboard(dpy);
  XFlush(dpy);
  XCloseDisplay(dpy);
  return true;
}

// Each handler gets the words after the command name and checks their number itself; its result
// decides the exit code.
const std::map<std::string, std::function<bool(const Probe &, const Args &)>> kCommands = {
    {"get", cmd_get},
    {"set", cmd_set},
    {"lxde-get", cmd_lxde_get},
    {"lxde-set", cmd_lxde_set},
    {"gtk-get", cmd_gtk_get},
    {"gtk-set", cmd_gtk_set},
    {"rcxml-get", cmd_rcxml_get},
    {"rcxml-set", cmd_rcxml_set},
    {"corners", cmd_corners},
    {"follow-mouse", cmd_follow_mouse},
    {"desktops", cmd_desktops},
    {"wallpaper-get", cmd_wallpaper_get},
    {"wallpaper-save", cmd_wallpaper_save},
    {"app-get", cmd_app_get},
    {"app-set", cmd_app_set},
    {"touchpad-apply", cmd_touchpad_apply},
    {"input", cmd_input},
};

}  // namespace

int main(int argc, char **argv) {
  diag_init("ombel-prefs", nullptr);
  Probe probe;
  Args args(argv + 1, argv + argc);
  // Accepted only in front of the command. "--theme Night get f g k int" leaves "get" as args[0]
  // and hands four words to cmd_get.
  if (args.size() >= 2 && args[0] == "--theme") {
    probe.theme = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return 1;
  auto it = kCommands.find(args[0]);
  if (it == kCommands.end()) {
    fprintf(stderr, "ombel-prefs-probe: unknown command %s\n", args[0].c_str());
    return 1;
  }
  bool ok = it->second(probe, Args(args.begin() + 1, args.end()));
  fflush(stdout);
  return ok ? 0 : 1;
}
