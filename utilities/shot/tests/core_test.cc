// The display-free rules of ombel-shot.
#include <gtest/gtest.h>

#include "harness.h"
#include "shot_core.h"

namespace {

TEST(ShotPlan, ModesAndTheDialog) {
  // ShotArgs::output is a pointer to non-const char, so a string literal would not do. shot_plan
  // only tests it for null, and nothing here frees it.
  char out[] = "x.png";
  struct {
    ShotArgs args;
    CaptureMode mode;
    bool dialog;
  } cases[] = {
      {{}, MODE_SCREEN, true},
      {{.full = TRUE}, MODE_SCREEN, false},
      {{.window = TRUE}, MODE_WINDOW, false},
      {{.full = TRUE, .window = TRUE, .area = TRUE}, MODE_AREA, false},
      {{.window = TRUE, .area = TRUE}, MODE_AREA, false},
      {{.clipboard = TRUE}, MODE_SCREEN, false},
      {{.output = out}, MODE_SCREEN, false},
      {{.window = TRUE, .output = out}, MODE_WINDOW, false},
      {{.delay = 100}, MODE_SCREEN, true},
  };
  // The rows show that several modes may be set at once and the strongest wins, and that a delay
  // alone leaves the dialog on.
  for (const auto &c : cases) {
    ShotPlan plan = shot_plan(c.args);
    EXPECT_EQ(plan.mode, c.mode);
    EXPECT_EQ(plan.show_dialog, c.dialog);
  }
}

TEST(ShotPlan, DelayClamp) {
  // Covers both ends of the range, 0 and 3600, along with values beyond them.
  for (auto [in, out] : {std::pair{-5, 0}, {0, 0}, {1, 1}, {100, 100}, {3600, 3600}, {5000, 3600}})
    EXPECT_EQ(clamp_delay(in), out) << in;
  // The same limit must hold through shot_plan, not only when clamp_delay is called directly.
  EXPECT_EQ(shot_plan({.full = TRUE, .delay = 5000}).delay, 3600);
}

TEST(Crop, NegativeOriginsAndOverhangs) {
  // Rectangles are cut against a 100 x 100 picture. In the fourth row x -50 turns width 40 into
  // -10, and in the fifth x 100 leaves a width of 0, so both are empty. In the last, 200 shrinks
  // to 190 and is then limited to 100.
  struct {
    Rect in;
    bool ok;
    Rect out;
  } cases[] = {
      {{10, 20, 30, 40}, true, {10, 20, 30, 40}},
      {{-5, -10, 30, 40}, true, {0, 0, 25, 30}},
      {{90, 80, 30, 40}, true, {90, 80, 10, 20}},
      {{-50, 0, 40, 10}, false, {}},
      {{100, 0, 5, 5}, false, {}},
      {{-10, -10, 200, 200}, true, {0, 0, 100, 100}},
  };
  for (const auto &c : cases) {
    Rect r = c.in;
    EXPECT_EQ(crop_rect(100, 100, &r), c.ok) << c.in.x << "," << c.in.y;
    // After a false result the rectangle may be half adjusted, so its fields carry no promise to
    // check.
    if (!c.ok) continue;
    EXPECT_EQ(r.x, c.out.x);
    EXPECT_EQ(r.y, c.out.y);
    EXPECT_EQ(r.width, c.out.width);
    EXPECT_EQ(r.height, c.out.height);
  }
  GdkPixbuf *pic = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 100, 100);
  gdk_pixbuf_fill(pic, 0x336699ff);
  // The left overhang cuts the width to 15, and starting at row 90 of 100 leaves a height of 10.
  GdkPixbuf *part = crop_capture(pic, -5, 90, 20, 20);
  ASSERT_TRUE(part);
  EXPECT_EQ(gdk_pixbuf_get_width(part), 15);
  EXPECT_EQ(gdk_pixbuf_get_height(part), 10);
  // The fill colour is written as red, green, blue, alpha, so the third byte of an RGB pixel is
  // the blue 0x99.
  EXPECT_EQ(gdk_pixbuf_get_pixels(part)[2], 0x99);
  // Row 100 is just below the last one, so no height remains and no picture is made.
  EXPECT_EQ(crop_capture(pic, 0, 100, 5, 5), nullptr);
  g_object_unref(part);
  g_object_unref(pic);
}

