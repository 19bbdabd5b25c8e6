// ombel-image without a window: the view math, the folder list, image.conf
// and the working surface's pixels.
#include <gtest/gtest.h>

#include <cmath>

#include "glib/keyfile.h"
#include "harness.h"
#include "image_core.h"

namespace {

// Sets only the four sizes; zoom and scroll keep their initial values, which the tests rely on as
// the fitted state.
ViewState fitted(int iw, int ih, int vw, int vh) {
  ViewState v;
  v.image_width = iw;
  v.image_height = ih;
  v.view_width = vw;
  v.view_height = vh;
  return v;
}

// The smaller ratio wins: 900/4000 is 0.225 and 600/3000 is 0.2. An empty image or a view one
// pixel wide gives 1.0 instead of a useless or undefined ratio.
TEST(ImageView, FittedScale) {
  EXPECT_DOUBLE_EQ(view_scale(fitted(4000, 3000, 900, 600)), 0.2);
  EXPECT_DOUBLE_EQ(view_scale(fitted(100, 80, 900, 600)), 1.0);  // never scaled up
  EXPECT_DOUBLE_EQ(view_scale(fitted(0, 0, 900, 600)), 1.0);
  EXPECT_DOUBLE_EQ(view_scale(fitted(4000, 3000, 1, 600)), 1.0);
}

TEST(ImageView, WheelStepsAroundThePointer) {
  ViewState v = fitted(4000, 3000, 900, 600);
  double z = view_scale(v);
  // Each step multiplies the current scale by 1.25: 0.2 times 1.25 to the sixth is about 0.763,
  // and four more steps give about 1.863.
  for (int i = 0; i < 6; i++) z = apply_zoom(v, view_scale(v) * 1.25, 450, 300);
  EXPECT_NEAR(z, 0.763, 0.001);
  for (int i = 0; i < 4; i++) z = apply_zoom(v, view_scale(v) * 1.25, 450, 300);
  EXPECT_NEAR(z, 1.863, 0.001);
  // The image point under the pointer stays there.
  ViewState w = fitted(4000, 3000, 900, 600);
  double ix0, iy0, ix1, iy1;
  window_to_image(w, 300, 200, &ix0, &iy0);
  // The tolerance is two image pixels because the origin is whole window pixels, and at scale 0.5
  // one of those covers two image pixels.
  apply_zoom(w, 0.5, 300, 200);
  window_to_image(w, 300, 200, &ix1, &iy1);
  EXPECT_NEAR(ix0, ix1, 2.0);
  EXPECT_NEAR(iy0, iy1, 2.0);
}

TEST(ImageView, ZoomClamps) {
  struct Case {
    double z, s, want;
  } cases[] = {
      {40, 0.2, 16},   {16.5, 1, 16},     {0.001, 0.2, 0.02},  {0.995, 0.5, 1},
      {1.009, 0.5, 1}, {0.98, 0.5, 0.98}, {0.001, 0.01, 0.01}, {0.015, 0.005, 0.015},
  };
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(clamp_zoom(c.z, c.s), c.want) << c.z << " at " << c.s;
  // An enormous fitted image: zooming out stops at the fitted scale.
  ViewState v = fitted(100000, 100, 900, 600);
  // The fitted scale is 900/100000, or 0.009. The step asks for 0.0072 and is held at 0.009.
  double s = view_scale(v);
  EXPECT_LT(s, 0.02);
  EXPECT_DOUBLE_EQ(apply_zoom(v, s * 0.8, 0, 0), s);
}

TEST(ImageView, CentringAndOffsetClamps) {
  ViewState v = fitted(100, 80, 900, 600);
  v.scroll_x = 50;
  int ox, oy;
  // An image smaller than the view is centred, (900 - 100) / 2 = 400 and (600 - 80) / 2 = 260, and
  // the leftover scroll of 50 is reset.
  view_origin(v, 1.0, &ox, &oy);
  EXPECT_EQ(ox, 400);
  EXPECT_EQ(oy, 260);
  EXPECT_EQ(v.scroll_x, 0);
  EXPECT_FALSE(image_larger_than_view(v, 1.0));

  ViewState big = fitted(2000, 1000, 900, 600);
  big.scroll_x = 5000;
  big.scroll_y = -10;
  // Scrolling stops at the far edge, 2000 - 900 = 1100, and at 0. view_origin writes the corrected
  // offsets back into the state.
  view_origin(big, 1.0, &ox, &oy);
  EXPECT_EQ(big.scroll_x, 1100);
  EXPECT_EQ(big.scroll_y, 0);
  EXPECT_EQ(ox, -1100);
  EXPECT_EQ(oy, 0);
  // The origin is a whole pixel and the fraction is dropped: 10.6 gives -10, not -11.
  big.scroll_x = 10.6;
  view_origin(big, 1.0, &ox, &oy);
  EXPECT_EQ(ox, -10);
  EXPECT_TRUE(image_larger_than_view(big, 1.0));

  int ix, iy;
  // The image starts at (400, 260). Points outside go to the nearest edge, and the far edge is the
  // full height, 80 rather than 79. Inside, the result is rounded: 49.6 gives 50 and 40.4 gives
  // 40.
  window_to_image_clamped(v, 0, 10000, &ix, &iy);
  EXPECT_EQ(ix, 0);
  EXPECT_EQ(iy, 80);
  window_to_image_clamped(v, 449.6, 300.4, &ix, &iy);
  EXPECT_EQ(ix, 50);
  EXPECT_EQ(iy, 40);
}

// Small deltas add up in rest until they make a whole step: the third 0.4 reaches 1.2, which gives
// one step and leaves 0.2. Then 0.2 - 2.5 is -2.3, which gives two steps the other way and leaves
// -0.3.
TEST(ImageView, SmoothScrollRemainder) {
  double rest = 0;
  EXPECT_EQ(smooth_scroll_steps(rest, 0.4), 0);
  EXPECT_EQ(smooth_scroll_steps(rest, 0.4), 0);
  EXPECT_EQ(smooth_scroll_steps(rest, 0.4), -1);  // down: negative
  EXPECT_NEAR(rest, 0.2, 1e-9);
  EXPECT_EQ(smooth_scroll_steps(rest, -2.5), 2);  // up
  EXPECT_NEAR(rest, -0.3, 1e-9);
}

TEST(ImageSurface, PremultipliedRounding) {
  GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 1);
  guint8 *p = gdk_pixbuf_get_pixels(pb);
  // Three RGBA pixels: half transparent red, an opaque colour that must pass unchanged, and a
  // fully transparent one whose colour must vanish.
  const guint8 px[12] = {255, 0, 0, 128, 200, 100, 1, 255, 7, 9, 250, 0};
  std::copy(px, px + 12, p);
  cairo_surface_t *s = surface_from_pixbuf(pb);
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_format(s), CAIRO_FORMAT_ARGB32);
  auto *q = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(s));
  EXPECT_EQ(q[0], 0x80800000u);  // (255 * 128 + 127) / 255 = 128
  EXPECT_EQ(q[1], 0xffc86401u);
  EXPECT_EQ(q[2], 0x00000000u);
  // 255 is a multiple of both 17 and 15, so the loops include both ends of each range.
  for (unsigned c = 0; c < 256; c += 17)
    for (unsigned a = 0; a < 256; a += 15) EXPECT_EQ(premultiply(c, a), (c * a + 127) / 255);
  cairo_surface_destroy(s);
  g_object_unref(pb);

  GdkPixbuf *rgb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1, 1);
  // The last byte of the fill colour is alpha, which a pixbuf without an alpha channel ignores.
  // The surface's unused top byte is still expected to be 0xff.
  gdk_pixbuf_fill(rgb, 0x10203000);
  s = surface_from_pixbuf(rgb);
  EXPECT_EQ(cairo_image_surface_get_format(s), CAIRO_FORMAT_RGB24);
  EXPECT_EQ(*reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(s)), 0xff102030u);
  cairo_surface_destroy(s);
  g_object_unref(rgb);
}

