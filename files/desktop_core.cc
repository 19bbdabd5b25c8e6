// The desktop's arithmetic: the icon grid, hit tests, wallpaper geometry,
// the wallpaper settings' fallbacks and Openbox's desktop count.
#include <cmath>
#include <cstring>

#include "files_window.h"
#include "glib/keyfile.h"

namespace {

// Indexed directly by the WALLPAPER_ mode values in both directions, so the order here must follow
// those constants.
constexpr const char *mode_names[] = {"fill", "fit", "center", "tile", "stretch", "color"};
constexpr char default_background[] = "#22252b";

}  // namespace

DesktopGrid desktop_grid_compute(const GdkRectangle &monitor, const GdkRectangle &workarea, int text_height) {
  DesktopGrid g;
  // A text height of 16 gives cells 100 high, and a work area 1056 high then holds (1056 - 24) /
  // 100 = 10 rows.
  g.cell_height = 2 * text_height + 68;
  g.origin_x = workarea.x - monitor.x + 12;
  g.origin_y = workarea.y - monitor.y + 12;
  // At least one row, because desktop_grid_cell divides by this count.
  g.rows = std::max(1, (workarea.height - 24) / g.cell_height);
  return g;
}

GdkRectangle desktop_grid_cell(const DesktopGrid &g, int index) {
  // Cells fill downwards, then across: with 10 rows, index 23 lands in column 2, row 3. The height
  // leaves a gap of 4 below each cell.
  return {g.origin_x + (index / g.rows) * desktop_column_width, g.origin_y + (index % g.rows) * g.cell_height,
          desktop_cell_width, g.cell_height - 4};
}

int desktop_grid_hit(const DesktopGrid &g, int count, double x, double y) {
  // Rejected before the casts below, which truncate toward zero and would turn a slightly negative
  // offset into row or column 0.
  if (x < g.origin_x || y < g.origin_y || g.rows < 1) return -1;
  int row = int((y - g.origin_y) / g.cell_height);
  // Without this, a point below the last row would get the index of a cell in the next column.
  if (row >= g.rows) return -1;
  int index = row + g.rows * int((x - g.origin_x) / desktop_column_width);
  if (index >= count) return -1;
  GdkRectangle r = desktop_grid_cell(g, index);
  // The division counts the gaps between cells as part of a cell, so the real rectangle decides.
  bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  return inside ? index : -1;
}

int wallpaper_mode_from_name(const char *name) {
  for (int i = 0; i < WALLPAPER_MODE_COUNT; i++)
    if (name && strcmp(name, mode_names[i]) == 0) return i;
  return WALLPAPER_FILL;
}

const char *wallpaper_mode_name(int mode) {
  return mode >= 0 && mode < WALLPAPER_MODE_COUNT ? mode_names[mode] : mode_names[0];
}

int pcmanfm_mode_from_name(const char *name) {
  // Only these two names need translating; others, null included, take the ordinary lookup and its
  // fill fallback.
  if (name && (strcmp(name, "crop") == 0 || strcmp(name, "screen") == 0)) return WALLPAPER_FILL;
  return wallpaper_mode_from_name(name);
}

GdkRGBA background_parse(const char *text) {
  GdkRGBA c;
  if (!text || !gdk_rgba_parse(&c, text)) gdk_rgba_parse(&c, default_background);
  return c;
}

bool theme_is_dark(const char *theme_name) {
  // A missing theme name counts as dark.
  return !theme_name || strstr(theme_name, "Dark") || strstr(theme_name, "dark");
}

DesktopWallpaper wallpaper_theme_default(bool dark) {
  DesktopWallpaper wp;
  wp.path = dark ? "/usr/share/ombel/wallpapers/norvane-dark.jpg" : "/usr/share/ombel/wallpapers/norvane-light.jpg";
  wp.mode = WALLPAPER_FILL;
  wp.background = background_parse(dark ? "#0b0d10" : "#000000");
  return wp;
}

bool wallpaper_from_group(GKeyFile *kf, const char *group, const char *mode_key, const char *colour_key,
                          int (*mode_of)(const char *), DesktopWallpaper *wp) {
  // On false, wp is left untouched. Once the group exists the result is true, with missing keys
  // replaced by fallbacks.
  if (!kf || !g_key_file_has_group(kf, group)) return false;
  GCharPtr path(g_key_file_get_string(kf, group, "wallpaper", nullptr));
  GCharPtr mode(g_key_file_get_string(kf, group, mode_key, nullptr));
  GCharPtr colour(g_key_file_get_string(kf, group, colour_key, nullptr));
  wp->path = path ? path.get() : "";
  wp->mode = mode ? mode_of(mode.get()) : WALLPAPER_FILL;
  wp->background = background_parse(colour.get());
  return true;
}

// Image dimensions must be nonzero. For a 1600x1200 image on 1920x1080 the ratios are 1.2 and 0.9:
// fill takes 1.2 and gets offset_y -180, fit takes 0.9 and gets offset_x 240.
WallpaperGeometry wallpaper_geometry(int mode, int width, int height, int image_width, int image_height) {
  WallpaperGeometry g;
  double sx = double(width) / image_width, sy = double(height) / image_height;
  if (mode == WALLPAPER_FILL) g.scale_x = g.scale_y = std::max(sx, sy);
  if (mode == WALLPAPER_FIT) g.scale_x = g.scale_y = std::min(sx, sy);
  if (mode == WALLPAPER_STRETCH) g.scale_x = sx, g.scale_y = sy;
  g.repeat = mode == WALLPAPER_TILE;
  if (!g.repeat) {
    // Truncation keeps offsets on whole pixels; a negative one crops both sides equally.
    g.offset_x = std::trunc((width - image_width * g.scale_x) * 0.5);
    g.offset_y = std::trunc((height - image_height * g.scale_y) * 0.5);
  }
  return g;
}

std::optional<std::string> openbox_number_rewrite(const std::string &text, int n) {
  size_t desktops = text.find("<desktops>");
  if (desktops == std::string::npos) return std::nullopt;
  size_t end = text.find("</desktops>", desktops);
  size_t number = text.find("<number>", desktops);
  if (end == std::string::npos || number == std::string::npos) return std::nullopt;
  size_t close = text.find("</number>", number);
  // The number search may run past this desktops element, so a closing tag beyond its end means it
  // holds no number of its own.
  if (close == std::string::npos || close > end) return std::nullopt;
  // The tail starts at the existing closing tag, so only the opening tag is written again.
  return text.substr(0, number) + "<number>" + std::to_string(n) + text.substr(close);
}
