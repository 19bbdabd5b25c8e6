// The pixel rules of editing on cairo image surfaces: pixbufs, undo
// accounting, rotation, flipping, picking, formats and derived names.
#include <gtest/gtest.h>

#include "edit_core.h"

namespace {

// The stride is in bytes, so the row offset is added to the byte pointer before the cast, and x
// then steps in 32-bit pixels. Nothing checks the bounds. A caller that writes through the
// reference must call cairo_surface_mark_dirty before cairo uses the surface again.
uint32_t &px(cairo_surface_t *s, int x, int y) {
  return reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(s) +
                                      size_t(y) * cairo_image_surface_get_stride(s))[x];
}

// Each opaque pixel carries its own index in the low bits, so a moved pixel tells where it came
// from: with w = 2, the pixel at (1, 2) holds 2 * 2 + 1 = 5. The caller owns the surface.
cairo_surface_t *numbered(int w, int h) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px(s, x, y) = 0xff000000u | (y * w + x);
  cairo_surface_mark_dirty(s);
  return s;
}

TEST(ImageEdit, RegionToPixbuf) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 1);
  px(s, 0, 0) = 0x80800000u;  // premultiplied (128, 0, 0, 128)
  px(s, 1, 0) = 0x00000000u;
  px(s, 2, 0) = 0x40102030u;
  cairo_surface_mark_dirty(s);
  GdkPixbuf *pb = region_to_pixbuf(s, true, 0, 0, 3, 1);
  ASSERT_TRUE(pb);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pb));
  const guint8 *p = gdk_pixbuf_read_pixels(pb);
  // Colours are divided by alpha and rounded: in 0x40102030 alpha is 64, so 16 * 255 / 64 = 63.75
  // gives 64, 32 gives 128 and 48 gives 191. The fully transparent pixel must come out as zeros,
  // without a division by its alpha.
  EXPECT_EQ(std::vector<int>(p, p + 12), (std::vector<int>{255, 0, 0, 128, 0, 0, 0, 0, 64, 128, 191, 64}));
  g_object_unref(pb);
  // Flattened onto white: c + 255 - a.
  pb = region_to_pixbuf(s, false, 0, 0, 3, 1);
  ASSERT_FALSE(gdk_pixbuf_get_has_alpha(pb));
  p = gdk_pixbuf_read_pixels(pb);
  // The third pixel has 255 - 64 = 191 added to 16, 32 and 48, which gives 207, 223 and 239. The
  // transparent one becomes plain white.
  EXPECT_EQ(std::vector<int>(p, p + 9), (std::vector<int>{255, 127, 127, 255, 255, 255, 207, 223, 239}));
  g_object_unref(pb);
  cairo_surface_destroy(s);
}

TEST(ImageEdit, PickColorUnpremultiplies) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 1);
  px(s, 0, 0) = 0x80800000u;
  px(s, 1, 0) = 0x00000000u;
  cairo_surface_mark_dirty(s);
  unsigned rgb = 0;
  ASSERT_TRUE(pick_pixel(s, 0, 0, &rgb));
  EXPECT_EQ(rgb, 0xff0000u);
  ASSERT_TRUE(pick_pixel(s, 1, 0, &rgb));
  EXPECT_EQ(rgb, 0u);
  // The surface is two pixels wide, so x = 2 is the first column outside it.
  EXPECT_FALSE(pick_pixel(s, 2, 0, &rgb));
  EXPECT_FALSE(pick_pixel(s, -1, 0, &rgb));
  cairo_surface_destroy(s);
}

