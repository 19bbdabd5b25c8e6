// Very deep trees through every walk: nothing may recurse per level.
#include <gtest/gtest.h>

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "document/node.h"
#include "style/style.h"

namespace {

const int kDepth = 200000;

// kDepth nested elements, built from the leaf up; a template holds the
// next level in its template content.
Node *nest(Node *doc, const char *name) {
  Node *inner = velt_text_new(doc, "leaf", 4);
  for (int i = 0; i < kDepth; i++) {
    Node *el = velt_element_new(doc, VELT_NS_HTML, name);
    Node *holder = velt_template_content(el) ? velt_template_content(el) : el;
    EXPECT_EQ(velt_node_append(holder, inner), 0);
    inner = el;
  }
  return inner;
}

size_t count(const char *s, const std::string &word) {
  std::string_view text(s);
  size_t n = 0;
  for (size_t at = text.find(word); at != text.npos; at = text.find(word, at + word.size())) n++;
  return n;
}

size_t listed(Node *doc) {
  size_t n = 0;
  for (Node *x = doc->d1.doc->all_nodes; x; x = x->all_next) n++;
  return n;
}

// Top down, each new element appended to the last: the chain builds, and
// the top still cannot go under its deepest descendant.
TEST(DeepChain, AppendingEachToTheLast) {
  Node *doc = velt_document_new();
  Node *top = velt_element_new(doc, VELT_NS_HTML, "div"), *last = top;
  velt_node_append(doc, top);
  int refused = 0;
  for (int i = 0; i < kDepth; i++) {
    Node *el = velt_element_new(doc, VELT_NS_HTML, "div");
    refused += velt_node_append(last, el) != 0;
    last = el;
  }
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(velt_node_append(last, top), -1);
  int depth = 0;
  for (Node *n = last; n != top; n = n->parent) depth++;
  EXPECT_EQ(depth, kDepth);
  velt_node_free(doc);
}

class Deep : public ::testing::TestWithParam<const char *> {};

TEST_P(Deep, SerialiseCloneAdoptFree) {
  const char *name = GetParam();
  Node *doc = velt_document_new(), *other = velt_document_new();
  Node *top = nest(doc, name);
  velt_node_append(doc, top);
  std::string open = std::string("<") + name + ">";

  size_t len = 0;
  char *markup = velt_node_serialize(top, 1, &len);
  EXPECT_EQ(count(markup, open), static_cast<size_t>(kDepth));
  EXPECT_NE(strstr(markup, "leaf"), nullptr);

  Node *copy = velt_node_clone(top, 1);
  char *copy_markup = velt_node_serialize(copy, 1, nullptr);
  EXPECT_STREQ(copy_markup, markup);

  ASSERT_EQ(velt_node_adopt(other, copy), 0);
  EXPECT_EQ(velt_node_document(copy), other);
  EXPECT_EQ(listed(other), listed(doc)) << "every copied node moved";
  ASSERT_EQ(velt_node_append(other, copy), 0);

  free(markup);
  free(copy_markup);
  velt_node_free(top);  // a subtree, node by node
  EXPECT_EQ(doc->first_child, nullptr);
  velt_node_free(doc);
  velt_node_free(other);  // a whole document
}

INSTANTIATE_TEST_SUITE_P(Nesting, Deep, ::testing::Values("template", "div"));

}  // namespace

namespace {

// Runs work on a thread with a 1 MiB stack, as under `ulimit -s 1024`.
void on_small_stack(void (*work)(void *), void *arg) {
  struct Call {
    void (*work)(void *);
    void *arg;
  } call{work, arg};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void *p) -> void * {
                  Call *c = static_cast<Call *>(p);
                  c->work(c->arg);
                  return nullptr;
                },
                &call),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

struct DeepPage {
  std::string markup;
  std::string base;
  float height = 0;
  Node *hit = nullptr;
  int painted = -1;
  size_t serialized = 0;
};

// Parse, style (the base element at the bottom), layout, paint, hit test
// and serialisation of one deep page.
void render_deep(void *p) {
  DeepPage *page = static_cast<DeepPage *>(p);
  Node *doc = velt_html_parse(page->markup.data(), page->markup.size(), nullptr);
  StyleOptions o{};
  o.viewport_width = 200;
  o.viewport_height = 100;
  o.document_url = "http://a.test/page.html";
  velt_style_document(doc, &o);
  char *base = document_base(doc, o.document_url);
  page->base = base ? base : "";
  free(base);
  velt_layout_document(doc, 200, 100);
  page->height = velt_layout_height(doc);
  std::vector<uint8_t> px(200 * 100 * 4);
  page->painted = velt_paint_bgra(doc, px.data(), 200, 100, 800, 0, 0);
  page->hit = velt_hit_test(doc, 2, 2);
  size_t len = 0;
  free(velt_node_serialize(doc, 0, &len));
  page->serialized = len;
  velt_node_free(doc);
}

TEST(DeepPages, RenderOnASmallStack) {
  struct Kind {
    const char *open, *leaf, *close;
  } kinds[] = {{"<div>", "x", "</div>"},
               {"<span>", "x", "</span>"},
               {"<b>", "x", "</b>"},
               {"<table><tr><td>", "x", "</td></tr></table>"},
               {"<svg><g>", "<rect width=9 height=9 />", "</g></svg>"},
               {"<ol><li>", "x", "</li></ol>"}};
  for (const Kind &k : kinds) {
    DeepPage page;
    for (int i = 0; i < kDepth / 4; i++) page.markup += k.open;
    bool html = strncmp(k.open, "<svg", 4) != 0;  // no HTML base inside svg
    if (html) page.markup += "<base href=/deep/>";
    page.markup += k.leaf;
    for (int i = 0; i < kDepth / 4; i++) page.markup += k.close;
    on_small_stack(render_deep, &page);
    EXPECT_EQ(page.base, html ? "http://a.test/deep/" : "http://a.test/page.html") << k.open;
    EXPECT_EQ(page.painted, 0) << k.open;
    EXPECT_GT(page.height, 0) << k.open;
    EXPECT_GT(page.serialized, page.markup.size() / 2) << k.open;
  }
}

}  // namespace
