// The rules of ombel-shot that need no display: modes, the delay, crops,
// preview sizes, names and folders, and writing the picture.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <ctime>
#include <string>

enum CaptureMode { MODE_SCREEN = 0, MODE_WINDOW = 1, MODE_AREA = 2 };

struct ShotArgs {
  gboolean full = FALSE, window = FALSE, area = FALSE, clipboard = FALSE;
  int delay = 0;
  char *output = nullptr;  // owned by GLib's option parser
};

struct ShotPlan {
  CaptureMode mode = MODE_SCREEN;
  int delay = 0;
  bool show_dialog = true;
};

int clamp_delay(int seconds);
// Area over window over screen; a mode, --output or --clipboard suppress the dialog.
ShotPlan shot_plan(const ShotArgs &args);

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};
// The part of a width x height picture that r covers; false when empty.
bool crop_rect(int width, int height, Rect *r);
// A copy of that part of the picture, or null.
GdkPixbuf *crop_capture(GdkPixbuf *picture, int x, int y, int w, int h);

// The largest preview for a screen of that size.
void preview_caps(int screen_width, int screen_height, int *max_width, int *max_height);
// "Screenshot-%Y-%m-%d-%H%M%S.png" at that local time, with the word given.
std::string default_name(const char *word, time_t when);
// Whether the name asks for JPEG (".jpg" or ".jpeg" in any case).
bool name_is_jpeg(const std::string &name);
// The name with ".png" appended unless it ends in .png, .jpg or .jpeg.
std::string name_with_extension(const std::string &name);
// JPEG at quality 90 or PNG, by the name.
bool save_capture(GdkPixbuf *picture, const std::string &path, GError **error);
// Pictures when it is a folder, else ~/Images when it exists, else home.
std::string default_folder(const std::string &home, const std::string &pictures);