TEST(Preview, SizeCaps) {
  // The rows around 1109 and 1110 sit on either side of the switch to the fixed caps: 1109 * 65 /
  // 100 is already 720, and 901 / 2 is already 450, so the sizes do not jump there.
  struct {
    int w, h, max_w, max_h;
  } cases[] = {
      {1024, 900, 665, 450}, {1109, 901, 720, 450}, {1110, 902, 720, 450}, {1920, 1080, 720, 450}, {800, 600, 520, 300},
  };
  for (const auto &c : cases) {
    int mw, mh;
    preview_caps(c.w, c.h, &mw, &mh);
    EXPECT_EQ(mw, c.max_w) << c.w;
    EXPECT_EQ(mh, c.max_h) << c.h;
  }
}

TEST(Names, DefaultAndExtensions) {
  // default_name formats local time, so the zone is fixed before the call to make the expected
  // stamp hold on any machine.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(default_name("Screenshot", 1700000000), "Screenshot-2023-11-14-221320.png");
  struct {
    const char *in, *out;
    bool jpeg;
  } cases[] = {
      {"shot", "shot.png", false},      {"shot.png", "shot.png", false}, {"shot.PNG", "shot.PNG", false},
      {"shot.JPG", "shot.JPG", true},   {"a.jpeg", "a.jpeg", true},      {"a.bmp", "a.bmp.png", false},
      {"a.jpg.txt", "a.jpg.txt.png", false},
  };
  // Only the last ending counts, so a.jpg.txt gains .png, and an accepted ending keeps its own
  // case.
  for (const auto &c : cases) {
    EXPECT_EQ(name_with_extension(c.in), c.out);
    EXPECT_EQ(name_is_jpeg(c.in), c.jpeg) << c.in;
  }
}

TEST(Names, SaveCaptureFormats) {
  harness::TempDir dir;
  GdkPixbuf *pic = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8, 8);
  gdk_pixbuf_fill(pic, 0xff0000ff);
  // The file's first bytes reveal the format really written. save_capture does not change the
  // name, so a.bmp holds PNG data.
  for (auto [name, magic] : {std::pair{"a.bmp", "\x89PNG"}, {"shot.JPG", "\xff\xd8\xff"}, {"b.JpEg", "\xff\xd8\xff"}}) {
    std::string path = dir.path() + "/" + name;
    ASSERT_TRUE(save_capture(pic, path, nullptr)) << name;
    char *data = nullptr;
    ASSERT_TRUE(g_file_get_contents(path.c_str(), &data, nullptr, nullptr));
    EXPECT_EQ(std::string(data, strlen(magic)), magic) << name;
    g_free(data);
  }
  GError *error = nullptr;
  // A folder that does not exist must give false and also fill in the error, which the caller then
  // frees.
  EXPECT_FALSE(save_capture(pic, "/nonexistent/x.png", &error));
  ASSERT_TRUE(error);
  g_error_free(error);
  g_object_unref(pic);
}

// The steps build on each other in one home folder, each adding an entry that may change the
// choice: nothing, then Images, then a plain file called Pictures, then a real folder.
TEST(Names, DefaultFolder) {
  harness::TempDir home;
  std::string pictures = home.path() + "/Pictures";
  EXPECT_EQ(default_folder(home.path(), pictures), home.path());
  home.write("Images/.keep", "");
  EXPECT_EQ(default_folder(home.path(), pictures), home.path() + "/Images");
  home.write("Pictures", "a file, not a folder");
  EXPECT_EQ(default_folder(home.path(), pictures), home.path() + "/Images");
  std::string real = home.path() + "/Bilder";
  home.write("Bilder/.keep", "");
  EXPECT_EQ(default_folder(home.path(), real), real);
  // An empty pictures path skips the first test and falls through to Images.
  EXPECT_EQ(default_folder(home.path(), ""), home.path() + "/Images");
}

}  // namespace
