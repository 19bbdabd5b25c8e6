// velt-render: paints into a pixel buffer and writes it as a PNG file.
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <png.h>

#include <optional>
#include <string>
#include <vector>

#include "diag.h"
#include "files.h"
#include "paint/paint.h"
#include "tools/path_ops.h"
#include "tools/style_options.h"

namespace {

const char usage_text[] =
    "Usage: velt-render [-X] [-b BASE] [-w W] [-H H] [--fonts DIR] [--fixed-metrics] [--shadow-stats]\n"
    "                   [--focus ID CARET ANCHOR] [--frame-fill RRGGBB] -o OUT.png FILE\n"
    "       velt-render --path FILE [--evenodd] [--color RRGGBBAA] [--transparent] -w W -H H -o OUT.png\n"
    "Renders the HTML page FILE for a W x H viewport (1024 x 768 by default),\n"
    "loading only file: URLs resolved against BASE (the file's own URL by\n"
    "default), and writes the W x H pixels to OUT.png.\n"
    "  -X             accepted for replay lines; no network is used anyway\n"
    "  --fonts DIR    use the faces below DIR instead of the system's font folders\n"
    "  --fixed-metrics  measure text in fixed proportions of the font size\n"
    "  --focus ID CARET ANCHOR  focus the element with that id, with the caret\n"
    "                 and the selection's anchor at those offsets, before painting\n"
    "  --frame-fill RRGGBB  answer every iframe with its content box in that colour\n"
    "                 and print \"frames: N\", the number of answers, on standard error\n"
    "  --shadow-stats print the shadow mask cache's hits, misses and uncached\n"
    "                 masks on standard error at exit\n"
    "With --path, fills the path operations of FILE onto a white (or, with\n"
    "--transparent, a zeroed) target of W x H pixels.\n"
    "  --evenodd      the even-odd rule instead of nonzero\n"
    "  --color        the fill colour, opaque black by default\n"
    "   or: velt-render --svg-stroke WIDTH JOIN CAP LIMIT DATA [--transparent] -w W -H H -o OUT.png\n"
    "Fills the stroke outline of the SVG path data (JOIN miter, round or bevel;\n"
    "CAP butt, round or square) in opaque black.\n"
    "  -h, --help     show this help\n";

// The strings point into argv, so they live as long as the process. After parse_args succeeds,
// exactly one of path, stroked and page is set, and main picks the renderer by it.
struct Options {
  const char *path = nullptr;
  const char *out = nullptr;
  const char *page = nullptr;
  const char *base = nullptr;
  const char *fonts = nullptr;
  bool evenodd = false, transparent = false, fixed = false, shadow_stats = false;
  uint8_t color[4] = {0, 0, 0, 255};
  // 0 means not given, a value read_size never stores.
  int width = 0, height = 0;
  bool stroked = false;
  SvgStroke stroke;
  const char *focus = nullptr;
  int32_t caret = 0, anchor = 0;
  bool frames = false;
  uint8_t frame_color[3] = {0, 0, 0};
};

// The frame callback of --frame-fill: one buffer of the content box's size.
struct FrameFill {
  uint8_t rgb[3];
  int calls = 0;
  // Reused by each call, so a pointer that fill_frame returned is good only until the next call.
  std::vector<uint8_t> pixels;
};

// Answers a frame with one plain colour at the rounded size of its content box. The call is
// counted before the size check, so a refused size counts too, and width and height are set in
// both cases.
const uint8_t *fill_frame(void *user, Node *, const float rect[4], int32_t bgra, int32_t *width, int32_t *height) {
  auto *f = static_cast<FrameFill *>(user);
  f->calls++;
  *width = static_cast<int32_t>(lroundf(rect[2]));
  *height = static_cast<int32_t>(lroundf(rect[3]));
  // At 16384 by 16384 the buffer takes 1 GiB; a larger or empty box gets no pixels.
  if (*width < 1 || *height < 1 || *width > 16384 || *height > 16384) return nullptr;
  // Red and blue trade places for BGRA: colour 112233 is stored as 33 22 11 FF, and as 11 22 33 FF
  // otherwise.
  uint8_t px[4] = {f->rgb[bgra ? 2 : 0], f->rgb[1], f->rgb[bgra ? 0 : 2], 255};
  f->pixels.resize(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 4);
  for (size_t i = 0; i < f->pixels.size(); i += 4) memcpy(&f->pixels[i], px, 4);
  return f->pixels.data();
}

// N bytes as 2N hex digits, the first byte first (RRGGBB, RRGGBBAA).
bool read_hex(const char *text, uint8_t *out, int n) {
  size_t digits = static_cast<size_t>(2 * n);
  // strtoul alone would also accept spaces, a sign or a 0x prefix, so the digits are checked
  // first.
  if (strlen(text) != digits || strspn(text, "0123456789abcdefABCDEF") != digits) return false;
  // Eight digits fill 32 bits, the least an unsigned long holds, so n may be at most 4.
  unsigned long v = strtoul(text, nullptr, 16);
  // The highest byte comes first: FF8000 with n of 3 is shifted by 16, 8 and 0 and gives 255, 128,
  // 0.
  for (int i = 0; i < n; i++) out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
  return true;
}

bool read_size(const char *text, int *out) {
  char *end;
  long v = strtol(text, &end, 10);
  // Trailing text such as "100px" leaves *end set, empty text reads as 0, and a number too large
  // for long is clamped far above the limit, so all three are refused. *out is then left
  // unchanged.
  if (*end || v < 1 || v > 16384) return false;
  *out = static_cast<int>(v);
  return true;
}

// 0 parsed, 1 help, 2 usage error.
int parse_args(int argc, char **argv, Options &o) {
  for (int i = 1; i < argc; i++) {
    // next is NULL at the last argument, so an option missing its value matches no branch and ends
    // in the usage error at the bottom.
    const char *a = argv[i], *next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) return 1;
    if (strcmp(a, "--evenodd") == 0) {
      o.evenodd = true;
    } else if (strcmp(a, "-X") == 0) {
      continue;
    } else if (strcmp(a, "--fixed-metrics") == 0) {
      o.fixed = true;
    } else if (strcmp(a, "--shadow-stats") == 0) {
      o.shadow_stats = true;
    } else if (next && strcmp(a, "-b") == 0) {
      o.base = argv[++i];
    } else if (next && strcmp(a, "--fonts") == 0) {
      o.fonts = argv[++i];
    } else if (strcmp(a, "--transparent") == 0) {
      o.transparent = true;
    } else if (i + 5 < argc && strcmp(a, "--svg-stroke") == 0) {
      // Reads the five values behind the option; i then skips them so that they are not taken for
      // options or a page.
      if (!svg_stroke_args(argv + i + 1, &o.stroke)) return 2;
      o.stroked = true;
      i += 5;
    } else if (i + 3 < argc && strcmp(a, "--focus") == 0) {
      o.focus = argv[i + 1];
      // The command line gives the caret before the anchor, while velt_set_focus_range takes the
      // anchor first.
      if (!read_int32(argv[i + 2], &o.caret) || !read_int32(argv[i + 3], &o.anchor)) return 2;
      i += 3;
    } else if (next && strcmp(a, "--frame-fill") == 0) {
      if (!read_hex(argv[++i], o.frame_color, 3)) return 2;
      o.frames = true;
    } else if (next && strcmp(a, "--path") == 0) {
      o.path = argv[++i];
    } else if (next && strcmp(a, "-o") == 0) {
      o.out = argv[++i];
    } else if (next && strcmp(a, "--color") == 0) {
      if (!read_hex(argv[++i], o.color, 4)) return 2;
    } else if (next && strcmp(a, "-w") == 0) {
      if (!read_size(argv[++i], &o.width)) return 2;
    } else if (next && strcmp(a, "-H") == 0) {
      if (!read_size(argv[++i], &o.height)) return 2;
    } else if (a[0] != '-' && !o.page) {
      // Only the first plain argument becomes the page; a second one is a usage error.
      o.page = a;
    } else {
      return 2;
    }
  }
  // Exactly one of a path, a stroke and a page.
  if (!o.out || (o.path != nullptr) + o.stroked + (o.page != nullptr) != 1) return 2;
  // Paths and strokes have no default size, so both -w and -H must be given; a page falls back to
  // 1024 by 768, each side on its own.
  if (o.path || o.stroked) return o.width && o.height ? 0 : 2;
  if (!o.width) o.width = 1024;
  if (!o.height) o.height = 768;
  return 0;
}

