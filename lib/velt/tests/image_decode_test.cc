// The PNG, JPEG and GIF readers and velt-dump --image-decode.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>

#include "files.h"
#include "image/image.h"
#include "image_fixtures.h"
#include "velt_dump_run.h"

namespace {

using imgfix::Bytes;

struct Decoded {
  int ok = 0;
  ImageEntry e = {};
  ~Decoded() { free(e.pixels); }
  const uint8_t *px(int x, int y) const {
    return e.pixels + (size_t{static_cast<size_t>(y)} * e.width + x) * 4;
  }
  std::string rgba() const {
    return e.pixels ? std::string(reinterpret_cast<const char *>(e.pixels), size_t(e.width) * e.height * 4)
                    : "";
  }
};

void decode(const Bytes &b, Decoded *d, int size_only = -1) {
  if (size_only < 0)
    d->ok = decode_image(b.data(), b.size(), &d->e);
  else if (b[0] == 0x89)
    d->ok = png_decode(b.data(), b.size(), &d->e, size_only);
  else
    d->ok = jpeg_decode(b.data(), b.size(), &d->e, size_only);
}

std::vector<uint8_t> rgba_of(const Decoded &d, int x, int y) {
  return {d.px(x, y), d.px(x, y) + 4};
}

TEST(PngReader, SideLimitHoldsInBothModes) {
  imgfix::PngRecipe wide;
  wide.width = 16384;
  wide.color_type = PNG_COLOR_TYPE_GRAY;
  wide.rows.assign(16384, 7);
  imgfix::PngRecipe wider = wide;
  wider.width = 16385;
  wider.rows.assign(16385, 7);
  Bytes ok = imgfix::png_encode(wide), too_wide = imgfix::png_encode(wider);
  for (int mode : {0, 1}) {
    Decoded a, b;
    decode(ok, &a, mode);
    decode(too_wide, &b, mode);
    EXPECT_EQ(a.ok, 1) << mode;
    EXPECT_EQ(a.e.width, 16384);
    EXPECT_EQ(b.ok, 0) << mode;
    EXPECT_EQ(b.e.pixels, nullptr);
  }
  harness::TempDir dir;
  EXPECT_EQ(velt_dump({"--image-decode", dir.write("w.png", std::string(ok.begin(), ok.end()))}).out,
            "png 16384x1\n");
  harness::RunResult r = velt_dump(
      {"--image-decode", "--size-only", dir.write("x.png", std::string(too_wide.begin(), too_wide.end()))});
  EXPECT_EQ(r.out, "failed\n");
  EXPECT_TRUE(r.exited(1));
}

TEST(PngReader, PaletteAlphaAndSixteenBitGrey) {
  imgfix::PngRecipe pal;
  pal.width = 3;
  pal.color_type = PNG_COLOR_TYPE_PALETTE;
  pal.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  pal.trns = {0, 128};
  pal.rows = {0, 1, 2};
  Decoded d;
  decode(imgfix::png_encode(pal), &d);
  ASSERT_EQ(d.ok, 1);
  EXPECT_EQ(rgba_of(d, 0, 0), (std::vector<uint8_t>{10, 20, 30, 0}));
  EXPECT_EQ(rgba_of(d, 1, 0), (std::vector<uint8_t>{40, 50, 60, 128}));
  EXPECT_EQ(rgba_of(d, 2, 0), (std::vector<uint8_t>{70, 80, 90, 255})) << "past the chunk: opaque";

  imgfix::PngRecipe grey;
  grey.width = 2;
  grey.bit_depth = 16;
  grey.color_type = PNG_COLOR_TYPE_GRAY;
  grey.rows = {0xAB, 0xCD, 0x12, 0xFF};
  Decoded g;
  decode(imgfix::png_encode(grey), &g);
  ASSERT_EQ(g.ok, 1);
  EXPECT_EQ(rgba_of(g, 0, 0), (std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 255}));
  EXPECT_EQ(rgba_of(g, 1, 0), (std::vector<uint8_t>{0x12, 0x12, 0x12, 255}));
}

