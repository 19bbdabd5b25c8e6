/*
 * Lists the readable images of a folder, reads and writes the settings group, turns pixbufs into
 * cairo surfaces and computes the view transform. The transform works on a ViewState passed in by
 * the caller: view_scale gives the scale, view_origin turns the scale and scroll offsets into a
 * position, and the window-to-image functions invert that. Offsets may be out of range between
 * calls, because view_origin clamps them in the state whenever it runs. The list of extensions is
 * the one thing kept between calls.
 */
#include "image_core.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "glib/keyfile.h"

const std::vector<std::string> &readable_extensions() {
  static const std::vector<std::string> exts = [] {
    std::vector<std::string> out;
    GSList *formats = gdk_pixbuf_get_formats();
    for (GSList *l = formats; l; l = l->next) {
      auto *format = static_cast<GdkPixbufFormat *>(l->data);
      if (gdk_pixbuf_format_is_disabled(format)) continue;
      char **list = gdk_pixbuf_format_get_extensions(format);
      // lower_extension returns only what follows a dot, so one is put in front: "jpeg" becomes
      // ".jpeg" and comes back as "jpeg". Without it every entry would be empty.
      for (char **e = list; e && *e; e++) out.push_back(lower_extension(std::string(".") + *e));
      g_strfreev(list);
    }
    g_slist_free(formats);
    return out;
  }();
  return exts;
}

// Only the last dot counts: "a.tar.GZ" gives "gz", and a name ending in a dot gives "".
std::string lower_extension(const std::string &name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  GCharPtr low(g_ascii_strdown(name.c_str() + dot + 1, -1));
  return low.get();
}

namespace {

// The keep test comes first, so a file opened by name stays in the list even when it is hidden or
// has an unknown extension.
bool listed_name(const std::string &folder, const std::string &name, const std::string &keep) {
  if (name == keep) return true;
  if (name[0] == '.') return false;
  if (g_file_test((folder + "/" + name).c_str(), G_FILE_TEST_IS_DIR)) return false;
  const auto &exts = readable_extensions();
  return std::find(exts.begin(), exts.end(), lower_extension(name)) != exts.end();
}

}  // namespace

// Appends without clearing, so several folders can be gathered in turn, each sorted within itself.
// A folder that cannot be opened adds nothing.
void list_folder_images(std::vector<std::string> &list, const std::string &folder, const std::string &keep) {
  GDir *dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return;
  std::vector<std::pair<std::string, std::string>> names;  // key, name
  while (const char *name = g_dir_read_name(dir)) {
    if (!listed_name(folder, name, keep)) continue;
    // The collation key orders digits by value, so "img2" comes before "img10". It is computed
    // once per name and then compared as plain bytes by the sort.
    GCharPtr key(g_utf8_collate_key_for_filename(name, -1));
    names.emplace_back(key.get(), name);
  }
  g_dir_close(dir);
  std::sort(names.begin(), names.end());
  for (const auto &entry : names) list.push_back(folder + "/" + entry.second);
}

// Values that are zero, negative or unparsable leave the field as it was, so the defaults in s
// survive. Larger ones are capped at 3600 and 200.
void read_image_settings(GKeyFile *kf, ImageSettings &s) {
  int delay = keyfile_int(kf, "image", "slideshow", 0);
  if (delay > 0) s.slideshow_delay = std::min(delay, 3600);
  int width = keyfile_int(kf, "image", "pencil-width", 0);
  if (width > 0) s.pencil_width = std::min(width, 200);
  std::string color = keyfile_string(kf, "image", "pencil-color", "");
  GdkRGBA rgba;
  if (!color.empty() && gdk_rgba_parse(&rgba, color.c_str())) {
    s.pencil[0] = rgba.red;
    s.pencil[1] = rgba.green;
    s.pencil[2] = rgba.blue;
    s.pencil[3] = 1.0;
  }
}

void write_image_settings(GKeyFile *kf, const ImageSettings &s) {
  g_key_file_set_integer(kf, "image", "slideshow", s.slideshow_delay);
  g_key_file_set_integer(kf, "image", "pencil-width", s.pencil_width);
  g_key_file_set_string(kf, "image", "pencil-color", color_text(s.pencil).c_str());
}

