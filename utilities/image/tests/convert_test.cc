// ombel-image --convert: the operations' parsing and sizes, and the program
// with no display against ImageMagick.
#include <gtest/gtest.h>

#include <cmath>

#include "convert.h"
#include "exif_fixture.h"
#include "files.h"
#include "harness.h"

using namespace harness;

namespace {

struct UnrefPixbuf {
  void operator()(GdkPixbuf *p) const {
    if (p) g_object_unref(p);
  }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, UnrefPixbuf>;

// The pixelate size is held between 2 and 1000, and a missing one becomes 2, while the resize
// value is kept as written, even 0. "grayish" guards against matching a name by its beginning.
TEST(ImageConvertOp, Parsing) {
  struct Case {
    const char *op;
    ConvertOp::Kind kind;
    int size;
    double value;
    bool percent;
  } cases[] = {
      {"gray", ConvertOp::gray, 0, 0, false},
      {"invert", ConvertOp::invert, 0, 0, false},
      {"pixelate:10", ConvertOp::pixelate, 10, 0, false},
      {"pixelate:1", ConvertOp::pixelate, 2, 0, false},
      {"pixelate", ConvertOp::pixelate, 2, 0, false},
      {"pixelate:5000", ConvertOp::pixelate, 1000, 0, false},
      {"resize:50%", ConvertOp::resize, 0, 50, true},
      {"resize:640", ConvertOp::resize, 0, 640, false},
      {"resize:50.5%", ConvertOp::resize, 0, 50.5, true},
      {"resize", ConvertOp::resize, 0, 0, false},
      {"blur", ConvertOp::unknown, 0, 0, false},
      {"grayish", ConvertOp::unknown, 0, 0, false},
  };
  for (const Case &c : cases) {
    ConvertOp op = parse_convert_op(c.op);
    EXPECT_EQ(op.kind, c.kind) << c.op;
    EXPECT_EQ(op.size, c.size) << c.op;
    EXPECT_DOUBLE_EQ(op.value, c.value) << c.op;
    EXPECT_EQ(op.percent, c.percent) << c.op;
  }
}

// The height follows the width's ratio and is rounded: 50.5% of 200x120 gives 101 and 60.6, so 61,
// and width 16384 gives 9830.4, so 9830. A height of 20000 is refused although the width is fine.
// 1000x10 at width 10 would be 0.1 high and is raised to 1.
TEST(ImageConvertOp, ResizeSizes) {
  struct Case {
    const char *op;
    int w, h;
    bool ok;
    int nw, nh;
  } cases[] = {
      {"resize:50%", 200, 120, true, 100, 60},       {"resize:50.5%", 200, 120, true, 101, 61},
      {"resize:0", 200, 120, false, 0, 0},           {"resize:20000", 200, 120, false, 0, 0},
      {"resize:16384", 200, 120, true, 16384, 9830}, {"resize:100", 100, 20000, false, 0, 0},
      {"resize:10", 1000, 10, true, 10, 1},
  };
  for (const Case &c : cases) {
    int nw = 0, nh = 0;
    EXPECT_EQ(resize_size(parse_convert_op(c.op), c.w, c.h, &nw, &nh), c.ok) << c.op;
    // For a refused size only the return value is checked, so the contents of nw and nh are left
    // open.
    if (c.ok) {
      EXPECT_EQ(std::make_pair(nw, nh), std::make_pair(c.nw, c.nh)) << c.op;
    }
  }
}

// Each test gets its own temporary folder, and the helpers run programs inside it, so bare file
// names work as arguments.
class Converter : public ::testing::Test {
 protected:
  RunResult convert(const std::vector<std::string> &args, Env env = Env::inherit()) {
    std::vector<std::string> argv{bin_path("ombel-image"), "--convert"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    // Without both variables GTK cannot reach a display, so a conversion that tried to open one
    // would fail here.
    o.env = env.unset("DISPLAY").unset("WAYLAND_DISPLAY");
    o.cwd = dir_.path();
    return run_program(argv, o);
  }
  // ASSERT_TRUE needs a void function and leaves only this helper, so a failed command marks the
  // test as failed but does not stop it.
  void magick(std::vector<std::string> args) {
    args.insert(args.begin(), "convert");
    RunOptions o;
    o.cwd = dir_.path();
    RunResult r = run_program(args, o);
    ASSERT_TRUE(r.exited(0)) << r.err;
  }
  // Joins both streams because compare prints its metric on standard error while identify uses
  // standard output. The exit status is not looked at.
  std::string run(const std::vector<std::string> &argv) {
    RunOptions o;
    o.cwd = dir_.path();
    RunResult r = run_program(argv, o);
    return r.out + r.err;
  }
  // GdkPixbuf loads inside the test process, whose working directory is not the temporary folder,
  // so it needs full paths.
  std::string p(const std::string &name) const { return dir_.path() + "/" + name; }
  TempDir dir_{"ombel-image-convert"};
};

TEST_F(Converter, OperationsAgainstImageMagick) {
  // The alpha channel rises from 0 at the left edge to almost full at the right, so the operations
  // meet transparent, partly transparent and nearly opaque pixels.
  magick({"-size", "200x120", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel",
          "-depth", "8", "in.png"});
  ASSERT_TRUE(convert({"invert", "in.png", "out.png"}).exited(0));
  // The reference negates colour only, so invert has to leave alpha alone. The AE metric counts
  // differing pixels, and "0" demands an exact match.
  magick({"in.png", "-channel", "RGB", "-negate", "-depth", "8", "ref.png"});
  EXPECT_EQ(run({"compare", "-metric", "AE", "out.png", "ref.png", "null:"}), "0");

  ASSERT_TRUE(convert({"gray", "in.png", "gray.png"}).exited(0));
  PixbufPtr src(gdk_pixbuf_new_from_file(p("in.png").c_str(), nullptr)),
      gray(gdk_pixbuf_new_from_file(p("gray.png").c_str(), nullptr));
  ASSERT_TRUE(src && gray);
  // Channel count and row stride are read per image, because rows may be padded and the two files
  // need not have the same layout.
  int n = gdk_pixbuf_get_n_channels(src.get()), stride = gdk_pixbuf_get_rowstride(src.get());
  int gn = gdk_pixbuf_get_n_channels(gray.get()), gstride = gdk_pixbuf_get_rowstride(gray.get());
  for (int y = 0; y < 120; y += 7)
    for (int x = 0; x < 200; x += 9) {
      const guint8 *a = gdk_pixbuf_read_pixels(src.get()) + y * stride + x * n;
      const guint8 *g = gdk_pixbuf_read_pixels(gray.get()) + y * gstride + x * gn;
      // The tolerance of one level leaves room for rounding. Green must equal red exactly, or the
      // pixel would not be gray.
      EXPECT_NEAR(g[0], 0.30 * a[0] + 0.59 * a[1] + 0.11 * a[2], 1.0) << x << "," << y;
      EXPECT_EQ(g[0], g[1]);
    }

  ASSERT_TRUE(convert({"resize:50%", "in.png", "half.png"}).exited(0));
  EXPECT_EQ(run({"identify", "-format", "%wx%h", "half.png"}), "100x60");
  // German uses a decimal comma, so a parser that followed the locale would stop at the dot, read
  // 50 and produce 100x60 instead of 101x61.
  RunResult de = convert({"resize:50.5%", "in.png", "de.png"}, Env::inherit().set("LC_ALL", "de_DE.UTF-8"));
  ASSERT_TRUE(de.exited(0)) << de.err;
  EXPECT_EQ(run({"identify", "-format", "%wx%h", "de.png"}), "101x61");
  ASSERT_TRUE(convert({"gray", "in.png", "out.jpg"}).exited(0));
  EXPECT_EQ(run({"identify", "-format", "%Q", "out.jpg"}), "90");
}

TEST_F(Converter, EmbeddedOrientationIsApplied) {
  magick({"-size", "60x20", "xc:orange", "plain.jpg"});
  // Orientation 6 asks for a quarter turn when shown, so the stored 60x20 must come out as 20x60.
  // Without the turn the size would stay 60x20.
  ASSERT_TRUE(save_file_atomic(p("o6.jpg"), with_orientation(read_file(p("plain.jpg")).value_or(""), 6)));
  ASSERT_TRUE(convert({"invert", "o6.jpg", "o6.png"}).exited(0));
  EXPECT_EQ(run({"identify", "-format", "%wx%h", "o6.png"}), "20x60");
}

TEST_F(Converter, PixelateBlocks) {
  // Turning the gradient makes the brightness change from column to column, so neighbouring blocks
  // differ across a row.
  magick({"-size", "100x100", "gradient:white-black", "-rotate", "90", "-depth", "8", "grad.png"});
  ASSERT_TRUE(convert({"pixelate:10", "grad.png", "px.png"}).exited(0));
  PixbufPtr px(gdk_pixbuf_new_from_file(p("px.png").c_str(), nullptr));
  ASSERT_TRUE(px);
  int n = gdk_pixbuf_get_n_channels(px.get()), stride = gdk_pixbuf_get_rowstride(px.get());
  const guint8 *d = gdk_pixbuf_read_pixels(px.get());
  // Integer division finds the block's top left pixel: (37, 52) is compared with (30, 50). Only
  // the first channel is compared.
  for (int y = 0; y < 100; y++)
    for (int x = 0; x < 100; x++)
      ASSERT_EQ(d[y * stride + x * n], d[(y / 10 * 10) * stride + (x / 10 * 10) * n]) << x << "," << y;
  // Guards against a flat image, which would pass the block check too.
  EXPECT_NE(d[0], d[95 * n]);
  ASSERT_TRUE(convert({"pixelate:1", "grad.png", "p1.png"}).exited(0));
  ASSERT_TRUE(convert({"pixelate:2", "grad.png", "p2.png"}).exited(0));
  // Size 1 is raised to 2, so both files must be identical byte for byte; cmp prints nothing then.
  EXPECT_EQ(run({"cmp", "p1.png", "p2.png"}), "");
}

// Status 2 stands for a wrong command and 1 for a file that cannot be read or written.
TEST_F(Converter, Refusals) {
  magick({"-size", "20x10", "xc:red", "in.png"});
  for (const char *op : {"resize:0", "resize:20000"}) {
    RunResult r = convert({op, "in.png", "o.png"});
    EXPECT_TRUE(r.exited(2)) << op;
    EXPECT_EQ(r.err, "ombel-image: resize: a width from 1 to 16384 pixels, or a percentage\n");
  }
  const std::string usage =
      "Usage: ombel-image --convert OP IN OUT\nOP: gray, invert, pixelate:SIZE, resize:WIDTH, "
      "resize:PERCENT%\n";
  RunResult blur = convert({"blur", "in.png", "o.png"});
  EXPECT_TRUE(blur.exited(2));
  EXPECT_EQ(blur.err, usage);
  // With a missing input even an unknown operation or a bad width ends with 1, so the input is
  // tried before the operation is judged.
  for (const char *op : {"blur", "gray", "resize:0"})
    EXPECT_TRUE(convert({op, "missing.png", "o.png"}).exited(1)) << op;
  RunResult xyz = convert({"gray", "in.png", p("out.xyz")});
  EXPECT_TRUE(xyz.exited(1));
  EXPECT_EQ(xyz.err, "ombel-image: " + p("out.xyz") + ": this file type cannot be written\n");
  // One file name short gives argc 4, which run_converter rejects before it looks at the
  // operation.
  RunResult three = convert({"gray", "in.png"});
  EXPECT_TRUE(three.exited(2));
  EXPECT_EQ(three.err, usage);
  EXPECT_FALSE(convert({"gray", "in.png", "/nonexistent/o.png"}).exited(0));
}

}  // namespace
