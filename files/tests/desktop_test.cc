// The desktop: grid arithmetic, hit tests, wallpaper geometry and settings,
// Openbox's desktop count; the desktop program on a screen with a panel.
#include <gtest/gtest.h>

#include <zlib.h>

#include "diag.h"
#include "ops_world.h"

namespace files_test {
namespace {

// Indexes run down a column before moving right, so with 10 rows item 10 starts the second column.
// Cells repeat every 96 by 102 px but cover only 92 by 98, leaving 4 px gaps. Origins are relative
// to the monitor and lie 12 px inside the work area: 30 + 12 = 42 below the panel.
TEST(DesktopGrid, CellsColumnByColumnAndGaps) {
  // "Ag" 17 px high, a 1080-px monitor with a 30-px panel at the top.
  DesktopGrid g = desktop_grid_compute({0, 0, 1920, 1080}, {0, 30, 1920, 1050}, 17);
  EXPECT_EQ(g.cell_height, 102);
  EXPECT_EQ(g.rows, 10);
  EXPECT_EQ(g.origin_x, 12);
  EXPECT_EQ(g.origin_y, 42);
  GdkRectangle first = desktop_grid_cell(g, 0), tenth = desktop_grid_cell(g, 10), second = desktop_grid_cell(g, 1);
  EXPECT_EQ(tenth.x, first.x + 96);
  EXPECT_EQ(tenth.y, first.y);
  EXPECT_EQ(second.y, first.y + 102);
  EXPECT_EQ(first.width, 92);
  EXPECT_EQ(first.height, 98);
  // A monitor at an offset: the origin is inside its own work area.
  DesktopGrid right = desktop_grid_compute({1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}, 17);
  EXPECT_EQ(right.origin_x, 12);
  // (1024 - 12) / 102 is 9.9, and only whole rows count.
  EXPECT_EQ(right.rows, 9);
  // Less than one cell fits here, yet the row count stays at 1, so a column is never empty.
  EXPECT_EQ(desktop_grid_compute({0, 0, 100, 100}, {0, 0, 100, 100}, 17).rows, 1);

  struct Hit {
    double x, y;
    int index;
  };
  // Right and bottom edges are exclusive: item 0 covers x 12 to 103 and y 42 to 139. At x 110 the
  // offset 98 lies 2 px into the second column, hence item 10. The point below the last row must
  // be rejected by its row, because row 10 of column 0 would otherwise compute to index 10, which
  // exists.
  const Hit hits[] = {
      {12, 42, 0},     {103, 139, 0},  {104, 100, -1},  // the gap right of item 0
      {50, 140, -1},                                    // the gap below it
      {50, 150, 1},    {110, 50, 10},  {11, 50, -1},   {50, 41, -1},
      {50, 42 + 10 * 102 + 5, -1},                      // below the last row
      {300, 50, -1},                                    // past the items
  };
  // The 12 is the number of items, so the valid indexes are 0 to 11.
  for (const Hit &h : hits) EXPECT_EQ(desktop_grid_hit(g, 12, h.x, h.y), h.index) << h.x << "," << h.y;
}

// Fill takes the larger of 1024/400 = 2.56 and 600/300 = 2, fit the smaller. The offset is half of
// what remains: (600 - 768) / 2 = -84 for fill, (1024 - 800) / 2 = 112 for fit. Stretch scales
// each axis on its own, and centre and tile keep the image's size.
TEST(Wallpaper, GeometryPerMode) {
  struct Case {
    int mode;
    double sx, sy, ox, oy;
    bool repeat;
  };
  // A 400 x 300 image on 1024 x 600.
  const Case cases[] = {
      {WALLPAPER_FILL, 2.56, 2.56, 0, -84, false},  // 768 high: cropped top and bottom
      {WALLPAPER_FIT, 2.0, 2.0, 112, 0, false},     // bands at the sides
      {WALLPAPER_STRETCH, 2.56, 2.0, 0, 0, false},
      {WALLPAPER_CENTER, 1, 1, 312, 150, false},
      {WALLPAPER_TILE, 1, 1, 0, 0, true},
  };
  for (const Case &c : cases) {
    WallpaperGeometry g = wallpaper_geometry(c.mode, 1024, 600, 400, 300);
    EXPECT_DOUBLE_EQ(g.scale_x, c.sx) << wallpaper_mode_name(c.mode);
    EXPECT_DOUBLE_EQ(g.scale_y, c.sy) << wallpaper_mode_name(c.mode);
    EXPECT_DOUBLE_EQ(g.offset_x, c.ox) << wallpaper_mode_name(c.mode);
    EXPECT_DOUBLE_EQ(g.offset_y, c.oy) << wallpaper_mode_name(c.mode);
    EXPECT_EQ(g.repeat, c.repeat) << wallpaper_mode_name(c.mode);
  }
  // Truncated toward zero: a larger centred image is cropped on both sides.
  EXPECT_DOUBLE_EQ(wallpaper_geometry(WALLPAPER_CENTER, 101, 100, 400, 300).offset_x, -149);
}

TEST(Wallpaper, ModeNamesColoursAndThemeDefaults) {
  EXPECT_EQ(wallpaper_mode_from_name("tile"), WALLPAPER_TILE);
  EXPECT_EQ(wallpaper_mode_from_name("color"), WALLPAPER_COLOR);
  EXPECT_EQ(wallpaper_mode_from_name("crop"), WALLPAPER_FILL);
  EXPECT_EQ(pcmanfm_mode_from_name("crop"), WALLPAPER_FILL);
  EXPECT_EQ(pcmanfm_mode_from_name("screen"), WALLPAPER_FILL);
  EXPECT_EQ(pcmanfm_mode_from_name("center"), WALLPAPER_CENTER);
  EXPECT_EQ(pcmanfm_mode_from_name("zoom"), WALLPAPER_FILL);
  // Text that is not a colour gives the default background, compared with dflt below.
  GdkRGBA red = background_parse("#ff0000"), bad = background_parse("no colour"), dflt;
  gdk_rgba_parse(&dflt, "#22252b");
  EXPECT_DOUBLE_EQ(red.red, 1.0);
  EXPECT_TRUE(gdk_rgba_equal(&bad, &dflt));
  EXPECT_TRUE(theme_is_dark(nullptr));
  EXPECT_TRUE(theme_is_dark("Norvane-Dark"));
  EXPECT_TRUE(theme_is_dark("Adwaita-dark"));
  EXPECT_FALSE(theme_is_dark("Norvane-Light"));
  EXPECT_EQ(wallpaper_theme_default(true).path, "/usr/share/ombel/wallpapers/norvane-dark.jpg");
  EXPECT_EQ(wallpaper_theme_default(false).path, "/usr/share/ombel/wallpapers/norvane-light.jpg");

  GKeyFile *kf = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_data(kf, "[desktop]\nbackground=#102030\n", -1, G_KEY_FILE_NONE, nullptr));
  DesktopWallpaper wp;
  // Group and key names and the mode parser are arguments, so one function reads both
  // configuration formats. A colour alone is enough for success; the path is then empty and the
  // mode is fill.
  EXPECT_TRUE(wallpaper_from_group(kf, "desktop", "wallpaper-mode", "background", wallpaper_mode_from_name, &wp));
  EXPECT_EQ(wp.path, "");  // only the colour
  EXPECT_EQ(wp.mode, WALLPAPER_FILL);
  EXPECT_NEAR(wp.background.blue, 0x30 / 255.0, 1e-6);
  // The file has no "*" group, so nothing is found and the result is false.
  EXPECT_FALSE(wallpaper_from_group(kf, "*", "wallpaper_mode", "desktop_bg", pcmanfm_mode_from_name, &wp));
  g_key_file_free(kf);
}

// PNG stores its integers with the highest byte first: 20000 is 0x4E20 and becomes 00 00 4E 20.
std::string be32(uint32_t v) {
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The length counts the data alone, while the checksum covers type and data together. Mixing these
// up would make the decoder reject the chunk before the canvas size matters.
std::string png_chunk(const std::string &type, const std::string &data) {
  std::string body = type + data;
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size())));
  return be32(uint32_t(data.size())) + body + be32(crc);
}