bool write_png(const char *file, const std::vector<uint8_t> &pixels, int width, int height) {
  FILE *f = fopen(file, "wb");
  if (!f) {
    diag_errno("%s", file);
    return false;
  }
  png_image image;
  // libpng's simplified interface wants the structure zeroed and its version set before any other
  // use.
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 means tightly packed rows, which fits the width * 4 bytes per row used by
  // all renderers here.
  bool ok = png_image_write_to_stdio(&image, f, 0, pixels.data(), 0, nullptr);
  if (!ok) diag("%s: %s", file, image.message);
  // Closing writes out what is still buffered, so a full disk may show only now. It is reported
  // only when the PNG writer has not already failed.
  if (fclose(f) != 0 && ok) {
    diag_errno("%s", file);
    ok = false;
  }
  return ok;
}

// The target borrows the pixels, so the vector must outlive it and must not be resized meanwhile.
// The clip covers the whole image because its unset lower corner stays 0. Opacity has to be set,
// as the zeroed value would mean fully transparent.
PaintTarget target_over(std::vector<uint8_t> &pixels, const Options &o) {
  PaintTarget t = {};
  t.pixels = pixels.data();
  t.width = o.width;
  t.height = o.height;
  t.stride = o.width * 4;
  t.clip_x1 = o.width;
  t.clip_y1 = o.height;
  t.opacity = 1;
  return t;
}

