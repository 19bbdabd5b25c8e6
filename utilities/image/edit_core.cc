/*
 * Does the pixel work behind editing on cairo image surfaces, keeps the undo history, and works
 * out file names and formats for saving. It uses no window state: surfaces come in as arguments,
 * and the functions that make one return it to a caller who then owns it. Direct access follows
 * one order: flush the surface, read or write 32-bit pixels through row_of, then mark it dirty if
 * it was changed. Failed creation comes back as an error surface, so callers check its status.
 */
#include "edit_core.h"

#include <algorithm>
#include <cstring>

#include "glib/keyfile.h"
#include "image_core.h"

namespace {

// Steps by the stride, in bytes, since rows may be padded. The widening cast comes before the
// multiplication so that large images do not overflow an int.
uint32_t *row_of(cairo_surface_t *s, int y) {
  return reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(s) +
                                      static_cast<size_t>(y) * cairo_image_surface_get_stride(s));
}

// Cairo stores colors already multiplied by alpha. With alpha kept, the division undoes that,
// rounded: 64 at alpha 128 gives (16320 + 64) / 128 = 128. Without it, the pixel is laid over
// white by adding 255 - a: 64 + 127 = 191.
void unpremultiply(uint32_t p, bool argb, bool keep_alpha, guint8 *out) {
  unsigned a = argb ? p >> 24 : 255, c[3] = {p >> 16 & 0xff, p >> 8 & 0xff, p & 0xff};
  for (int i = 0; i < 3; i++) {
    if (!keep_alpha)
      out[i] = static_cast<guint8>(std::min(255u, c[i] + 255 - a));
    else if (a == 0)
      out[i] = 0;
    else
      out[i] = static_cast<guint8>(std::min(255u, (c[i] * 255 + a / 2) / a));
  }
  if (keep_alpha) out[3] = static_cast<guint8>(a);
}

}  // namespace

GdkPixbuf *region_to_pixbuf(cairo_surface_t *surface, bool keep_alpha, int x, int y, int width, int height) {
  // In the format without alpha the top byte has no defined value, so it is read only for ARGB32.
  bool argb = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
  bool alpha = keep_alpha && argb;
  GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  if (!pb) return nullptr;
  cairo_surface_flush(surface);
  int channels = alpha ? 4 : 3, stride = gdk_pixbuf_get_rowstride(pb);
  guint8 *pixels = gdk_pixbuf_get_pixels(pb);
  for (int j = 0; j < height; j++) {
    const uint32_t *src = row_of(surface, y + j) + x;
    guint8 *dst = pixels + static_cast<size_t>(j) * stride;
    for (int i = 0; i < width; i++, dst += channels) unpremultiply(src[i], argb, alpha, dst);
  }
  return pb;
}

size_t surface_bytes(cairo_surface_t *s) {
  return static_cast<size_t>(cairo_image_surface_get_stride(s)) * cairo_image_surface_get_height(s);
}

// Takes ownership of the surface. The newest is at the front, and the oldest are destroyed until
// count and bytes fit. The newest always stays, even if it alone exceeds the byte limit, so the
// last edit can be undone.
void UndoStack::push(cairo_surface_t *surface, bool modified) {
  snapshots.push_front({surface, modified});
  while (snapshots.size() > 1 && (snapshots.size() > undo_max_count || bytes() > undo_max_bytes)) {
    cairo_surface_destroy(snapshots.back().surface);
    snapshots.pop_back();
  }
}

bool UndoStack::pop(UndoSnapshot &out) {
  if (snapshots.empty()) return false;
  out = snapshots.front();
  // Removed without destroying the surface, which the caller now owns.
  snapshots.pop_front();
  return true;
}

void UndoStack::clear() {
  for (UndoSnapshot &s : snapshots) cairo_surface_destroy(s.surface);
  snapshots.clear();
}

void UndoStack::mark_all_modified() {
  for (UndoSnapshot &s : snapshots) s.modified = true;
}

size_t UndoStack::bytes() const {
  size_t total = 0;
  for (const UndoSnapshot &s : snapshots) total += surface_bytes(s.surface);
  return total;
}

cairo_surface_t *copy_surface(cairo_surface_t *surface) {
  return crop_surface(surface, 0, 0, cairo_image_surface_get_width(surface),
                      cairo_image_surface_get_height(surface));
}

