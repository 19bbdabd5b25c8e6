/*
 * Holds the decisions and picture work that need no window: options become a plan, rectangles are
 * clipped to a picture, and a capture gets its name, folder and file format. The functions share
 * no state, and the format depends on the file name alone, through name_is_jpeg.
 */
#include "shot_core.h"

#include <glib.h>

#include <algorithm>

int clamp_delay(int seconds) { return std::clamp(seconds, 0, 3600); }

ShotPlan shot_plan(const ShotArgs &args) {
  ShotPlan plan;
  plan.delay = clamp_delay(args.delay);
  if (args.full || args.window || args.area) {
    plan.mode = args.area ? MODE_AREA : args.window ? MODE_WINDOW : MODE_SCREEN;
    plan.show_dialog = false;
  }
  // With neither mode option given, the plan keeps MODE_SCREEN and loses just its dialog.
  if (args.output || args.clipboard) plan.show_dialog = false;
  return plan;
}

bool crop_rect(int width, int height, Rect *r) {
  // A negative origin takes its overhang off the size: x -5 with width 30 becomes x 0 with width
  // 25.
  if (r->x < 0) {
    r->width += r->x;
    r->x = 0;
  }
  if (r->y < 0) {
    r->height += r->y;
    r->y = 0;
  }
  // An origin past the edge makes the limit zero or negative, which the return line reports as
  // empty.
  r->width = std::min(r->width, width - r->x);
  r->height = std::min(r->height, height - r->y);
  return r->width > 0 && r->height > 0;
}

GdkPixbuf *crop_capture(GdkPixbuf *picture, int x, int y, int w, int h) {
  Rect r{x, y, w, h};
  if (!crop_rect(gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture), &r)) return nullptr;
  // A sub-pixbuf shares the pixels of its parent, so the copy is what lets the result outlive and
  // differ from the picture.
  GdkPixbuf *part = gdk_pixbuf_new_subpixbuf(picture, r.x, r.y, r.width, r.height);
  GdkPixbuf *copy = gdk_pixbuf_copy(part);
  g_object_unref(part);
  return copy;
}

// Width is 65 percent up to 720, height is half up to 450: 1024 gives 66560 / 100 = 665.
void preview_caps(int screen_width, int screen_height, int *max_width, int *max_height) {
  *max_width = screen_width * 65 <= 72099 ? screen_width * 65 / 100 : 720;
  *max_height = screen_height <= 901 ? screen_height / 2 : 450;
}

std::string default_name(const char *word, time_t when) {
  GDateTime *t = g_date_time_new_from_unix_local(when);
  char *stamp = g_date_time_format(t, "%Y-%m-%d-%H%M%S");
  std::string name = std::string(word) + "-" + stamp + ".png";
  g_free(stamp);
  g_date_time_unref(t);
  return name;
}

namespace {

bool ends_with_fold(const std::string &name, const char *suffix) {
  // ASCII folding gives the same answer in every locale.
  char *low = g_ascii_strdown(name.c_str(), -1);
  bool yes = g_str_has_suffix(low, suffix);
  g_free(low);
  return yes;
}

}  // namespace

bool name_is_jpeg(const std::string &name) { return ends_with_fold(name, ".jpg") || ends_with_fold(name, ".jpeg"); }

std::string name_with_extension(const std::string &name) {
  return ends_with_fold(name, ".png") || name_is_jpeg(name) ? name : name + ".png";
}

bool save_capture(GdkPixbuf *picture, const std::string &path, GError **error) {
  if (name_is_jpeg(path)) return gdk_pixbuf_save(picture, path.c_str(), "jpeg", error, "quality", "90", nullptr);
  return gdk_pixbuf_save(picture, path.c_str(), "png", error, nullptr);
}

std::string default_folder(const std::string &home, const std::string &pictures) {
  // A plain file at the pictures path is passed over, while Images needs only to exist.
  if (!pictures.empty() && g_file_test(pictures.c_str(), G_FILE_TEST_IS_DIR)) return pictures;
  std::string images = home + "/Images";
  if (g_file_test(images.c_str(), G_FILE_TEST_EXISTS)) return images;
  return home;
}
