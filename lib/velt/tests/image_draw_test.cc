// draw_image and blend_rgba on small targets, and the decoded-bytes budget.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "image/image.h"
#include "image_fixtures.h"
#include "paint_fixture.h"

namespace {

using imgfix::Bytes;
// Passed as the third argument of each draw_image call in these tests.
const uint8_t black[4] = {0, 0, 0, 255};

// A transient entry over its own pixels.
struct Picture {
  // Owns the bytes that e.pixels points into, so a Picture has to outlive its draws, and a copy's
  // entry would still point into the original's vector.
  std::vector<uint8_t> px;
  // Zeroed first, so encoded is null and opaque and bgra are 0 unless a test sets them.
  ImageEntry e = {};
  Picture(int32_t w, int32_t h, std::vector<uint8_t> rgba) : px(std::move(rgba)) {
    // Reads the member px, not the parameter, whose contents have been moved away by now.
    e.width = w, e.height = h, e.pixels = px.data();
  }
};

// The expected values follow from sampling at pixel centres. Target column i of 4 reads source
// position (i + 0.5) * 2 / 4 - 0.5, giving -0.25, 0.25, 0.75 and 1.25, with the outer two clamped
// to the edge pixels. At (2, 1) red is 0.75 * 255 = 191 and blue 64. At (2, 2) red weighs 0.75 *
// 0.75 + 0.25 * 0.25 = 0.625, which gives 159, and blue 96.
TEST(DrawImage, TwoByTwoScaledToFourByFour) {
  Picture p(2, 2, {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255});
  Canvas c(6, 6);
  draw_image(&c.t, &p.e, black, nullptr, 1, 1, 4, 4);
  EXPECT_EQ(c.rgba(1, 1), (std::vector<int>{255, 0, 0, 255})) << "clamped corner sample";
  EXPECT_EQ(c.rgba(4, 1), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(c.rgba(4, 4), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(c.rgba(2, 1), (std::vector<int>{191, 0, 64, 255}));
  EXPECT_EQ(c.rgba(2, 2), (std::vector<int>{159, 0, 96, 255})) << "mixed in both directions";
  EXPECT_EQ(c.rgba(0, 0), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(c.rgba(5, 5), (std::vector<int>{255, 255, 255, 255}));
  Canvas empty(6, 6);
  // A zero width and a negative height both have to leave the canvas untouched.
  draw_image(&empty.t, &p.e, black, nullptr, 1, 1, 0, 4);
  draw_image(&empty.t, &p.e, black, nullptr, 1, 1, 4, -1);
  EXPECT_EQ(empty.ink(), 0);
  // The address of p only serves as a non-null probe here, since p is no Box.
  empty.t.probe = reinterpret_cast<Box *>(&p);
  draw_image(&empty.t, &p.e, black, nullptr, 1, 1, 4, 4);
  EXPECT_EQ(empty.ink(), 0) << "nothing while probing";
}

TEST(DrawImage, BlendsWithOpacityMaskAndClip) {
  // Black at alpha 128 over white leaves 255 * 127 / 255 = 127.
  Picture p(1, 1, {0, 0, 0, 128});
  Canvas c(3, 1);
  draw_image(&c.t, &p.e, black, nullptr, 0, 0, 3, 1);
  EXPECT_EQ(c.rgba(0, 0), (std::vector<int>{127, 127, 127, 255}));
  Canvas o(3, 1);
  o.t.opacity = 0.5f;
  // The mask covers columns 1 and 2 with values 255 and 0. Column 0 lies left of it, column 1 has
  // full coverage so opacity alone turns alpha 255 into 128, and column 2 has mask value 0 and
  // also lies past clip_x1.
  o.t.clip_x1 = 2;
  uint8_t mask[2] = {255, 0};
  o.t.mask = mask;
  o.t.mask_x0 = 1, o.t.mask_x1 = 3, o.t.mask_y1 = 1;
  Picture q(1, 1, {0, 0, 0, 255});
  draw_image(&o.t, &q.e, black, nullptr, 0, 0, 3, 1);
  EXPECT_EQ(o.rgba(0, 0), (std::vector<int>{255, 255, 255, 255})) << "outside the mask rectangle";
  EXPECT_EQ(o.rgba(1, 0), (std::vector<int>{127, 127, 127, 255})) << "alpha 128 inside the mask";
  EXPECT_EQ(o.rgba(2, 0), (std::vector<int>{255, 255, 255, 255})) << "outside the clip";
}

TEST(DrawImage, OpaqueFramesAreCopiedInTheirByteOrder) {
  std::vector<uint8_t> bgra = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255};
  Picture f(2, 2, bgra);
  f.e.opaque = 1, f.e.bgra = 1;
  Canvas same(4, 4, 0);
  same.t.bgra = 1;
  // The origin is subtracted from the draw position, so the picture's corner at 0, 0 lands on
  // canvas pixel (1, 2).
  same.t.origin_x = -1, same.t.origin_y = -2;
  draw_image(&same.t, &f.e, black, nullptr, 0, 0, 2, 2);
  EXPECT_EQ(same.rgba(1, 2), (std::vector<int>{10, 20, 30, 255}));
  EXPECT_EQ(same.rgba(2, 3), (std::vector<int>{1, 2, 3, 255}));
  Canvas rgba(2, 2, 0);
  draw_image(&rgba.t, &f.e, black, nullptr, 0, 0, 2, 2);
  EXPECT_EQ(rgba.rgba(0, 0), (std::vector<int>{30, 20, 10, 255})) << "R and B exchanged";
  Canvas masked(2, 1, 0);
  masked.t.bgra = 1;
  // Coverage 255 keeps the source bytes as they are. Coverage 128 blends 40, 50, 60 over the
  // zeroed canvas: 40 * 128 / 255 = 20, then 25 and 30, with alpha 128.
  uint8_t mask[2] = {255, 128};
  masked.t.mask = mask;
  masked.t.mask_x1 = 2, masked.t.mask_y1 = 1;
  draw_image(&masked.t, &f.e, black, nullptr, 0, 0, 2, 2);
  EXPECT_EQ(masked.rgba(0, 0), (std::vector<int>{10, 20, 30, 255}));
  EXPECT_EQ(masked.rgba(1, 0), (std::vector<int>{20, 25, 30, 128})) << "partial coverage blends";
}

// A URL containing "small" gives a blue 64 x 64 image, 16384 bytes decoded; any other gives a
// green 600 x 600 one, 1440000 bytes.
int fetch_png(void *, const char *url, uint8_t **data, size_t *len) {
  Bytes b =
      strstr(url, "small") ? imgfix::png_solid(64, 64, 0, 0, 255) : imgfix::png_solid(600, 600, 0, 128, 0);
  *len = b.size();
  *data = static_cast<uint8_t *>(malloc(b.size()));
  // b dies on return, so the caller gets its own malloc'd copy.
  memcpy(*data, b.data(), b.size());
  return 0;
}

TEST(DrawImage, LargeImagesShareTheDecodedBudget) {
  Node *doc = velt_document_new();
  images_setup(doc, fetch_png, nullptr, "http://x.test/");
  ImageCache *cache = doc->d1.doc->images;
  Canvas c(8, 8);
  ImageEntry *small = image_get(doc, "small.png");
  ASSERT_NE(small, nullptr);
  draw_image(&c.t, small, black, nullptr, 0, 0, 8, 8);
  EXPECT_NE(small->pixels, nullptr);
  EXPECT_EQ(small->encoded, nullptr) << "small images stay decoded for good";
  EXPECT_EQ(cache->decoded_bytes, 0u);
  EXPECT_EQ(c.rgba(3, 3), (std::vector<int>{0, 0, 255, 255}));
  // Each big image is decoded by its draw, not by image_get. The total stops at 23 * 1440000 =
  // 33120000, so the 24th draw costs one earlier image its pixels. Entries may move as the cache
  // grows, so e is used only within its own turn and small not at all after the loop.
  for (int i = 0; i < 24; i++) {
    ImageEntry *e = image_get(doc, ("big" + std::to_string(i) + ".png").c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->pixels, nullptr);
    draw_image(&c.t, e, black, nullptr, 0, 0, 8, 8);
    if (i == 0) {
      EXPECT_EQ(cache->decoded_bytes, 1440000u);
    }
  }
  EXPECT_EQ(cache->decoded_bytes, 33120000u);
  // Entries stand in the order they were first asked for: 0 is small.png, 1 is big0.png, 2 is
  // big1.png.
  ImageEntry *first = &cache->entries[1];
  EXPECT_EQ(first->pixels, nullptr) << "the least recently drawn lost its pixels";
  EXPECT_NE(first->encoded, nullptr);
  EXPECT_NE(cache->entries[2].pixels, nullptr);
  EXPECT_NE(cache->entries[0].pixels, nullptr)
      << "small images are never evicted";  // entries moved as they grew
  Canvas again(8, 8);
  // Decoding big0.png again pushes out big1.png, so the total stays the same.
  draw_image(&again.t, first, black, nullptr, 0, 0, 8, 8);
  EXPECT_EQ(again.rgba(4, 4), (std::vector<int>{0, 128, 0, 255})) << "decoded again";
  EXPECT_EQ(cache->entries[2].pixels, nullptr) << "now the second is the oldest";
  EXPECT_EQ(cache->decoded_bytes, 33120000u);
  velt_node_free(doc);
}

// The document's decoded pixels stay within the budget: an image alone
// over it is broken, one beyond what is left lives for one draw, and the
// least recently drawn give way.
TEST(DrawImage, PixelBudgetBoundsWhatADocumentHolds) {
  struct Budget {
    uint64_t saved = image_pixel_budget;
    // Puts the global budget back even when a failed ASSERT leaves the test early, so later tests
    // see the saved value.
    ~Budget() { image_pixel_budget = saved; }
  } restore;
  Node *doc = velt_document_new();
  images_setup(doc, fetch_png, nullptr, "http://x.test/");
  ImageCache *cache = doc->d1.doc->images;
  // big0.png fits alone, but with the 16384 bytes of small.png it needs 1456384, which is over. It
  // is therefore decoded for one draw and not kept.
  image_pixel_budget = 1450000;  // a 600 x 600 image takes 1440000 bytes
  Canvas c(8, 8);
  ImageEntry *small = image_get(doc, "small.png");
  ASSERT_NE(small, nullptr);
  draw_image(&c.t, small, black, nullptr, 0, 0, 8, 8);
  EXPECT_EQ(cache->pixel_bytes, 16384u);
  ImageEntry *big = image_get(doc, "big0.png");
  ASSERT_NE(big, nullptr);
  draw_image(&c.t, big, black, nullptr, 0, 0, 8, 8);
  EXPECT_EQ(c.rgba(4, 4), (std::vector<int>{0, 128, 0, 255})) << "drawn all the same";
  EXPECT_EQ(big->pixels, nullptr) << "freed after the draw";
  EXPECT_NE(big->encoded, nullptr);
  EXPECT_EQ(cache->pixel_bytes, 16384u);
  image_pixel_budget = 1000000;
  EXPECT_EQ(image_get(doc, "big1.png"), nullptr) << "over the budget alone: broken";

  // Room for small.png and two big images, 2896384 bytes; a third would make 4336384.
  image_pixel_budget = 3000000;
  for (int i = 2; i < 5; i++) {
    ImageEntry *e = image_get(doc, ("big" + std::to_string(i) + ".png").c_str());
    ASSERT_NE(e, nullptr);
    draw_image(&c.t, e, black, nullptr, 0, 0, 8, 8);
    EXPECT_NE(e->pixels, nullptr);
    EXPECT_LE(cache->pixel_bytes, image_pixel_budget);
  }
  EXPECT_EQ(cache->pixel_bytes, 16384u + 2 * 1440000u);
  // Index 3 is big2.png, because the broken big1.png still holds slot 2.
  EXPECT_EQ(cache->entries[3].pixels, nullptr) << "the least recently drawn gave way";
  velt_node_free(doc);
}

TEST(DrawImage, ALazyDecodeThatChangesSizeNeverDrawsAgain) {
  Node *doc = velt_document_new();
  images_setup(doc, fetch_png, nullptr, "http://x.test/");
  ImageEntry *e = image_get(doc, "big.png");
  ASSERT_NE(e, nullptr);
  e->width = 599;  // the bytes no longer match the size layout used
  Canvas c(4, 4);
  draw_image(&c.t, e, black, nullptr, 0, 0, 4, 4);
  EXPECT_EQ(c.ink(), 0);
  // With both the encoded bytes and the pixels gone, no later draw has anything to decode.
  EXPECT_EQ(e->encoded, nullptr);
  EXPECT_EQ(e->pixels, nullptr);
  velt_node_free(doc);
}

}  // namespace
