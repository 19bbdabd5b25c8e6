#include "task_logic.h"

#include <glib.h>

#include <memory>
#include <utility>

std::string title_from_utf8(std::string_view bytes) {
  char *valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string title(valid);
  g_free(valid);
  return title;
}

std::string title_from_latin1(std::string_view bytes) {
  std::string title;
  title.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      title += static_cast<char>(c);
    } else {
      title += static_cast<char>(0xC0 | (c >> 6));
      title += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return title;
}

namespace {

uint64_t icon_score(unsigned long width) {
  return width >= TASK_ICON_SIZE ? width - TASK_ICON_SIZE : 10018 - width;
}

}  // namespace

// _NET_WM_ICON: an array of width, height, then width * height ARGB values.
std::optional<IconEntry> icon_choose(const long *values, size_t count) {
  std::optional<IconEntry> best;
  uint64_t best_score = 0;
  size_t at = 0;
  while (count - at >= 3) {
    auto w = static_cast<unsigned long>(values[at]) & 0xFFFFFFFFul;
    auto h = static_cast<unsigned long>(values[at + 1]) & 0xFFFFFFFFul;
    if (w == 0 || h == 0 || w > 1024 || h > 1024) break;
    uint64_t pixels = static_cast<uint64_t>(w) * h;
    if (pixels > count - at - 2) break;
    uint64_t score = icon_score(w);
    if (!best || score < best_score) {
      best = IconEntry{at + 2, w, h};
      best_score = score;
    }
    at += 2 + static_cast<size_t>(pixels);
  }
  return best;
}

std::vector<uint8_t> icon_rgba(const long *values, const IconEntry &e) {
  size_t n = static_cast<size_t>(static_cast<uint64_t>(e.width) * e.height);
  std::vector<uint8_t> rgba(n * 4);
  for (size_t i = 0; i < n; i++) {
    auto v = static_cast<unsigned long>(values[e.offset + i]);
    rgba[i * 4 + 0] = static_cast<uint8_t>(v >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(v >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(v);
    rgba[i * 4 + 3] = static_cast<uint8_t>(v >> 24);
  }
  return rgba;
}

GdkPixbuf *rgba_pixbuf_scaled(std::vector<uint8_t> rgba, int width, int height, int size) {
  auto *bytes = new std::vector<uint8_t>(std::move(rgba));
  GdkPixbuf *full = gdk_pixbuf_new_from_data(
      bytes->data(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4,
      [](guchar *, gpointer data) { delete static_cast<std::vector<uint8_t> *>(data); }, bytes);
  if (width == size && height == size) return full;
  GdkPixbuf *scaled = gdk_pixbuf_scale_simple(full, size, size, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  return scaled;
}

GdkPixbuf *icon_pixbuf_from_property(const long *values, size_t count) {
  std::optional<IconEntry> e = icon_choose(values, count);
  if (!e) return nullptr;
  return rgba_pixbuf_scaled(icon_rgba(values, *e), static_cast<int>(e->width),
                            static_cast<int>(e->height), TASK_ICON_SIZE);
}

bool task_listed(WindowKind type, bool transient, bool skipped) {
  if (skipped) return false;
  switch (type) {
    case WindowKind::normal:
      return true;
    case WindowKind::dialog:
      return !transient;
    case WindowKind::none:
      return !transient;
    case WindowKind::other:
      return false;
  }
  return false;
}

int scroll_accumulate(double *acc, double delta_y) {
  *acc += delta_y;
  if (*acc <= -1) {
    *acc = 0;
    return -1;
  }
  if (*acc >= 1) {
    *acc = 0;
    return 1;
  }
  return 0;
}

unsigned long desktop_after_step(unsigned long n, unsigned long current, int step) {
  if (n <= 1) return current;
  long long next =
      (static_cast<long long>(n) + static_cast<long long>(current) + step) % static_cast<long long>(n);
  if (next < 0) next += static_cast<long long>(n);
  return static_cast<unsigned long>(next);
}
