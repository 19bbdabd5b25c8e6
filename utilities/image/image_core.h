// The parts of ombel-image that need no window: the folder list, image.conf,
// the working surface made from a pixbuf, and the view transform.
#pragma once

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <vector>

// Loading limit: larger images are loaded scaled to fit this square.
inline constexpr int image_max_side = 16384;

// Lower-case extensions of the readable GDK-Pixbuf formats (built once).
const std::vector<std::string> &readable_extensions();
// The text after the last ".", in ASCII lower case ("" when none).
std::string lower_extension(const std::string &name);
// Appends folder + "/" + name for every image of the folder, in natural
// order; the entry named keep is always taken.
void list_folder_images(std::vector<std::string> &list, const std::string &folder, const std::string &keep);

// image.conf, group [image].
struct ImageSettings {
  int slideshow_delay = 5;
  int pencil_width = 4;
  double pencil[4] = {0.94, 0.59, 0.04, 1.0};
};
void read_image_settings(GKeyFile *kf, ImageSettings &settings);
void write_image_settings(GKeyFile *kf, const ImageSettings &settings);
// "#rrggbb" of the rounded components.
std::string color_text(const double rgba[4]);

// RGB24 for 3 channels, premultiplied ARGB32 for 4. The caller checks the status.
cairo_surface_t *surface_from_pixbuf(const GdkPixbuf *pixbuf);
// (c * a + 127) / 255
inline unsigned premultiply(unsigned c, unsigned a) {
  return (c * a + 127) / 255;
}

// The view transform: scale, zoom and scroll offsets over one image.
struct ViewState {
  bool fit_mode = true;
  double zoom = 1.0;
  double scroll_x = 0, scroll_y = 0;  // in scaled pixels
  int view_width = 0, view_height = 0;
  int image_width = 0, image_height = 0;  // 0 without an image
};

inline constexpr double zoom_max = 16.0;
inline constexpr double zoom_min = 0.02;

double view_scale(const ViewState &v);
// The view position of the image's top-left corner; clamps the offsets.
void view_origin(ViewState &v, double scale, int *ox, int *oy);
void window_to_image(ViewState &v, double x, double y, double *ix, double *iy);
void window_to_image_clamped(ViewState &v, double x, double y, int *ix, int *iy);
bool image_larger_than_view(const ViewState &v, double scale);
// The zoom that set_zoom takes for z at the current scale s.
double clamp_zoom(double z, double s);
// Leaves fit mode at the clamped zoom, keeping the image point under
// (ax, ay) in place. Returns the new zoom.
double apply_zoom(ViewState &v, double z, double ax, double ay);
// Adds a smooth-scroll delta to the remainder; the whole steps (up is +).
int smooth_scroll_steps(double &remainder, double delta_y);