TEST(PngReader, CutImageDataFailsButItsSizeReads) {
  imgfix::PngRecipe s;
  s.width = s.height = 64;
  s.rows = imgfix::pattern(64, 64, 4);
  Bytes full = imgfix::png_encode(s);
  Bytes cut(full.begin(), full.begin() + static_cast<long>(full.size() / 2));
  Decoded whole, partial, size;
  decode(full, &whole);
  decode(cut, &partial);
  decode(cut, &size, 1);
  EXPECT_EQ(whole.ok, 1);
  EXPECT_EQ(whole.rgba(), std::string(s.rows.begin(), s.rows.end()));
  EXPECT_EQ(partial.ok, 0);
  EXPECT_EQ(partial.e.pixels, nullptr);
  EXPECT_EQ(size.ok, 1);
  EXPECT_EQ(size.e.width, 64);
  EXPECT_EQ(size.e.pixels, nullptr) << "size-only allocates nothing";
}

TEST(JpegReader, GreyAndPhotoMatchImageMagick) {
  harness::TempDir dir;
  Bytes grey = imgfix::jpeg_encode(40, 30, 1, imgfix::pattern(40, 30, 1));
  Bytes photo = imgfix::jpeg_encode(97, 61, 3, imgfix::pattern(97, 61, 3));
  Decoded g, p;
  decode(grey, &g);
  decode(photo, &p);
  ASSERT_EQ(g.ok, 1);
  ASSERT_EQ(p.ok, 1);
  EXPECT_EQ(p.e.width, 97);
  EXPECT_EQ(p.e.height, 61);
  for (int i = 0; i < 40 * 30; i++) {
    const uint8_t *q = g.e.pixels + i * 4;
    ASSERT_TRUE(q[0] == q[1] && q[1] == q[2] && q[3] == 255) << i;
  }
  std::string magick = imgfix::magick_rgba(dir, grey, "g.jpg");
  if (magick.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  EXPECT_EQ(g.rgba(), magick);
  EXPECT_EQ(p.rgba(), imgfix::magick_rgba(dir, photo, "p.jpg"));
}

TEST(JpegReader, CmykAndGarbageFail) {
  Bytes cmyk = imgfix::jpeg_encode(8, 8, 4, imgfix::pattern(8, 8, 4));
  Decoded size, full;
  decode(cmyk, &size, 1);
  decode(cmyk, &full, 0);
  EXPECT_EQ(size.ok, 0);
  EXPECT_EQ(full.ok, 0);
  EXPECT_EQ(full.e.pixels, nullptr);
  Bytes photo = imgfix::jpeg_encode(16, 16, 3, imgfix::pattern(16, 16, 3));
  for (size_t cut : {size_t{4}, size_t{20}, photo.size() / 3}) {
    Bytes b(photo.begin(), photo.begin() + static_cast<long>(cut));
    Decoded d;
    decode(b, &d);  // a header cut short fails; cut data may still decode: neither crashes
    if (!d.ok) {
      EXPECT_EQ(d.e.pixels, nullptr);
    }
  }
  harness::TempDir dir;
  harness::RunResult r =
      velt_dump({"--image-decode", "--size-only", dir.write("c.jpg", std::string(cmyk.begin(), cmyk.end()))});
  EXPECT_EQ(r.out, "failed\n");
}

// A progressive RGB JPEG: the simple progression (10 scans), or one scan
// per coefficient and component (190 scans).
Bytes progressive_jpeg(bool one_scan_per_coefficient) {
  std::vector<jpeg_scan_info> scans;
  return imgfix::jpeg_encode(16, 16, 3, imgfix::pattern(16, 16, 3), 90, [&](jpeg_compress_struct *c) {
    if (!one_scan_per_coefficient) return jpeg_simple_progression(c);
    scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int comp = 0; comp < 3; comp++)
      for (int k = 1; k < 64; k++) scans.push_back({1, {comp, 0, 0, 0}, k, k, 0, 0});
    c->scan_info = scans.data();
    c->num_scans = static_cast<int>(scans.size());
  });
}

