/*
 * Reads and writes the wallpaper settings in the [desktop] group of files.conf, separately for
 * light and dark. Each setting has a -light and a -dark key, and a plain key that holds the value
 * for the theme in use. Saving writes the suffixed key and, if that mode is in use, the plain one
 * as well; reading takes the plain key for the mode in use and the suffixed key for the other.
 */
#include "wallpaper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "store.h"
#include "xdg.h"

namespace {

// Indexed by WallpaperKey, so the order must match the enum.
constexpr const char *kKeys[WALLPAPER_KEY_COUNT] = {"wallpaper", "wallpaper-mode", "background"};

const char *default_value(bool dark, WallpaperKey key) {
  switch (key) {
    case WALLPAPER_IMAGE:
      return dark ? "/usr/share/ombel/wallpapers/norvane-dark.jpg" : "/usr/share/ombel/wallpapers/norvane-light.jpg";
    case WALLPAPER_MODE:
      return "fill";
    default:
      return dark ? "#0b0d10" : "#000000";
  }
}

std::string mode_key(bool dark, WallpaperKey key) {
  return std::string(kKeys[key]) + (dark ? "-dark" : "-light");
}

void set_value(GKeyFile *kf, bool dark, WallpaperKey key, const std::string &value, bool in_use) {
  g_key_file_set_string(kf, "desktop", mode_key(dark, key).c_str(), value.c_str());
  if (in_use) g_key_file_set_string(kf, "desktop", kKeys[key], value.c_str());
}

// Clamping keeps the result within 0 to 255, two hex digits; 0.5 gives 128.
int channel(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace

const char *wallpaper_key_name(WallpaperKey key) { return kKeys[key]; }

WallpaperKey wallpaper_key_from_name(const std::string &name) {
  for (int i = 0; i < WALLPAPER_KEY_COUNT; i++)
    if (name == kKeys[i]) return static_cast<WallpaperKey>(i);
  // An unknown name gives the count, which is no valid index into kKeys.
  return WALLPAPER_KEY_COUNT;
}

std::string wallpaper_value(GKeyFile *kf, bool dark, WallpaperKey key, bool theme_dark) {
  std::string name = dark == theme_dark ? kKeys[key] : mode_key(dark, key);
  GCharPtr v(g_key_file_get_string(kf, "desktop", name.c_str(), nullptr));
  // An empty value counts as unset and gives the default.
  return v && *v ? v.get() : default_value(dark, key);
}

std::string wallpaper_get(bool dark, WallpaperKey key, bool theme_dark) {
  KeyFilePtr kf = prefs_keyfile_load(ombel_user_config("files.conf"), ombel_system_config("files.conf"));
  return wallpaper_value(kf.get(), dark, key, theme_dark);
}

std::string wallpaper_color_text(const WallpaperColor &c) {
  // Seven characters and the terminating null.
  char buf[8];
  snprintf(buf, sizeof buf, "#%02x%02x%02x", channel(c.red), channel(c.green), channel(c.blue));
  return buf;
}

bool wallpaper_save(bool dark, const std::optional<std::string> &image, const std::optional<std::string> &placement,
                    const WallpaperColor &color, bool theme_dark) {
  std::string user = ombel_user_config("files.conf");
  KeyFilePtr kf = prefs_keyfile_load_for_update(user, ombel_system_config("files.conf"));
  bool in_use = dark == theme_dark;
  if (image) set_value(kf.get(), dark, WALLPAPER_IMAGE, *image, in_use);
  if (placement) set_value(kf.get(), dark, WALLPAPER_MODE, *placement, in_use);
  // The color is written on each save, while an absent image or placement leaves its keys alone.
  set_value(kf.get(), dark, WALLPAPER_BACKGROUND, wallpaper_color_text(color), in_use);
  return prefs_keyfile_save(kf.get(), user);
}