std::string color_text(const double rgba[4]) {
  // Clamping first keeps each component to two hex digits, which the 8-byte buffer relies on. The
  // default pencil 0.94, 0.59, 0.04 gives 240, 150, 10, so "#f0960a".
  auto byte = [](double c) { return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
  char text[8];
  snprintf(text, sizeof text, "#%02x%02x%02x", byte(rgba[0]), byte(rgba[1]), byte(rgba[2]));
  return text;
}

// The caller owns the result, even when it is a surface in an error state.
cairo_surface_t *surface_from_pixbuf(const GdkPixbuf *pixbuf) {
  int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  bool alpha = channels == 4;
  cairo_surface_t *surface =
      cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
  // Cairo requires a flush before its pixel memory is written directly and mark_dirty afterwards.
  cairo_surface_flush(surface);
  const guint8 *src = gdk_pixbuf_read_pixels(pixbuf);
  unsigned char *dst = cairo_image_surface_get_data(surface);
  int dst_stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; y++) {
    // Both strides are in bytes and rows may be padded, so each row starts from its stride, not
    // from where the last one ended.
    const guint8 *p = src + static_cast<size_t>(y) * stride;
    auto *q = reinterpret_cast<uint32_t *>(dst + static_cast<size_t>(y) * dst_stride);
    for (int x = 0; x < width; x++, p += channels) {
      if (alpha) {
        unsigned a = p[3];
        // Cairo's ARGB32 is a native-endian word with premultiplied colour: a component of 200 at
        // alpha 128 is stored as (25600 + 127) / 255 = 100.
        q[x] = a << 24 | premultiply(p[0], a) << 16 | premultiply(p[1], a) << 8 | premultiply(p[2], a);
      } else {
        q[x] = 0xFFu << 24 | unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
      }
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

// Fit mode shrinks but never enlarges: 4000x3000 in a 1000x600 view gives min(1, 0.25, 0.2) = 0.2.
// Without an image or a usable view size it returns 1.0, which keeps callers from dividing by
// zero.
double view_scale(const ViewState &v) {
  if (!v.fit_mode) return v.zoom;
  if (v.image_width <= 0 || v.image_height <= 0 || v.view_width < 2 || v.view_height < 2) return 1.0;
  return std::min({1.0, double(v.view_width) / v.image_width, double(v.view_height) / v.image_height});
}

namespace {

// Centres an axis that fits and scrolls one that does not. With a view of 800 and an image of
// 1000, scale 0.5 gives origin 150 and resets the offset; scale 2 limits the offset to 0..1200,
// and an offset of 300 gives origin -300.
int axis_origin(int view, int image, double scale, double &offset) {
  double scaled = image * scale;
  if (view >= scaled) {
    offset = 0;
    return static_cast<int>(std::floor((view - scaled) / 2));
  }
  offset = std::clamp(offset, 0.0, scaled - view);
  return -static_cast<int>(std::floor(offset));
}

}  // namespace

void view_origin(ViewState &v, double scale, int *ox, int *oy) {
  *ox = axis_origin(v.view_width, v.image_width, scale, v.scroll_x);
  *oy = axis_origin(v.view_height, v.image_height, scale, v.scroll_y);
}

void window_to_image(ViewState &v, double x, double y, double *ix, double *iy) {
  double s = view_scale(v);
  int ox, oy;
  view_origin(v, s, &ox, &oy);
  *ix = (x - ox) / s;
  *iy = (y - oy) / s;
}

// The upper bound is the width or height itself, not one less, so the result is an edge position
// and may lie one past the last pixel.
void window_to_image_clamped(ViewState &v, double x, double y, int *ix, int *iy) {
  double fx, fy;
  window_to_image(v, x, y, &fx, &fy);
  *ix = std::clamp(static_cast<int>(std::lround(fx)), 0, v.image_width);
  *iy = std::clamp(static_cast<int>(std::lround(fy)), 0, v.image_height);
}

bool image_larger_than_view(const ViewState &v, double scale) {
  if (v.image_width <= 0) return false;
  return v.image_width * scale > v.view_width || v.image_height * scale > v.view_height;
}

// The lower limit is zoom_min, unless the current scale is already at or below it; then it is that
// scale, so zooming out never jumps to a larger size. With s = 0.01, z = 0.005 gives 0.01. Values
// within 0.01 of 1.0 snap to it, such as 1.005.
double clamp_zoom(double z, double s) {
  if (z > zoom_max)
    z = zoom_max;
  else if (s > zoom_min)
    z = std::max(z, zoom_min);
  else
    z = std::max(z, s);
  if (std::fabs(z - 1.0) < 0.01) z = 1.0;
  return z;
}

double apply_zoom(ViewState &v, double z, double ax, double ay) {
  // The old scale and origin must be read before fit_mode and zoom change, as both depend on them.
  double s = view_scale(v);
  z = clamp_zoom(z, s);
  int ox, oy;
  view_origin(v, s, &ox, &oy);
  v.fit_mode = false;
  v.zoom = z;
  // Solves for the offset that puts the same image point back under ax: with s = 1, ox = 0, ax =
  // 100 and z = 2 it is 200 - 100 = 100. The next view_origin call clamps it, so near the borders
  // the point can still move.
  v.scroll_x = (ax - ox) / s * z - ax;
  v.scroll_y = (ay - oy) / s * z - ay;
  return z;
}

// Carries fractions over between events: a remainder of 0.6 plus a delta of 0.7 returns -1 and
// keeps 0.3. Truncation towards zero treats both directions alike.
int smooth_scroll_steps(double &remainder, double delta_y) {
  remainder += delta_y;
  double whole = std::trunc(remainder);
  remainder -= whole;
  return -static_cast<int>(whole);
}
