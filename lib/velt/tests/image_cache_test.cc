// The per-document image cache: fetching, sniffing, retries and fresh marks.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "css/props.h"
#include "ext/ext.h"
#include "image/image.h"
#include "image_fixtures.h"
#include "layout/layout.h"
#include "velt_dump_run.h"

namespace {

using imgfix::Bytes;

// URL to an answer: 0 with bytes, 1 pending, 2 failed (also for unknown URLs).
struct FakeFetch {
  struct Answer {
    int code;
    Bytes bytes;
  };
  std::map<std::string, Answer> answers;
  std::map<std::string, int> calls;

  static int fetch(void *user, const char *url, uint8_t **data, size_t *len) {
    auto *f = static_cast<FakeFetch *>(user);
    f->calls[url]++;
    auto it = f->answers.find(url);
    if (it == f->answers.end() || it->second.code != 0) return it == f->answers.end() ? 2 : it->second.code;
    *len = it->second.bytes.size();
    *data = static_cast<uint8_t *>(malloc(*len + 1));
    memcpy(*data, it->second.bytes.data(), *len);
    return 0;
  }
  void set(const std::string &url, const Bytes &b) { answers[url] = {0, b}; }
  void set(const std::string &url, const std::string &text) { set(url, Bytes(text.begin(), text.end())); }
};

const char base[] = "http://x.test/d/";

struct ImageCacheEntries : ::testing::Test {
  Node *doc = velt_document_new();
  FakeFetch fake;
  ImageCacheEntries() { images_setup(doc, FakeFetch::fetch, &fake, base); }
  ~ImageCacheEntries() override { velt_node_free(doc); }
  ImageCache *cache() { return doc->d1.doc->images; }
  ImageEntry *entry(int i) { return &cache()->entries[i]; }
};

Bytes gif_of(uint16_t w, uint16_t h) {
  imgfix::GifRecipe s;
  s.screen_w = s.frame_w = w;
  s.screen_h = s.frame_h = h;
  s.global_table = imgfix::four_colours();
  s.lzw = imgfix::lzw_literals(Bytes(size_t{w} * h, 1), 2);
  return imgfix::gif_encode(s);
}

TEST_F(ImageCacheEntries, EmptyMissingAndFailedUrlsAreNotFetchedAgain) {
  EXPECT_EQ(image_get(doc, ""), nullptr);
  EXPECT_EQ(image_get(doc, nullptr), nullptr);
  EXPECT_EQ(cache()->count, 0) << "no entry for an empty URL";
  EXPECT_EQ(image_get(doc, "gone.png"), nullptr);
  EXPECT_EQ(image_get(doc, "http://x.test/d/gone.png"), nullptr);
  EXPECT_EQ(fake.calls["http://x.test/d/gone.png"], 1);
  EXPECT_EQ(entry(0)->state, uint32_t{IMAGE_FAILED});
  EXPECT_EQ(images_retry(doc), 0);
  EXPECT_EQ(fake.calls["http://x.test/d/gone.png"], 1) << "failed entries are never retried";

  Node *bare = velt_document_new();
  EXPECT_EQ(image_get(bare, "a.png"), nullptr) << "no cache";
  EXPECT_EQ(images_retry(bare), 0);
  velt_node_free(bare);

  images_setup(doc, nullptr, nullptr, base);
  EXPECT_EQ(image_get(doc, "other.png"), nullptr) << "without a fetch function the entry fails";
  EXPECT_EQ(entry(1)->state, uint32_t{IMAGE_FAILED});
}

TEST_F(ImageCacheEntries, RasterEntriesKeepWhatTheyNeed) {
  fake.set("http://x.test/d/big.png", imgfix::png_solid(600, 600, 1, 2, 3));
  fake.set("http://x.test/d/small.gif", gif_of(64, 64));
  fake.set("http://x.test/d/large.gif", gif_of(300, 300));
  fake.set("http://x.test/d/cut.png", Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0});
  ImageEntry *png = image_get(doc, "big.png");
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->width, 600);
  EXPECT_EQ(png->pixels, nullptr) << "PNG is decoded when drawn";
  EXPECT_NE(png->encoded, nullptr);
  EXPECT_EQ(png->cache, cache());
  ImageEntry *gif = image_get(doc, "small.gif");
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(gif->width, 64);
  EXPECT_EQ(gif->pixels, nullptr) << "GIF too is decoded when drawn";
  EXPECT_NE(gif->encoded, nullptr);
  ImageEntry *large = image_get(doc, "large.gif");
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->pixels, nullptr) << "above 256 KiB only the bytes stay";
  EXPECT_NE(large->encoded, nullptr);
  EXPECT_EQ(large->width, 300);
  EXPECT_EQ(image_get(doc, "cut.png"), nullptr);
  EXPECT_EQ(cache()->decoded_bytes, 0u);
}

