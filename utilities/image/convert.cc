/*
 * Runs one image operation on a file without a window and reports the outcome as an exit status.
 * convert_image_file loads the input, turns the operation text into a ConvertOp, checks a resize
 * against the loaded size, then hands both to apply_convert_op and saves what comes back. Each
 * operation builds a new pixbuf and leaves the source alone, so the two are owned separately, each
 * by a PixbufPtr in convert_image_file.
 */
#include "convert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "diag.h"
#include "edit_core.h"
#include "image_core.h"

namespace {

struct UnrefPixbuf {
  void operator()(GdkPixbuf *p) const {
    if (p) g_object_unref(p);
  }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, UnrefPixbuf>;

const char *after_colon(const char *op) {
  const char *colon = strchr(op, ':');
  return colon ? colon + 1 : nullptr;
}

// Subtracts each color value from 255, so 200 becomes 55. Only the first three channels are
// touched, which keeps a fourth, the alpha, as it was.
GdkPixbuf *inverted(const GdkPixbuf *src) {
  GdkPixbuf *out = gdk_pixbuf_copy(src);
  if (!out) return nullptr;
  int w = gdk_pixbuf_get_width(out), h = gdk_pixbuf_get_height(out);
  int n = gdk_pixbuf_get_n_channels(out), stride = gdk_pixbuf_get_rowstride(out);
  guint8 *pixels = gdk_pixbuf_get_pixels(out);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      guint8 *p = pixels + static_cast<size_t>(y) * stride + x * n;
      for (int c = 0; c < 3; c++) p[c] = static_cast<guint8>(255 - p[c]);
    }
  return out;
}

GdkPixbuf *grayed(const GdkPixbuf *src) {
  GdkPixbuf *out = gdk_pixbuf_copy(src);
  if (out) gdk_pixbuf_saturate_and_pixelate(src, out, 0, FALSE);
  return out;
}

// Shrinks, then enlarges without smoothing, so each small pixel becomes a flat block. A 100x60
// image with size 8 goes through 12x7 and back. The floor of 1 covers a size larger than a side.
GdkPixbuf *pixelated(const GdkPixbuf *src, int size) {
  int w = gdk_pixbuf_get_width(src), h = gdk_pixbuf_get_height(src);
  PixbufPtr small(
      gdk_pixbuf_scale_simple(src, std::max(1, w / size), std::max(1, h / size), GDK_INTERP_BILINEAR));
  return small ? gdk_pixbuf_scale_simple(small.get(), w, h, GDK_INTERP_NEAREST) : nullptr;
}

}  // namespace

ConvertOp parse_convert_op(const char *op) {
  ConvertOp r;
  const char *arg = after_colon(op);
  if (strcmp(op, "gray") == 0) {
    r.kind = ConvertOp::gray;
  } else if (strcmp(op, "invert") == 0) {
    r.kind = ConvertOp::invert;
  } else if (g_str_has_prefix(op, "pixelate")) {
    r.kind = ConvertOp::pixelate;
    // A missing or non-numeric size reads as 0 and is raised to 2, so pixelated never divides by
    // zero.
    r.size = std::clamp(arg ? atoi(arg) : 0, 2, 1000);
  } else if (g_str_has_prefix(op, "resize")) {
    r.kind = ConvertOp::resize;
    char *end = nullptr;
    // This parser ignores the locale, so the decimal mark is a point everywhere. It leaves end at
    // the first unread character: for "50%" that is the percent sign. Without an argument end
    // stays null.
    r.value = arg ? g_ascii_strtod(arg, &end) : 0;
    r.percent = end && *end == '%';
  }
  return r;
}

bool resize_size(const ConvertOp &op, int width, int height, int *new_width, int *new_height) {
  double w = std::round(op.percent ? width * op.value / 100 : op.value);
  // Written as a negated range test so that a NaN, which the parser accepts as text, is refused
  // too.
  if (!(w >= 1 && w <= image_max_side)) return false;
  // Keeps the proportions, but at least one pixel: 4000x3 resized to width 100 gives 0.075, which
  // rounds to 0 and is raised to 1.
  double h = std::max(1.0, std::round(height * w / width));
  if (h > image_max_side) return false;
  *new_width = static_cast<int>(w);
  *new_height = static_cast<int>(h);
  return true;
}

GdkPixbuf *apply_convert_op(const ConvertOp &op, const GdkPixbuf *src) {
  int w = 0, h = 0;
  switch (op.kind) {
    case ConvertOp::gray:
      return grayed(src);
    case ConvertOp::invert:
      return inverted(src);
    case ConvertOp::pixelate:
      return pixelated(src, op.size);
    case ConvertOp::resize:
      if (!resize_size(op, gdk_pixbuf_get_width(src), gdk_pixbuf_get_height(src), &w, &h)) return nullptr;
      return gdk_pixbuf_scale_simple(src, w, h, GDK_INTERP_BILINEAR);
    case ConvertOp::unknown:
      break;
  }
  return nullptr;
}

void print_convert_usage() {
  fprintf(stderr,
          "Usage: ombel-image --convert OP IN OUT\nOP: gray, invert, pixelate:SIZE, resize:WIDTH, "
          "resize:PERCENT%%\n");
}

namespace {

PixbufPtr load_oriented(const char *in) {
  GError *error = nullptr;
  PixbufPtr loaded(gdk_pixbuf_new_from_file(in, &error));
  if (!loaded) {
    diag("%s", error->message);
    g_error_free(error);
    return nullptr;
  }
  // The call returns a reference of its own, so the one in loaded can be dropped on return.
  return PixbufPtr(gdk_pixbuf_apply_embedded_orientation(loaded.get()));
}

bool save_converted(GdkPixbuf *result, const char *out) {
  std::string format = writable_format_for_path(out);
  if (format.empty()) {
    diag("%s: this file type cannot be written", out);
    return false;
  }
  GError *error = nullptr;
  bool ok = format == "jpeg" ? gdk_pixbuf_save(result, out, "jpeg", &error, "quality", "90", nullptr)
                             : gdk_pixbuf_save(result, out, format.c_str(), &error, nullptr);
  if (!ok) {
    diag("%s", error ? error->message : out);
    g_clear_error(&error);
  }
  return ok;
}

}  // namespace

int convert_image_file(const char *op_text, const char *in, const char *out) {
  PixbufPtr src = load_oriented(in);
  if (!src) return 1;
  ConvertOp op = parse_convert_op(op_text);
  if (op.kind == ConvertOp::unknown) {
    print_convert_usage();
    return 2;
  }
  int w, h;
  // Tested before the operation runs, because apply_convert_op returns null for a bad size as well
  // as for a failed allocation. After this check a null can be reported as lack of memory.
  if (op.kind == ConvertOp::resize &&
      !resize_size(op, gdk_pixbuf_get_width(src.get()), gdk_pixbuf_get_height(src.get()), &w, &h)) {
    diag("resize: a width from 1 to %d pixels, or a percentage", image_max_side);
    return 2;
  }
  PixbufPtr result(apply_convert_op(op, src.get()));
  if (!result) {
    diag("not enough memory");
    return 1;
  }
  return save_converted(result.get(), out) ? 0 : 1;
}