// Cuts the folder and the slash after it, so that expectations hold bare names.
std::vector<std::string> names_of(const std::vector<std::string> &list, const std::string &folder) {
  std::vector<std::string> out;
  for (const std::string &p : list) out.push_back(p.substr(folder.size() + 1));
  return out;
}

// Numbers compare by value, so b2 comes before b10, and the extension's case does not matter.
// Hidden files and unknown extensions are left out unless the name is passed as the one to keep,
// as for a file the user opened directly.
TEST(ImageFolder, NaturalOrderHiddenAndKept) {
  harness::TempDir dir("ombel-image-list");
  for (const char *name : {"b10.png", "a.PNG", "b2.png", ".h.png", "z.unknownext", "notes.txt", "c.jpeg"})
    dir.write(name, "x");
  dir.write("sub.png/inner.png", "x");  // a folder with an image's name
  std::vector<std::string> list;
  list_folder_images(list, dir.path(), "");
  EXPECT_EQ(names_of(list, dir.path()), (std::vector<std::string>{"a.PNG", "b2.png", "b10.png", "c.jpeg"}));
  list.clear();
  list_folder_images(list, dir.path(), "z.unknownext");
  EXPECT_EQ(names_of(list, dir.path()),
            (std::vector<std::string>{"a.PNG", "b2.png", "b10.png", "c.jpeg", "z.unknownext"}));
  list.clear();
  list_folder_images(list, dir.path(), ".h.png");
  EXPECT_EQ(names_of(list, dir.path())[0], ".h.png");
  list.clear();
  // A folder that cannot be read leaves the list empty; the kept name is not added by itself.
  list_folder_images(list, dir.path() + "/missing", "x.png");
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(lower_extension("A.B.JPG"), "jpg");
  EXPECT_EQ(lower_extension("noext"), "");
}