// The region must lie inside the surface; nothing here checks it. Each row is copied whole at 4
// bytes per pixel, so only 32-bit formats fit.
cairo_surface_t *crop_surface(cairo_surface_t *surface, int x, int y, int width, int height) {
  cairo_surface_t *out = cairo_image_surface_create(cairo_image_surface_get_format(surface), width, height);
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) return out;
  cairo_surface_flush(surface);
  cairo_surface_flush(out);
  for (int j = 0; j < height; j++) memcpy(row_of(out, j), row_of(surface, y + j) + x, size_t(width) * 4);
  cairo_surface_mark_dirty(out);
  return out;
}

// Width and height change places. For a right turn, the first output row is the first source
// column read from the bottom up, so the bottom left pixel lands at the top left. A left turn
// reads the last column from the top down.
cairo_surface_t *rotate_surface(cairo_surface_t *surface, bool right) {
  int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  cairo_surface_t *out = cairo_image_surface_create(cairo_image_surface_get_format(surface), height, width);
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) return out;
  cairo_surface_flush(surface);
  cairo_surface_flush(out);
  // Row i of the new surface, column j.
  for (int i = 0; i < width; i++) {
    uint32_t *dst = row_of(out, i);
    for (int j = 0; j < height; j++)
      dst[j] = right ? row_of(surface, height - 1 - j)[i] : row_of(surface, j)[width - 1 - i];
  }
  cairo_surface_mark_dirty(out);
  return out;
}

void flip_surface(cairo_surface_t *surface, bool horizontal) {
  int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  cairo_surface_flush(surface);
  if (horizontal) {
    for (int j = 0; j < height; j++) std::reverse(row_of(surface, j), row_of(surface, j) + width);
  } else {
    // Stops at half the height, since going on would swap the rows back. With 5 rows, two pairs
    // are swapped and the middle one stays.
    for (int j = 0; j < height / 2; j++)
      std::swap_ranges(row_of(surface, j), row_of(surface, j) + width, row_of(surface, height - 1 - j));
  }
  cairo_surface_mark_dirty(surface);
}

bool pick_pixel(cairo_surface_t *surface, int x, int y, unsigned *rgb) {
  int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  cairo_surface_flush(surface);
  uint32_t p = row_of(surface, y)[x];
  unsigned a = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24 ? 255 : p >> 24;
  unsigned c[3] = {p >> 16 & 0xff, p >> 8 & 0xff, p & 0xff};
  // Undoes the multiplication by alpha. Full alpha needs no change, and zero must be skipped to
  // avoid dividing by it.
  if (a >= 1 && a <= 254)
    for (unsigned &v : c) v = std::min(255u, v * 255 / a);
  *rgb = c[0] << 16 | c[1] << 8 | c[2];
  return true;
}

std::string writable_format_for_path(const std::string &path) {
  size_t dot = path.rfind('.');
  // A dot followed by a slash belongs to a folder name, as in "/a.b/file", which has no extension.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
  std::string ext = lower_extension(path);
  std::string found;
  GSList *formats = gdk_pixbuf_get_formats();
  for (GSList *l = formats; l && found.empty(); l = l->next) {
    auto *format = static_cast<GdkPixbufFormat *>(l->data);
    if (!gdk_pixbuf_format_is_writable(format)) continue;
    char **exts = gdk_pixbuf_format_get_extensions(format);
    for (char **e = exts; e && *e && found.empty(); e++)
      if (ext == *e) found = GCharPtr(gdk_pixbuf_format_get_name(format)).get();
    g_strfreev(exts);
  }
  // Frees only the list; the format entries belong to the library.
  g_slist_free(formats);
  return found;
}

// "cat.jpg" with "-part" gives "cat-part.jpg". If the format cannot be written, the ending becomes
// ".png". A leading dot alone does not start an extension, so such a name is kept whole as the
// stem.
std::string derived_file_name(const std::string &path, const std::string &suffix) {
  std::string base = GCharPtr(g_path_get_basename(path.c_str())).get();
  size_t dot = base.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
  // A format is found only for a name with a dot, so substr never gets npos here.
  std::string ext = writable_format_for_path(path).empty() ? ".png" : base.substr(dot);
  return stem + suffix + ext;
}
