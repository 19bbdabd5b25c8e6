// The wallpaper keys of files.conf [desktop]: a copy per mode, and the plain
// keys for the mode in use.
#pragma once

#include <glib.h>

#include <optional>
#include <string>

enum WallpaperKey { WALLPAPER_IMAGE, WALLPAPER_MODE, WALLPAPER_BACKGROUND, WALLPAPER_KEY_COUNT };

const char *wallpaper_key_name(WallpaperKey key);
// The key whose name is name; WALLPAPER_KEY_COUNT when none is.
WallpaperKey wallpaper_key_from_name(const std::string &name);

// The value shown for a mode: the plain key when the mode is in use, else
// the mode's copy; the mode's default when missing or empty.
std::string wallpaper_value(GKeyFile *kf, bool dark, WallpaperKey key, bool theme_dark);
// The user's files.conf, else the system one.
std::string wallpaper_get(bool dark, WallpaperKey key, bool theme_dark);

struct WallpaperColor {
  double red, green, blue;  // 0 … 1
};
// "#rrggbb", each channel × 255 rounded.
std::string wallpaper_color_text(const WallpaperColor &c);
// Writes the values present to the mode's keys (and the plain ones when the
// mode is in use) of the user's files.conf.
bool wallpaper_save(bool dark, const std::optional<std::string> &image, const std::optional<std::string> &placement,
                    const WallpaperColor &color, bool theme_dark);