// A small GIF that declares 16384 x 16384 pixels (1 GiB decoded) is refused
// from its size alone: nothing is decoded and its bytes are not kept.
TEST_F(ImageCacheEntries, ImagesOverThePixelBudgetAreBroken) {
  imgfix::GifRecipe g;
  g.screen_w = g.frame_w = 16384;
  g.screen_h = g.frame_h = 16384;
  g.global_table = imgfix::four_colours();
  g.lzw = imgfix::lzw_literals(Bytes(4, 1), 2);
  Bytes bomb = imgfix::gif_encode(g);
  EXPECT_LT(bomb.size(), 100u);
  fake.set("http://x.test/d/bomb.gif", bomb);
  fake.set("http://x.test/d/wide.png", imgfix::png_solid(16384, 1, 1, 2, 3));
  EXPECT_EQ(image_get(doc, "bomb.gif"), nullptr);
  ASSERT_EQ(cache()->count, 1);
  EXPECT_EQ(cache()->entries[0].state, static_cast<uint32_t>(IMAGE_FAILED));
  EXPECT_EQ(cache()->entries[0].encoded, nullptr);
  EXPECT_EQ(cache()->pixel_bytes, 0u);
  EXPECT_NE(image_get(doc, "wide.png"), nullptr) << "the side limit alone does not refuse";
}

TEST_F(ImageCacheEntries, MarkupSniffing) {
  fake.set("http://x.test/d/a.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'/>");
  fake.set("http://x.test/d/b.svg", "\xEF\xBB\xBF  <svg></svg>");
  fake.set("http://x.test/d/c", "ab\x01<svg></svg>");
  fake.set("http://x.test/d/d.html", "<p>no picture</p>");
  ImageEntry *a = image_get(doc, "a.svg");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->svg_doc, nullptr);
  EXPECT_EQ(a->svg_elem->ns, VELT_NS_SVG);
  EXPECT_STREQ(a->svg_elem->name, "svg");
  EXPECT_EQ(a->pixels, nullptr);
  ImageEntry *b = image_get(doc, "b.svg");
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b->svg_doc, nullptr);
  EXPECT_EQ(image_get(doc, "c"), nullptr) << "a control byte before the first <";
  EXPECT_EQ(image_get(doc, "d.html"), nullptr) << "markup without svg";
}

Box box_of(Node *node, ComputedStyle *style, uint8_t kind) {
  Box b;
  memset(&b, 0, sizeof b);
  b.kind = kind;
  b.node = node;
  b.style = style;
  return b;
}

TEST_F(ImageCacheEntries, PendingImagesTurnFreshOnRetry) {
  fake.answers["http://x.test/d/late.gif"] = {1, {}};
  Node *img = velt_element_new(doc, VELT_NS_HTML, "img");
  velt_node_append(doc, img);
  velt_element_set_attr(img, "src", "late.gif");
  Node *div = velt_element_new(doc, VELT_NS_HTML, "div");
  velt_node_append(img, div);
  auto *style = static_cast<ComputedStyle *>(calloc(1, sizeof(ComputedStyle)));
  Box img_box = box_of(img, style, BOX_REPLACED), div_box = box_of(div, style, BOX_BLOCK);
  auto *bg = static_cast<ComputedStyle *>(calloc(1, sizeof(ComputedStyle)));
  bg->slots[PROP_BACKGROUND_IMAGE].value.text = "linear-gradient(red, blue), url(\"late.gif\")";
  Box bg_box = box_of(div, bg, BOX_BLOCK);

  EXPECT_EQ(image_for(img), nullptr);
  EXPECT_EQ(entry(0)->state, uint32_t{IMAGE_PENDING});
  EXPECT_EQ(image_for(img), nullptr);
  EXPECT_EQ(fake.calls["http://x.test/d/late.gif"], 1) << "only a retry fetches a pending image";
  EXPECT_EQ(images_retry(doc), 0);
  EXPECT_EQ(box_image_fresh(&img_box), 0);

  fake.set("http://x.test/d/late.gif", gif_of(2, 2));
  EXPECT_EQ(images_retry(doc), 1);
  EXPECT_EQ(images_retry(doc), 1) << "fresh images stay counted until shown";
  EXPECT_EQ(box_image_fresh(&img_box), 1);
  EXPECT_EQ(box_image_fresh(&div_box), 0);
  EXPECT_EQ(box_image_fresh(&bg_box), 1);
  ASSERT_NE(image_for(img), nullptr);
  images_shown(doc);
  EXPECT_EQ(box_image_fresh(&img_box), 0);
  EXPECT_EQ(box_image_fresh(&bg_box), 0);
  EXPECT_EQ(images_retry(doc), 0);
  free(style);
  free(bg);
}

