// Replaced content: pictures placed by object-fit, input type=image, object
// data and frames from the host, painted from laid-out pages.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "image/image.h"
#include "image_fixtures.h"
#include "layout/layout.h"
#include "paint_fixture.h"

namespace {

using imgfix::Bytes;

// One map shared by fetch_file and the tests, built on first use. Entries last from test to test,
// so a test that needs a certain file stores it under its full URL before making the Page.
std::map<std::string, Bytes> &files() {
  static std::map<std::string, Bytes> f;
  return f;
}

// Returns 0 with a malloc'd copy for the caller, or 2 for a URL that isn't in the map, which is
// how missing.png fails.
int fetch_file(void *, const char *url, uint8_t **data, size_t *len) {
  auto it = files().find(url);
  if (it == files().end()) return 2;
  *len = it->second.size();
  *data = static_cast<uint8_t *>(malloc(*len + 1));
  // The buffer is one byte longer than the file, so malloc is never asked for 0 bytes; that last
  // byte is left unset and isn't counted in len.
  memcpy(*data, it->second.data(), *len);
  return 0;
}

// A page styled with a fetch over files() and laid out at 200 x 200.
struct Page {
  Node *doc;
  explicit Page(const std::string &body) {
    // Without the body margin and with block display, the first element's box starts at 0, 0,
    // which the expected pixel positions rely on.
    std::string markup = "<style>body{margin:0} img,input,object{display:block}</style>" + body;
    doc = velt_html_parse(markup.data(), markup.size(), nullptr);
    StyleOptions o = {};
    o.viewport_width = o.viewport_height = 200;
    o.document_url = "http://p.test/";
    o.fetch = fetch_file;
    velt_fonts_stub(1);
    velt_style_document(doc, &o);
    velt_layout_document(doc, 200, 200);
  }
  ~Page() { velt_node_free(doc); }
  // Null when no element has the id or when the element has no box. Only the result array is
  // freed; the node in it belongs to the document.
  Box *box(const char *id) {
    Node *e = nullptr;
    int32_t n = 0;
    std::string sel = std::string("#") + id;
    Node **found = velt_query(doc, sel.c_str(), 1, &n);
    if (n) e = found[0];
    free(found);
    return e ? e->box : nullptr;
  }
  // The element's content painted alone into a white canvas.
  void paint(const char *id, Canvas *c) {
    Box *b = box(id);
    // A failed ASSERT returns from paint only: the test is marked failed, but the caller carries
    // on with an unpainted canvas.
    ASSERT_NE(b, nullptr) << id;
    paint_replaced(&c->t, b);
  }
};

struct Replaced : ::testing::Test {
  // Runs before each test. The pictures for placement are solid black, so on a white canvas the
  // ink box is exactly the painted area.
  Replaced() {
    files()["http://p.test/wide.png"] = imgfix::png_solid(200, 100, 0, 0, 0);
    files()["http://p.test/sq.png"] = imgfix::png_solid(50, 50, 0, 0, 0);
    files()["http://p.test/half.png"] = imgfix::png_solid(4, 4, 0, 0, 200, 128);
  }
};

// In the 100 x 100 box, contain scales the 200 x 100 picture by 0.5 to 100 x 50 and centres it at
// y 25. Cover needs max(100 / 200, 100 / 100) = 1, so the picture keeps its size and loses 50
// pixels on either side. Scale-down never enlarges, so the 50 x 50 picture stays as it is, centred
// at 25.
TEST_F(Replaced, ObjectFitPlacesThePicture) {
  struct Case {
    const char *fit, *src;
    std::vector<int> ink;  // x0, y0, x1, y1 of the black pixels
  } cases[] = {
      {"contain", "wide.png", {0, 25, 100, 75}},
      {"cover", "wide.png", {0, 0, 100, 100}},
      {"fill", "wide.png", {0, 0, 100, 100}},
      {"scale-down", "sq.png", {25, 25, 75, 75}},
      {"scale-down", "wide.png", {0, 25, 100, 75}},
      {"none", "wide.png", {0, 0, 100, 100}},  // 200 x 100 at -50, 0, clipped
  };
  for (const Case &k : cases) {
    Page p(std::string("<img id=i style='width:100px;height:100px;object-fit:") + k.fit + "' src=" + k.src +
           ">");
    Canvas c(200, 200);
    p.paint("i", &c);
    EXPECT_EQ(c.ink_box(), k.ink) << k.fit << " " << k.src;
    float x, y, w, h;
    // Cover, fill and none leave the same ink after clipping, so the unclipped rectangle is
    // checked for cover to tell it from a stretched fill.
    fit_rect(p.box("i"), &x, &y, &w, &h, 200, 100);
    if (strcmp(k.fit, "cover") == 0) {
      EXPECT_EQ((std::vector<float>{x, y, w, h}), (std::vector<float>{-50, 0, 200, 100}));
    }
  }
}

TEST_F(Replaced, NaturalSizeTranslucentPixelsOverWhite) {
  Page p("<img id=i src=half.png>");
  Canvas c(10, 10);
  p.paint("i", &c);
  // Red and green are 255 * 127 / 255 = 127; blue adds 200 * 128 / 255 = 100, making 227.
  EXPECT_EQ(c.rgba(0, 0), (std::vector<int>{127, 127, 227, 255}));
  EXPECT_EQ(c.rgba(3, 3), (std::vector<int>{127, 127, 227, 255}));
  EXPECT_EQ(c.ink_box(), (std::vector<int>{0, 0, 4, 4}));
}

TEST_F(Replaced, NaturalSizeJpegAndGifGiveTheirPixels) {
  files()["http://p.test/p.jpg"] = imgfix::jpeg_encode(23, 17, 3, imgfix::pattern(23, 17, 3));
  imgfix::GifRecipe g;
  g.screen_w = g.frame_w = 6;
  g.screen_h = g.frame_h = 3;
  g.global_table = imgfix::four_colours();
  // 18 indices for the 6 x 3 frame; min code 2 matches the four-colour table.
  g.lzw = imgfix::lzw_literals({0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1}, 2);
  files()["http://p.test/p.gif"] = imgfix::gif_encode(g);
  for (const char *name : {"p.jpg", "p.gif"}) {
    Page p(std::string("<img id=i src=") + name + ">");
    Canvas c(40, 40);
    p.paint("i", &c);
    const Bytes &encoded = files()[std::string("http://p.test/") + name];
    ImageEntry e = {};
    // JPEG is lossy, so the reference is the decoder's own output for the same bytes, not the
    // pattern that was encoded. At natural size each canvas pixel must equal one decoded pixel.
    ASSERT_EQ(decode_image(encoded.data(), encoded.size(), &e), 1);
    for (int y = 0; y < e.height; y++)
      for (int x = 0; x < e.width; x++) {
        const uint8_t *q = e.pixels + (size_t(y) * e.width + x) * 4;
        ASSERT_EQ(c.rgba(x, y), (std::vector<int>{q[0], q[1], q[2], 255})) << name << " " << x << "," << y;
      }
    // At most, not equal, because white pixels at the right edge leave no ink.
    EXPECT_LE(c.ink_box()[2], e.width) << "nothing beyond the picture";
    free(e.pixels);
  }
}

TEST_F(Replaced, ImageInputsAndObjectsShowTheirImage) {
  Page p(
      "<input id=a type=IMAGE src=sq.png><input id=b type=text src=sq.png>"
      "<object id=c data=sq.png></object><img id=d src=missing.png>");
  Canvas a(200, 200), b(200, 200), c(200, 200), d(200, 200);
  p.paint("a", &a);
  p.paint("b", &b);
  p.paint("c", &c);
  p.paint("d", &d);
  Box *ba = p.box("a"), *bc = p.box("c");
  // A black pixel counts 255 towards the ink, so this is the full 50 x 50 picture.
  EXPECT_EQ(a.ink(), 50L * 50 * 255);
  // The elements are stacked as blocks, so the ink must start at the box's own y.
  EXPECT_EQ(a.ink_box()[1], static_cast<int>(ba->y));
  EXPECT_EQ(b.ink(), 0) << "a text field goes to the control painter";
  EXPECT_EQ(c.ink(), 50L * 50 * 255);
  EXPECT_EQ(c.ink_box()[1], static_cast<int>(bc->y));
  EXPECT_EQ(d.ink(), 0);
}

struct FrameHost {
  int calls = 0;
  int32_t w = 30, h = 20;
  std::vector<uint8_t> px;
  // The pixels returned belong to px and last until the next call clears it. The first and third
  // bytes swap with bgra, so the painted bytes show which order was asked for.
  static const uint8_t *frame(void *user, Node *, const float rect[4], int32_t bgra, int32_t *w, int32_t *h) {
    auto *f = static_cast<FrameHost *>(user);
    f->calls++;
    *w = f->w, *h = f->h;
    f->px.clear();
    for (int i = 0; i < f->w * f->h; i++)
      f->px.insert(f->px.end(), {uint8_t(bgra ? 30 : 10), 20, uint8_t(bgra ? 10 : 30), 255});
    (void)rect;
    return f->px.data();
  }
};

TEST_F(Replaced, FramesComeFromTheHostInsideTheClip) {
  Page p("<iframe id=f style='display:block;border:0;width:30px;height:20px;margin-left:7px'></iframe>");
  FrameHost host;
  velt_document_frames(p.doc, FrameHost::frame, &host);
  // The later call count of 1 shows that the callback set on the document is still in place.
  velt_document_frames(velt_document_element(p.doc), nullptr, nullptr);  // not a document: ignored
  Canvas c(100, 100);
  c.t.bgra = 1;
  p.paint("f", &c);
  EXPECT_EQ(host.calls, 1);
  EXPECT_EQ(c.rgba(7, 0), (std::vector<int>{30, 20, 10, 255}));
  EXPECT_EQ(c.ink_box(), (std::vector<int>{7, 0, 37, 20}));

  Canvas away(100, 100);
  // The frame spans y 0 to 20 while this canvas starts at 500, so the host isn't asked and the
  // count stays 1.
  away.t.origin_y = 500;  // the frame lies wholly outside this target's clip
  p.paint("f", &away);
  EXPECT_EQ(host.calls, 1);
  // An empty size is known only from the host's answer, so this paint does raise the count.
  host.w = 0;
  Canvas none(100, 100);
  p.paint("f", &none);
  EXPECT_EQ(host.calls, 2);
  EXPECT_EQ(none.ink(), 0) << "a frame of width 0 paints nothing";
}

}  // namespace