// A small PNG file declaring a canvas of width x height, with one row of pixels.
std::string png_declaring(uint32_t width, uint32_t height) {
  // One filter byte and 16 pixels of 3 bytes, 49 bytes in all, whatever width the header declares.
  std::string row(1 + 3 * 16, '\0');
  // compressBound gives the largest possible size; compress then stores the real one in size, and
  // the buffer is cut to it.
  uLongf size = compressBound(uLong(row.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(row.data()), uLong(row.size()));
  packed.resize(size);
  // The explicit lengths matter for the header bytes, which contain zeros: a plain C string would
  // end at the first one.
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         png_chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5)) +
         png_chunk("IDAT", packed) + png_chunk("IEND", "");
}

// The first file is tiny but declares 400 million pixels, so it has to be refused for its declared
// size. In both cases the loader returns null and writes a message.
TEST(Wallpaper, HugeCanvasesAndMissingFilesPaintTheColour) {
  harness::TempDir dir("ombel-wp");
  std::string huge = dir.write("huge.png", png_declaring(20000, 20000));
  std::string missing = dir.path() + "/missing.png";
  diag_init("ombel-files", nullptr);
  // desktop_wallpaper is global; it is saved here and put back at the end for the other tests.
  DesktopWallpaper saved = desktop_wallpaper;
  for (const std::string &path : {huge, missing}) {
    desktop_wallpaper.path = path;
    desktop_wallpaper.mode = WALLPAPER_FILL;
    testing::internal::CaptureStderr();
    GdkPixbuf *image = wallpaper_image_load();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(image, nullptr) << path;
    if (image) g_object_unref(image);
    // The whole message is compared only for the huge canvas. For the missing file just the start
    // is checked, since `rfind(prefix, 0) == 0` means "begins with".
    if (path == huge)
      EXPECT_EQ(err, "ombel-files: wallpaper: " + huge + ": the image is too large\n");
    else
      EXPECT_EQ(err.rfind("ombel-files: wallpaper: ", 0), 0u) << err;
  }
  // The path still names the missing file, so the silent null shows that colour mode does not try
  // to load it.
  desktop_wallpaper.mode = WALLPAPER_COLOR;
  testing::internal::CaptureStderr();
  EXPECT_EQ(wallpaper_image_load(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  desktop_wallpaper = saved;
}

// Only the number inside the desktops element changes; the later 9 stays, as does all other text.
// Without a complete number inside that element there is no result, so a caller has nothing to
// write back.
TEST(Openbox, NumberRewrite) {
  const std::string rc = "<openbox_config>\n<desktops>\n  <number>4</number>\n  <names/>\n</desktops>\n"
                         "<number>9</number>\n</openbox_config>\n";
  EXPECT_EQ(openbox_number_rewrite(rc, 5).value_or("none"),
            "<openbox_config>\n<desktops>\n  <number>5</number>\n  <names/>\n</desktops>\n"
            "<number>9</number>\n</openbox_config>\n");
  EXPECT_FALSE(openbox_number_rewrite("<desktops></desktops><number>3</number>", 5).has_value());
  EXPECT_FALSE(openbox_number_rewrite("<number>3</number>", 5).has_value());
  EXPECT_FALSE(openbox_number_rewrite("<desktops><number>3</desktops>", 5).has_value());
}

TEST(Openbox, OnlyRegularFilesUnderTheHomeAreEdited) {
  harness::TempDir dir("ombel-ob");
  // "al" is a prefix of "alice", so a test that merely compared the start of the path would take
  // the second folder for part of the home.
  std::string home = dir.path() + "/al", other = dir.path() + "/alice";
  put(home + "/.config/openbox/rc.xml", "<desktops/>");
  put(other + "/rc.xml", "<desktops/>");
  put(dir.path() + "/outside.xml", "<desktops/>");
  mkdir((home + "/dir.xml").c_str(), 0755);
  ASSERT_EQ(symlink((dir.path() + "/outside.xml").c_str(), (home + "/link.xml").c_str()), 0);
  // The reverse of link.xml: the link lies outside, its target inside. The expected result is the
  // resolved rc.xml, not the link's own path.
  ASSERT_EQ(symlink((home + "/.config/openbox/rc.xml").c_str(), (other + "/in.xml").c_str()), 0);
  struct Case {
    // An empty target means that no file may be edited; value_or("") below maps the missing result
    // to it.
    std::string named, target;
  };
  const Case cases[] = {
      {"", home + "/.config/openbox/rc.xml"},          // the user's own
      {other + "/rc.xml", ""},                         // a bare prefix of the home is not in it
      {dir.path() + "/outside.xml", ""},
      {home + "/link.xml", ""},                        // leads out of the home
      {home + "/dir.xml", ""},                         // not a regular file
      {home + "/missing.xml", ""},
      {other + "/in.xml", home + "/.config/openbox/rc.xml"},  // resolved into the home
  };
  for (const Case &c : cases)
    EXPECT_EQ(openbox_config_target(c.named.c_str(), home + "/.config", home).value_or(""), c.target) << c.named;
}

}  // namespace
}  // namespace files_test