TEST_F(ImageCacheEntries, ObjectDataAndBaseUrl) {
  fake.set("http://x.test/d/o.gif", gif_of(3, 2));
  fake.set("http://x.test/e/o.gif", gif_of(5, 2));
  Node *object = velt_element_new(doc, VELT_NS_HTML, "object");
  velt_element_set_attr(object, "data", "o.gif");
  Node *embed = velt_element_new(doc, VELT_NS_HTML, "embed");
  velt_element_set_attr(embed, "data", "o.gif");
  ImageEntry *o = image_for(object);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->width, 3);
  EXPECT_EQ(image_for(embed), nullptr) << "data counts for object only";
  images_setup(doc, FakeFetch::fetch, &fake, "http://x.test/e/");
  EXPECT_EQ(image_for(object)->width, 5) << "resolved against the new base";
  EXPECT_EQ(cache()->count, 2);
  velt_node_free(object);
  velt_node_free(embed);
}

TEST(ImageCacheExt, OtherFormatsGoToTheDecoderPlugIns) {
  // The registry is process-wide: the plug-in is loaded in a child.
  std::string dir = harness::build_dir() + "/test-plugins/decoders";
  EXPECT_EXIT(
      {
        bool good = velt_ext_load_dir(dir.c_str()) == 1;
        Node *doc = velt_document_new();
        FakeFetch fake;
        fake.set("http://x.test/d/a.fake", "FAKE23");
        fake.set("http://x.test/d/zero.fake", "FAKE03");
        fake.set("http://x.test/d/junk", "\x01\x02junk");
        images_setup(doc, FakeFetch::fetch, &fake, base);
        ImageEntry *e = image_get(doc, "a.fake");
        good =
            good && e && e->width == 2 && e->height == 3 && e->pixels && e->pixels[0] == 200 && !e->encoded;
        good = good && !image_get(doc, "zero.fake") && !image_get(doc, "junk");
        ImageEntry empty = {};
        good = good && decode_image(reinterpret_cast<const uint8_t *>(""), 0, &empty) == 0;
        velt_node_free(doc);
        exit(good ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  return out;
}

TEST(ImageCacheTool, EntriesAfterOnePaint) {
  harness::TempDir dir;
  Bytes big = imgfix::png_solid(600, 600, 9, 9, 9), small = imgfix::png_solid(64, 64, 1, 1, 1);
  dir.write("big.png", std::string(big.begin(), big.end()));
  dir.write("small.png", std::string(small.begin(), small.end()));
  Bytes gif = gif_of(64, 64);
  dir.write("small.gif", std::string(gif.begin(), gif.end()));
  dir.write("pic.svg", "<svg width=10 height=4></svg>");
  dir.write("ctl.txt", "ab\x01<svg></svg>");
  std::string page = dir.write(
      "p.html",
      "<style>body{margin:0} img{display:block}</style><img src=big.png><img src=small.gif>"
      "<img src=small.png style='margin-top:3000px'><img src=missing.png><img src=''><img src=pic.svg>"
      "<img src=ctl.txt>");
  harness::RunResult r = velt_dump({"--image-cache", "--viewport", "800x800", page});
  ASSERT_TRUE(r.exited(0)) << r.err;
  std::string base = "file://" + dir.path() + "/";
  EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                 base + "big.png ready 600 600 pixels+encoded",
                                 base + "small.gif ready 64 64 pixels",
                                 base + "small.png ready 64 64 encoded",
                                 base + "missing.png failed 0 0 none",
                                 base + "pic.svg ready 10 4 svg",
                                 base + "ctl.txt failed 0 0 none",
                                 "decoded_bytes 1440000",
                             }));

  std::string many = "<style>body{margin:0} img{display:block;width:10px;height:10px}</style>";
  for (int i = 0; i < 24; i++) {
    dir.write("b" + std::to_string(i) + ".png", std::string(big.begin(), big.end()));
    many += "<img src=b" + std::to_string(i) + ".png>";
  }
  r = velt_dump({"--image-cache", dir.write("many.html", many)});
  std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 25u) << r.out;
  EXPECT_EQ(lines[0], base + "b0.png ready 600 600 encoded") << "the first drawn was evicted";
  for (int i = 1; i < 24; i++)
    EXPECT_EQ(lines[i], base + "b" + std::to_string(i) + ".png ready 600 600 pixels+encoded");
  EXPECT_EQ(lines[24], "decoded_bytes 33120000");
}

}  // namespace
