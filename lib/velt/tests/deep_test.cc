// Very deep trees through every walk: nothing may recurse per level.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>

#include "document/node.h"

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
