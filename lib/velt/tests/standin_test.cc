// What the document tree relies on of layout, images and media before those
// modules do more.
#include <gtest/gtest.h>

#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "document/node.h"
#include "image/image.h"
#include "layout/layout.h"
#include "media/media.h"

namespace {

int fetch_nothing(void *, const char *, uint8_t **, size_t *) { return 2; }

TEST(StandIns, LayoutNeedsAStyleDatabase) {
  Node *doc = velt_document_new();
  Node *p = velt_element_new(doc, VELT_NS_HTML, "p");
  EXPECT_EQ(velt_layout_document(doc, 800, 600), -1);
  EXPECT_EQ(velt_layout_document(p, 800, 600), -1);
  EXPECT_EQ(velt_layout_document(nullptr, 800, 600), -1);
  uint8_t *font = static_cast<uint8_t *>(xmalloc(16));
  EXPECT_EQ(font_add_memory(doc, "Sans", font, 16, 0, 0), nullptr);  // data freed
  EXPECT_EQ(media_forget(p), 0);
  velt_node_free(doc);
}

TEST(StandIns, ImageCacheKeepsItsOwnBaseUrl) {
  Node *doc = velt_document_new();
  char url[] = "https://example.org/a/";
  images_setup(doc, fetch_nothing, doc, url);
  url[0] = 'X';
  ImageCache *cache = doc->d1.doc->images;
  ASSERT_NE(cache, nullptr);
  EXPECT_STREQ(cache->base_url, "https://example.org/a/");
  images_setup(doc, nullptr, nullptr, "https://example.org/b/");
  EXPECT_EQ(doc->d1.doc->images, cache) << "one cache per document";
  EXPECT_STREQ(cache->base_url, "https://example.org/b/");
  EXPECT_EQ(cache->fetch, nullptr);
  images_setup(doc, fetch_nothing, nullptr, nullptr);
  EXPECT_EQ(cache->base_url, nullptr);
  images_setup(doc, fetch_nothing, nullptr, "u");
  velt_node_free(doc);  // frees the cache
}

// A document with a shadow tree, a slot, nodes never inserted, a user
// pointer and a focus, then released.
void build_and_release() {
  Node *doc = velt_document_new();
  Node *host = velt_element_new(doc, VELT_NS_HTML, "div");
  velt_node_append(doc, host);
  Node *shadow = velt_attach_shadow(host, 1);
  velt_shadow_css(shadow, "b{}");
  velt_element_set_states(host, "a");
  velt_node_append(shadow, velt_element_new(doc, VELT_NS_HTML, "slot"));
  velt_element_new(doc, VELT_NS_HTML, "template");  // never inserted
  velt_comment_new(doc, "c", 1);
  velt_node_set_user(host, doc);  // user pointers do not keep a document alive
  doc->d1.doc->focused = host;
  velt_node_free(doc);
}

TEST(StandIns, DocumentReleaseFreesLooseNodesToo) {
#if defined(__SANITIZE_ADDRESS__)
  build_and_release();
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the leak check found blocks the document left";
#else
  build_and_release();  // whatever the engine makes once per process
  size_t before = mallinfo2().uordblks;
  build_and_release();
  EXPECT_EQ(mallinfo2().uordblks, before) << "bytes the document left allocated";
#endif
}

}  // namespace