int render_path(const Options &o) {
  PathOps ops;
  if (!path_ops_load(o.path, &ops)) return 1;
  // The same byte goes into all four channels: 255 makes opaque white, 0 transparent black.
  std::vector<uint8_t> pixels(static_cast<size_t>(o.width) * o.height * 4, o.transparent ? 0 : 255);
  PaintTarget t = target_over(pixels, o);
  fill_edges(&t, ops.edges.items, ops.edges.count, o.evenodd, o.color, nullptr);
  return write_png(o.out, pixels, o.width, o.height) ? 0 : 1;
}

int render_stroke(const Options &o) {
  PathOps ops;
  svg_parse_path(&ops.builder, o.stroke.data);
  std::vector<uint8_t> pixels(static_cast<size_t>(o.width) * o.height * 4, o.transparent ? 0 : 255);
  PaintTarget t = target_over(pixels, o);
  // Only the fields that shape the outline are filled in; colour and width are passed as
  // arguments.
  SvgState st = {};
  st.join = o.stroke.join;
  st.cap = o.stroke.cap;
  st.miter_limit = o.stroke.limit;
  // Takes the full width, unlike stroke_outline, which is given half of it.
  svg_stroke_path(&t, ops.segments.items, ops.segments.count, &st, o.color, nullptr, o.stroke.width);
  return write_png(o.out, pixels, o.width, o.height) ? 0 : 1;
}

// Follows a fixed order of parse, style, layout, focus and paint, each step using what the one
// before left in the document.
int render_page(const Options &o) {
  std::optional<std::string> page = read_file(o.page);
  if (!page) {
    diag_errno("%s", o.page);
    return 1;
  }
  StyleRun run;
  style_run_page(run, o.page);
  if (o.base) run.document_url = o.base;
  // Taken after -b has had its say, since assigning to the string can move its characters and
  // leave an older pointer dangling.
  run.options.document_url = run.document_url.c_str();
  run.options.fetch = file_fetch_quiet;
  run.options.viewport_width = o.width;
  run.options.viewport_height = o.height;
  // The stub and the extra faces must be in place before styling and layout, which depend on font
  // measurements.
  velt_fonts_stub(o.fixed ? 1 : 0);
  if (o.fonts) velt_fonts_add_dir(o.fonts);
  Node *doc = velt_html_parse(page->data(), page->size(), nullptr);
  velt_style_document(doc, &run.options);
  velt_layout_document(doc, o.width, o.height);
  if (o.focus) velt_set_focus_range(doc, element_by_id(doc, o.focus), o.anchor, o.caret);
  FrameFill fill = {{o.frame_color[0], o.frame_color[1], o.frame_color[2]}, 0, {}};
  // The document is given a pointer to fill, so fill has to stay alive through the paint.
  if (o.frames) velt_document_frames(doc, fill_frame, &fill);
  std::vector<uint8_t> pixels(static_cast<size_t>(o.width) * o.height * 4);
  velt_paint(doc, pixels.data(), o.width, o.height, o.width * 4, 0, 0);
  // pixels is separate memory, so the page can be freed before the image is written.
  velt_node_free(doc);
  bool written = write_png(o.out, pixels, o.width, o.height);
  // Printed even when the PNG could not be written.
  if (o.frames) fprintf(stderr, "frames: %d\n", fill.calls);
  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  setlocale(LC_ALL, "");
  diag_init("velt-render", nullptr);
  Options o;
  int parsed = parse_args(argc, argv, o);
  // Help returns 1 from parse_args but ends the program with 0, unless standard output refuses the
  // text.
  if (parsed == 1) return fputs(usage_text, stdout) < 0 ? 1 : 0;
  if (parsed) {
    fputs(usage_text, stderr);
    return 2;
  }
  int status = o.stroked ? render_stroke(o) : o.path ? render_path(o) : render_page(o);
  // Reads the global counters after the render is done, so they cover the whole run, a failed one
  // included. They go to standard error, apart from the image.
  if (o.shadow_stats)
    fprintf(stderr, "shadow masks: %llu hits, %llu misses, %llu uncached\n",
            static_cast<unsigned long long>(shadow_stats.hits), static_cast<unsigned long long>(shadow_stats.misses),
            static_cast<unsigned long long>(shadow_stats.uncached));
  return status;
}