TEST(JpegReader, ProgressiveScansAreBounded) {
  Decoded usual, many, many_size;
  decode(progressive_jpeg(false), &usual, 0);
  EXPECT_EQ(usual.ok, 1);
  EXPECT_NE(usual.e.pixels, nullptr);
  Bytes hostile = progressive_jpeg(true);
  decode(hostile, &many_size, 1);
  EXPECT_EQ(many_size.ok, 1) << "the size reads from the first scan's header";
  decode(hostile, &many, 0);
  EXPECT_EQ(many.ok, 0) << "190 scans are more than any encoder writes";
  EXPECT_EQ(many.e.pixels, nullptr);
}

imgfix::GifRecipe four_by_four(const Bytes &indices) {
  imgfix::GifRecipe s;
  s.global_table = imgfix::four_colours();
  s.lzw = imgfix::lzw_literals(indices, 2);
  return s;
}

const Bytes sixteen = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 1, 1, 2, 2, 2, 2};

TEST(GifReader, ColourTables) {
  imgfix::GifRecipe global = four_by_four(sixteen);
  imgfix::GifRecipe local = global;
  local.local_table = local.global_table;
  local.global_table.clear();
  imgfix::GifRecipe none = local;
  none.local_table.clear();
  imgfix::GifRecipe both = global;  // the local table replaces the global one
  both.local_table = {9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6};
  Decoded g, l, n, b;
  decode(imgfix::gif_encode(global), &g);
  decode(imgfix::gif_encode(local), &l);
  decode(imgfix::gif_encode(none), &n);
  decode(imgfix::gif_encode(both), &b);
  ASSERT_EQ(g.ok, 1);
  EXPECT_EQ(rgba_of(g, 1, 0), (std::vector<uint8_t>{0, 255, 0, 255}));
  EXPECT_EQ(rgba_of(g, 3, 3), (std::vector<uint8_t>{0, 0, 255, 255}));
  ASSERT_EQ(l.ok, 1);
  EXPECT_EQ(l.rgba(), g.rgba());
  EXPECT_EQ(n.ok, 0);
  ASSERT_EQ(b.ok, 1);
  EXPECT_EQ(rgba_of(b, 0, 0), (std::vector<uint8_t>{9, 9, 9, 255}));
}

TEST(GifReader, TransparentIndexAndIndicesPastTheTable) {
  imgfix::GifRecipe s = four_by_four(sixteen);
  s.transparent = 3;
  Decoded d;
  decode(imgfix::gif_encode(s), &d);
  ASSERT_EQ(d.ok, 1);
  EXPECT_EQ(rgba_of(d, 3, 0), (std::vector<uint8_t>(4, 0)));
  EXPECT_EQ(rgba_of(d, 0, 1), (std::vector<uint8_t>(4, 0)));
  EXPECT_EQ(rgba_of(d, 2, 0), (std::vector<uint8_t>{0, 0, 255, 255}));

  imgfix::GifRecipe small;  // a two-entry table, indices up to 3
  small.global_table = {1, 2, 3, 4, 5, 6};
  small.lzw = imgfix::lzw_literals(sixteen, 2);
  Decoded p;
  decode(imgfix::gif_encode(small), &p);
  ASSERT_EQ(p.ok, 1);
  EXPECT_EQ(rgba_of(p, 1, 0), (std::vector<uint8_t>{4, 5, 6, 255}));
  EXPECT_EQ(rgba_of(p, 2, 0), (std::vector<uint8_t>(4, 0)));
  EXPECT_EQ(rgba_of(p, 3, 0), (std::vector<uint8_t>(4, 0)));
}