TEST(ImageEdit, RotationFormulaOnTwoByThree) {
  cairo_surface_t *s = numbered(2, 3);  // rows: 0 1 / 2 3 / 4 5
  cairo_surface_t *r = rotate_surface(s, true);
  ASSERT_EQ(cairo_image_surface_get_width(r), 3);
  ASSERT_EQ(cairo_image_surface_get_height(r), 2);
  // Turned right: 4 2 0 / 5 3 1.
  const uint32_t right[2][3] = {{4, 2, 0}, {5, 3, 1}};
  // The mask drops the opaque alpha and leaves the index set by numbered().
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 3; j++) EXPECT_EQ(px(r, j, i) & 0xffffff, right[i][j]) << i << "," << j;
  cairo_surface_t *l = rotate_surface(s, false);
  const uint32_t left[2][3] = {{1, 3, 5}, {0, 2, 4}};
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 3; j++) EXPECT_EQ(px(l, j, i) & 0xffffff, left[i][j]) << i << "," << j;
  // Flips work in place. The rows 0 1 / 2 3 / 4 5 become 1 0 / 3 2 / 5 4 here, and the vertical
  // flip below then gives 5 4 / 3 2 / 1 0.
  flip_surface(s, true);
  EXPECT_EQ(px(s, 0, 0) & 0xffffff, 1u);
  EXPECT_EQ(px(s, 1, 2) & 0xffffff, 4u);
  flip_surface(s, false);
  EXPECT_EQ(px(s, 0, 0) & 0xffffff, 5u);
  EXPECT_EQ(px(s, 1, 1) & 0xffffff, 2u);
  // The crop takes column 1 of rows 1 and 2 from the twice flipped surface, hence 2 and 0.
  cairo_surface_t *c = crop_surface(s, 1, 1, 1, 2);
  EXPECT_EQ(px(c, 0, 0) & 0xffffff, 2u);
  EXPECT_EQ(px(c, 0, 1) & 0xffffff, 0u);
  for (cairo_surface_t *x : {s, r, l, c}) cairo_surface_destroy(x);
}

TEST(ImageEdit, UndoLimits) {
  UndoStack stack;
  // The eleventh push drops the oldest snapshot, and its bytes leave the total too: ten surfaces
  // of 16 pixels at 4 bytes remain. The test does not destroy what it pushes.
  for (int i = 0; i < 11; i++) stack.push(numbered(4, 4), i % 2);
  EXPECT_EQ(stack.size(), 10u);
  EXPECT_EQ(stack.bytes(), 10u * 16 * 4);
  stack.clear();
  // 200 MiB as stride x height: kept alone, then dropped by the next push.
  cairo_surface_t *huge = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10240, 5120);
  ASSERT_EQ(cairo_surface_status(huge), CAIRO_STATUS_SUCCESS);
  // 10240 pixels * 4 bytes * 5120 rows.
  EXPECT_EQ(surface_bytes(huge), 209715200u);
  stack.push(huge, false);
  EXPECT_EQ(stack.size(), 1u);
  stack.push(numbered(2, 2), true);
  ASSERT_EQ(stack.size(), 1u);
  // The width tells which of the two snapshots survived: the new small one.
  EXPECT_EQ(cairo_image_surface_get_width(stack.snapshots.front().surface), 2);
  stack.mark_all_modified();
  UndoSnapshot snap;
  ASSERT_TRUE(stack.pop(snap));
  EXPECT_TRUE(snap.modified);
  // pop hands the surface over, so the caller destroys it.
  cairo_surface_destroy(snap.surface);
  EXPECT_FALSE(stack.pop(snap));
}

TEST(ImageEdit, FormatsAndDerivedNames) {
  struct Case {
    const char *path, *format;
  } cases[] = {{"a.JPG", "jpeg"},  {"a.png", "png"}, {"a.gif", ""},
               {"dir.x/file", ""}, {"noext", ""},    {"/p/a.bmp", "bmp"}};
  // The extension is matched without regard to case, and a dot in a directory name does not start
  // one. An empty format means the file cannot be written back under its own type.
  for (const Case &c : cases) EXPECT_EQ(writable_format_for_path(c.path), c.format) << c.path;
  EXPECT_EQ(derived_file_name("/p/photo.jpg", "-part"), "photo-part.jpg");
  EXPECT_EQ(derived_file_name("/p/anim.gif", ""), "anim.png");
  EXPECT_EQ(derived_file_name("/p/a.b.PNG", "-part"), "a.b-part.PNG");
  EXPECT_EQ(derived_file_name("/p/noext", ""), "noext.png");
}

}  // namespace