// Zero and negative values fall back to the defaults 5 and 4, while values that are too large are
// cut to 3600 and 200. An unreadable colour gives the default, and the alpha of 0.2 is dropped,
// since the pencil stays opaque.
TEST(ImageSettingsFile, Clamps) {
  struct Case {
    const char *text;
    int delay, width;
    const char *color;
  } cases[] = {
      {"[image]\nslideshow=0\npencil-width=0\n", 5, 4, "#f0960a"},
      {"[image]\nslideshow=4000\npencil-width=4000\npencil-color=#00ff00\n", 3600, 200, "#00ff00"},
      {"[image]\nslideshow=-3\npencil-width=7\npencil-color=no colour\n", 5, 7, "#f0960a"},
      {"[image]\nslideshow=30\npencil-color=rgba(0,0,255,0.2)\n", 30, 4, "#0000ff"},
  };
  for (const Case &c : cases) {
    KeyFilePtr kf(g_key_file_new());
    ASSERT_TRUE(g_key_file_load_from_data(kf.get(), c.text, -1, G_KEY_FILE_NONE, nullptr));
    ImageSettings s;
    read_image_settings(kf.get(), s);
    EXPECT_EQ(s.slideshow_delay, c.delay) << c.text;
    EXPECT_EQ(s.pencil_width, c.width) << c.text;
    EXPECT_EQ(color_text(s.pencil), c.color) << c.text;
    EXPECT_EQ(s.pencil[3], 1.0);
  }
  KeyFilePtr out(g_key_file_new());
  // Pins the exact text written for default settings, including the order of the keys.
  write_image_settings(out.get(), ImageSettings{});
  GCharPtr text(g_key_file_to_data(out.get(), nullptr, nullptr));
  EXPECT_STREQ(text.get(), "[image]\nslideshow=5\npencil-width=4\npencil-color=#f0960a\n");
}

}  // namespace