TEST(GifReader, InterlacedRowsGoBackInOrder) {
  imgfix::GifRecipe s;
  s.screen_w = s.frame_w = 1;
  s.screen_h = s.frame_h = 5;
  s.interlaced = true;
  s.global_table = imgfix::four_colours();
  s.lzw = imgfix::lzw_literals({0, 1, 2, 3, 0}, 2);  // buffer rows 0..4 land on rows 0, 4, 2, 1, 3
  Decoded d;
  decode(imgfix::gif_encode(s), &d);
  ASSERT_EQ(d.ok, 1);
  const uint8_t want_red[5] = {255, 255, 0, 255, 0};  // rows 0..4 hold indices 0, 3, 2, 0, 1
  const uint8_t want_green[5] = {0, 255, 0, 0, 255};
  for (int y = 0; y < 5; y++) {
    EXPECT_EQ(d.px(0, y)[0], want_red[y]) << y;
    EXPECT_EQ(d.px(0, y)[1], want_green[y]) << y;
  }
}

TEST(GifReader, FramePlacementClipsToTheScreen) {
  imgfix::GifRecipe s;
  s.screen_w = s.screen_h = 100;
  s.left = 95;
  s.frame_w = s.frame_h = 10;
  s.global_table = imgfix::four_colours();
  s.lzw = imgfix::lzw_literals(Bytes(100, 1), 2);
  Decoded d;
  decode(imgfix::gif_encode(s), &d);
  ASSERT_EQ(d.ok, 1);
  int painted = 0;
  for (int y = 0; y < 100; y++)
    for (int x = 0; x < 100; x++) painted += d.px(x, y)[3] == 255;
  EXPECT_EQ(painted, 50);
  EXPECT_EQ(d.px(95, 9)[1], 255);
  EXPECT_EQ(d.px(99, 0)[1], 255);
  EXPECT_EQ(d.px(94, 0)[3], 0);
  EXPECT_EQ(d.px(95, 10)[3], 0);

  imgfix::GifRecipe big;  // a huge frame on a tiny screen costs no frame-sized buffer
  big.screen_w = big.screen_h = 1;
  big.frame_w = big.frame_h = 16384;
  big.global_table = imgfix::four_colours();
  big.lzw = imgfix::lzw_literals(Bytes(8, 2), 2);
  Decoded b;
  decode(imgfix::gif_encode(big), &b);
  ASSERT_EQ(b.ok, 1);
  EXPECT_EQ(rgba_of(b, 0, 0), (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST(GifReader, CutLzwShowsTheDecodedPartThenEntryZero) {
  Bytes indices(16, 2);
  imgfix::GifRecipe s = four_by_four({});
  s.lzw = imgfix::lzw_literals(Bytes(indices.begin(), indices.begin() + 8), 2, false);
  Decoded d;
  decode(imgfix::gif_encode(s), &d);
  ASSERT_EQ(d.ok, 1);
  EXPECT_EQ(rgba_of(d, 3, 1), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(rgba_of(d, 0, 2), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(rgba_of(d, 3, 3), (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST(GifReader, HostileCodesStayInsideTheTables) {
  // Codes that build long strings, the code-equals-next case, codes past the
  // table, a bad code size and cut headers: each decodes or fails quietly.
  imgfix::CodeWriter w;
  w.put(4, 3);
  w.put(1, 3);
  for (int i = 0, width = 3, next = 6; i < 5000; i++) {
    w.put(next < 4096 ? next : 4095, width);  // always the newest code: strings grow by one
    if (next < 4096 && next++ == (1 << width) - 1 && width < 12) width++;
  }
  imgfix::GifRecipe s = four_by_four({});
  s.screen_w = s.frame_w = 2000;
  s.screen_h = s.frame_h = 2000;
  s.lzw = w.finish();
  Decoded d;
  decode(imgfix::gif_encode(s), &d);
  ASSERT_EQ(d.ok, 1);
  EXPECT_EQ(d.px(0, 0)[1], 255) << "first code 1: green";

  imgfix::GifRecipe past = four_by_four({});
  imgfix::CodeWriter p;
  p.put(4, 3);
  p.put(0, 3);
  p.put(7, 3);  // above the next free code: decoding stops, the rest stays entry 0
  past.lzw = p.finish();
  Decoded q;
  decode(imgfix::gif_encode(past), &q);
  ASSERT_EQ(q.ok, 1);
  EXPECT_EQ(rgba_of(q, 3, 3), (std::vector<uint8_t>{255, 0, 0, 255}));

  imgfix::GifRecipe bad = four_by_four(sixteen);
  bad.min_code = 12;
  Decoded b;
  decode(imgfix::gif_encode(bad), &b);
  EXPECT_EQ(b.ok, 0);
  Bytes whole = imgfix::gif_encode(four_by_four(sixteen));
  for (size_t n = 0; n < 40 && n < whole.size(); n++) {
    Decoded c;
    Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
    c.ok = gif_decode(cut.data(), cut.size(), &c.e, 0);
    if (!c.ok) {
      EXPECT_EQ(c.e.pixels, nullptr) << n;
    }
  }
}

TEST(GifReader, ImageMagickGifsMatch) {
  harness::TempDir dir;
  for (const char *interlace : {"None", "GIF"}) {
    std::string path = dir.path() + "/m-" + interlace + ".gif";
    harness::RunResult made = harness::run_program(
        {"convert", "-size", "37x23", "plasma:fractal", "-colors", "200", "-interlace", interlace, path});
    if (!made.exited(0)) GTEST_SKIP() << "ImageMagick's convert is not installed";
    std::optional<std::string> file = read_file(path);
    ASSERT_TRUE(file);
    Bytes b(file->begin(), file->end());
    Decoded d;
    decode(b, &d);
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.rgba(), imgfix::magick_rgba(dir, b, "copy.gif")) << interlace;
  }
}

TEST(ImageReaders, PixelsThatCannotBeAllocatedFailTheDecode) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  // A small file naming a 1 GiB screen: with the address space limited the
  // allocation fails and so does the decode, and the process goes on.
  imgfix::GifRecipe s;
  s.screen_w = s.screen_h = 16384;
  s.frame_w = s.frame_h = 1;
  s.global_table = imgfix::four_colours();
  s.lzw = imgfix::lzw_literals({1}, 2);
  Bytes gif = imgfix::gif_encode(s);
  EXPECT_EXIT(
      {
        struct rlimit lim;
        lim.rlim_cur = lim.rlim_max = 512u << 20;
        setrlimit(RLIMIT_AS, &lim);
        ImageEntry g = {};
        int ok = gif_decode(gif.data(), gif.size(), &g, 0);
        exit(ok == 0 && !g.pixels ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

TEST(ImageDecodeTool, NamesTheReaderAndWritesPixels) {
  harness::TempDir dir;
  Bytes gif = imgfix::gif_encode(four_by_four(sixteen));
  std::string out = dir.path() + "/out.rgba";
  harness::RunResult r =
      velt_dump({"--image-decode", "--rgba", out, dir.write("a.gif", std::string(gif.begin(), gif.end()))});
  EXPECT_EQ(r.out, "gif 4x4\n");
  Decoded d;
  decode(gif, &d);
  EXPECT_EQ(read_file(out).value_or(""), d.rgba());
  EXPECT_EQ(
      velt_dump({"--image-decode", dir.write("s.svg", "<svg width=3 height=2></svg>")}).out.substr(0, 4),
      "svg ");
  r = velt_dump({"--image-decode", dir.write("t.txt", "ab\x01<svg>")});
  EXPECT_EQ(r.out, "failed\n");
  EXPECT_TRUE(r.exited(1));
}

}  // namespace
