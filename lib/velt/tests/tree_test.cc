#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "doc_fixture.h"
#include "document/node.h"
#include "layout/layout.h"

namespace {

std::string take(char *s) {
  std::string out = s ? s : "(null)";
  free(s);
  return out;
}

std::string dump(const Node *n) { return take(velt_node_dump(n, nullptr)); }

std::vector<const Node *> children(const Node *n) {
  std::vector<const Node *> out;
  for (const Node *c = n->first_child; c; c = c->next_sibling) out.push_back(c);
  return out;
}

TEST(Tree, NewDocumentAndElementNames) {
  Doc d;
  EXPECT_EQ(velt_node_get_type(d.doc), VELT_DOCUMENT);
  EXPECT_EQ(velt_node_document(d.doc), d.doc);
  EXPECT_STREQ(velt_document_charset(d.doc), "UTF-8");
  Node *upper = d.el("DIV");
  EXPECT_EQ(upper->tag, TAG_DIV);
  EXPECT_STREQ(velt_element_name(upper), "DIV");
  EXPECT_EQ(upper->name_owned, 1);
  Node *lower = d.el("div");
  EXPECT_EQ(lower->name_owned, 0);
  EXPECT_EQ(lower->name, tag_name(TAG_DIV));
  Node *title = d.el("title", VELT_NS_SVG);
  EXPECT_EQ(title->tag, TAG_TITLE);
  EXPECT_EQ(velt_template_content(title), nullptr);
  std::string longname = "div" + std::string(29, 'x');
  EXPECT_EQ(d.el(longname.c_str())->tag, 0);
  EXPECT_EQ(d.el("DIVXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX")->tag, 0);
  EXPECT_NE(velt_template_content(d.el("template")), nullptr);
  EXPECT_EQ(velt_template_content(d.el("template", VELT_NS_SVG)), nullptr);
  // Wrong types give neutral values.
  Node *t = d.text("hi");
  EXPECT_STREQ(velt_element_name(t), "");
  EXPECT_EQ(velt_element_attr_count(t), 0);
  EXPECT_EQ(velt_element_attr_name(upper, 0), nullptr);
  size_t len = 9;
  EXPECT_EQ(velt_node_data(upper, &len), nullptr);
  EXPECT_EQ(len, 0u);
  EXPECT_STREQ(velt_node_data(t, &len), "hi");
  EXPECT_EQ(len, 2u);
  EXPECT_STREQ(velt_doctype_name(t), "");
  EXPECT_EQ(velt_document_quirks(t), 0);
}

TEST(Tree, DocumentElementSkipsDoctype) {
  Doc d;
  Node *dt = node_new(d.doc, VELT_DOCTYPE);
  Node *html = d.el("html");
  velt_node_append(d.doc, dt);
  velt_node_append(d.doc, html);
  EXPECT_EQ(velt_document_element(d.doc), html);
  EXPECT_STREQ(velt_doctype_public_id(dt), "");
}

TEST(Tree, FragmentChildrenInsertedInOrder) {
  Doc d;
  Node *parent = d.el("div"), *ref = d.el("hr");
  velt_node_append(parent, ref);
  Node *frag = velt_document_fragment_new(d.doc);
  Node *a = d.el("a"), *b = d.text("b"), *c = d.el("i");
  for (Node *n : {a, b, c}) ASSERT_EQ(velt_node_append(frag, n), 0);
  ASSERT_EQ(velt_node_insert_before(parent, frag, ref), 0);
  EXPECT_EQ(children(parent), (std::vector<const Node *>{a, b, c, ref}));
  EXPECT_EQ(frag->first_child, nullptr);
  EXPECT_EQ(frag->last_child, nullptr);
  EXPECT_EQ(frag->parent, nullptr);
  EXPECT_EQ(b->parent, parent);
  EXPECT_EQ(parent->last_child, ref);
  velt_node_free(frag);
}

TEST(Tree, InsertionRefusals) {
  Doc d, other;
  Node *outer = d.el("div"), *inner = d.el("span"), *leaf = d.el("b");
  velt_node_append(d.doc, outer);
  velt_node_append(outer, inner);
  velt_node_append(inner, leaf);
  Node *host = d.el("section");
  velt_node_append(outer, host);
  Node *shadow = velt_attach_shadow(host, 1);
  Node *in_shadow = d.el("p");
  velt_node_append(shadow, in_shadow);
  Node *text = d.text("t");
  velt_node_append(outer, text);
  Node *foreign = other.el("div");
  Node *loose = d.el("i");
  struct Case {
    const char *what;
    Node *parent, *child, *ref;
  } cases[] = {
      {"under own descendant", leaf, outer, nullptr},
      {"under itself", inner, inner, nullptr},
      {"into own shadow tree", in_shadow, host, nullptr},
      {"shadow root into its own tree", in_shadow, shadow, nullptr},
      {"from another document", outer, foreign, nullptr},
      {"reference not a child", outer, loose, leaf},
      {"reference is the child", outer, inner, inner},
      {"parent is a text", text, loose, nullptr},
      {"child is a document", outer, other.doc, nullptr},
      {"no parent", nullptr, loose, nullptr},
  };
  for (const Case &c : cases) {
    uint64_t gen = d.gen();
    std::string before = dump(d.doc);
    EXPECT_EQ(velt_node_insert_before(c.parent, c.child, c.ref), -1) << c.what;
    EXPECT_EQ(d.gen(), gen) << c.what;
    EXPECT_EQ(dump(d.doc), before) << c.what;
  }
  // Adopted first, the foreign node goes in.
  ASSERT_EQ(velt_node_adopt(d.doc, foreign), 0);
  EXPECT_EQ(velt_node_append(outer, foreign), 0);
  velt_node_free(loose);
}

// A child without children or a shadow tree is refused only as its own parent.
TEST(Tree, ChildlessInsertions) {
  Doc d;
  Node *outer = d.el("div"), *lone = d.el("span"), *host = d.el("section");
  velt_node_append(d.doc, outer);
  velt_node_append(outer, host);
  Node *empty_shadow = velt_attach_shadow(host, 1);
  Node *text = d.text("t");
  struct Case {
    const char *what;
    Node *parent, *child;
    int result;
  } cases[] = {
      {"element under itself", lone, lone, -1},
      {"document element under itself", outer, outer, -1},
      {"host with an empty shadow root into it", empty_shadow, host, -1},
      {"empty shadow root under itself", empty_shadow, empty_shadow, -1},
      {"text under itself", text, text, -1},
      {"element under another", outer, lone, 0},
      {"text under an element", lone, text, 0},
  };
  for (const Case &c : cases) {
    uint64_t gen = d.gen();
    EXPECT_EQ(velt_node_append(c.parent, c.child), c.result) << c.what;
    if (c.result < 0) {
      EXPECT_EQ(d.gen(), gen) << c.what;
    }
  }
  EXPECT_EQ(text->parent, lone);
  EXPECT_EQ(lone->parent, outer);
}

// Each template goes into the previous one's empty content; a template never
// ends up inside its own content, however deep.
TEST(Tree, DeepTemplateChain) {
  Doc d;
  Node *first = d.el("template"), *last = first;
  velt_node_append(d.doc, first);
  EXPECT_EQ(velt_node_append(velt_template_content(first), first), -1);
  for (int i = 1; i < 100000; i++) {
    Node *next = d.el("template");
    ASSERT_EQ(velt_node_append(velt_template_content(last), next), 0) << i;
    last = next;
  }
  EXPECT_EQ(velt_node_append(velt_template_content(last), last), -1);
  EXPECT_EQ(velt_node_append(velt_template_content(last), first), -1);
  Node *mid = velt_template_content(first)->first_child;
  EXPECT_EQ(velt_node_append(velt_template_content(last), mid), -1);
  EXPECT_EQ(velt_node_append(velt_template_content(first), d.el("i")), 0);
}

TEST(Tree, AttributeChanges) {
  Doc d;
  Node *el = d.el("div");
  velt_node_append(d.doc, el);
  ASSERT_EQ(velt_element_set_attr(el, "id", "x"), 0);
  uint64_t gen = d.gen(), touch = d.data()->touch;
  EXPECT_EQ(velt_element_set_attr(el, "id", "x"), 0);
  EXPECT_EQ(d.gen(), gen) << "same value is no change";
  EXPECT_EQ(d.data()->touch, touch) << "same value touches nothing";
  EXPECT_EQ(velt_element_set_attr(el, "id", "y"), 0);
  EXPECT_EQ(d.gen(), gen + 1);
  EXPECT_GT(d.data()->touch, touch);
  EXPECT_STREQ(velt_element_get_attr(el, "id"), "y");
  EXPECT_EQ(velt_element_set_attr(d.text("t"), "id", "x"), -1);

  // A namespaced attribute of the same name is not found by name.
  element_add_attr(el, VELT_NS_XLINK, "href", "a", 1);
  EXPECT_EQ(velt_element_get_attr(el, "href"), nullptr);
  velt_element_set_attr(el, "href", "b");
  ASSERT_EQ(velt_element_attr_count(el), 3);
  EXPECT_EQ(velt_element_attr_ns(el, 1), VELT_NS_XLINK);
  EXPECT_EQ(velt_element_attr_ns(el, 2), 0);
  EXPECT_STREQ(velt_element_get_attr(el, "href"), "b");

  // Removal keeps the order of the others.
  velt_element_set_attr(el, "z", "1");
  gen = d.gen();
  EXPECT_EQ(velt_element_remove_attr(el, "id"), 0);
  EXPECT_EQ(d.gen(), gen + 1);
  ASSERT_EQ(velt_element_attr_count(el), 3);
  EXPECT_STREQ(velt_element_attr_name(el, 0), "href");
  EXPECT_STREQ(velt_element_attr_name(el, 2), "z");
  EXPECT_EQ(velt_element_remove_attr(el, "id"), -1);
  EXPECT_EQ(d.gen(), gen + 1);
}

TEST(Tree, CharacterData) {
  Doc d;
  Node *t = velt_text_new(d.doc, "ab\0c", 4);
  EXPECT_EQ(t->d3.cap, 16u);
  std::string big(40, 'x');
  text_append(t, big.data(), big.size());
  EXPECT_EQ(t->d2.len, 44u);
  EXPECT_EQ(t->d3.cap, 64u);
  uint64_t gen = d.gen();
  ASSERT_EQ(velt_node_set_data(t, "new", 3), 0);
  EXPECT_EQ(d.gen(), gen + 1);
  size_t len;
  EXPECT_STREQ(velt_node_data(t, &len), "new");
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(t->d3.cap, 64u) << "storage reused";
  EXPECT_EQ(velt_node_set_data(d.el("p"), "x", 1), -1);
  velt_node_free(t);
}

TEST(Tree, RemoveAndFreeWithUserPointer) {
  Doc d;
  Node *div = d.el("div"), *p = d.el("p"), *b = d.el("b");
  velt_node_append(d.doc, div);
  velt_node_append(div, p);
  velt_node_append(p, b);
  int marker;
  velt_node_set_user(b, &marker);
  velt_node_free(p);
  EXPECT_EQ(div->first_child, nullptr) << "detached";
  EXPECT_EQ(b->parent, p) << "kept whole";
  EXPECT_EQ(velt_node_user(b), &marker);
  velt_node_set_user(b, nullptr);
  velt_node_free(p);
  // Shadow roots go with their host only.
  Node *host = d.el("span");
  Node *shadow = velt_attach_shadow(host, 0);
  velt_node_free(shadow);
  EXPECT_EQ(velt_shadow_root(host), shadow);
  velt_node_free(host);
}

TEST(Tree, FocusClearedWhenTheFocusedElementLeaves) {
  Doc d;
  Node *div = d.el("div"), *input = d.el("input");
  velt_node_append(d.doc, div);
  velt_node_append(div, input);
  d.data()->focused = input;
  velt_node_remove(div);
  EXPECT_EQ(d.data()->focused, nullptr) << "an ancestor was detached";
  velt_node_append(d.doc, div);
  d.data()->focused = input;
  velt_node_free(input);
  EXPECT_EQ(d.data()->focused, nullptr) << "the element was freed";
  Node *loose = d.el("button");
  d.data()->focused = loose;
  velt_node_free(loose);
  EXPECT_EQ(d.data()->focused, nullptr) << "freed outside the tree";
}

TEST(Tree, CloneTemplates) {
  Doc d;
  Node *tpl = d.el("template");
  velt_element_set_attr(tpl, "id", "t");
  element_add_attr(tpl, VELT_NS_XLINK, "href", "u", 1);
  Node *inner = d.el("template");
  velt_node_append(velt_template_content(tpl), inner);
  velt_node_append(velt_template_content(inner), d.text("deep"));
  velt_node_append(tpl, d.el("b"));

  Node *deep = velt_node_clone(tpl, 1);
  EXPECT_EQ(dump(deep), dump(tpl));
  EXPECT_NE(velt_template_content(deep), velt_template_content(tpl));
  EXPECT_EQ(velt_element_attr_ns(deep, 1), VELT_NS_XLINK);
  // Independent: changing the source's content leaves the copy.
  velt_node_set_data(velt_template_content(inner)->first_child, "changed", 7);
  EXPECT_NE(dump(deep).find("\"deep\""), std::string::npos);

  Node *shallow = velt_node_clone(tpl, 0);
  EXPECT_EQ(dump(shallow), "| <template>\n|   id=\"t\"\n|   xlink href=\"u\"\n|   content\n");
  EXPECT_EQ(velt_node_clone(d.doc, 1), nullptr);
  Node *dt = node_new(d.doc, VELT_DOCTYPE);
  dt->name = xstrndup("html", 4);
  dt->name_owned = 1;
  dt->d1.public_id = xstrndup("p", 1);
  Node *dt2 = velt_node_clone(dt, 0);
  EXPECT_STREQ(velt_doctype_name(dt2), "html");
  EXPECT_STREQ(velt_doctype_public_id(dt2), "p");
  EXPECT_STREQ(velt_doctype_system_id(dt2), "");
  // Shadow roots, user pointers and states are not copied.
  Node *host = d.el("div");
  velt_attach_shadow(host, 1);
  velt_element_set_states(host, "on");
  velt_node_set_user(host, &d);
  Node *hc = velt_node_clone(host, 1);
  EXPECT_EQ(velt_shadow_root(hc), nullptr);
  EXPECT_EQ(velt_node_user(hc), nullptr);
  EXPECT_STREQ(element_states(hc), "");
  velt_node_set_user(host, nullptr);
  for (Node *n : {deep, shallow, tpl, dt, dt2, hc, host}) velt_node_free(n);
}

TEST(Tree, AdoptMovesEverything) {
  Doc a, b;
  Node *host = a.el("div"), *tpl = a.el("template"), *child = a.el("p");
  velt_node_append(a.doc, host);
  velt_node_append(host, child);
  velt_node_append(child, tpl);
  Node *in_content = a.el("i");
  velt_node_append(velt_template_content(tpl), in_content);
  Node *shadow = velt_attach_shadow(host, 1);
  Node *in_shadow = a.el("slot");
  velt_node_append(shadow, in_shadow);
  velt_shadow_css(shadow, "p{}");
  velt_element_set_states(child, "open");
  a.data()->focused = child;
  uint64_t ga = a.gen(), gb = b.gen();

  ASSERT_EQ(velt_node_adopt(b.doc, host), 0);
  EXPECT_EQ(host->parent, nullptr);
  EXPECT_GT(a.gen(), ga);
  EXPECT_GT(b.gen(), gb);
  for (Node *n : {host, child, tpl, velt_template_content(tpl), in_content, shadow, in_shadow})
    EXPECT_EQ(velt_node_document(n), b.doc);
  EXPECT_EQ(a.data()->focused, nullptr);
  EXPECT_EQ(a.data()->all_nodes, nullptr);
  EXPECT_EQ(a.data()->state_count, 0);
  EXPECT_EQ(b.data()->state_count, 1);
  EXPECT_STREQ(element_states(child), "open");
  EXPECT_EQ(b.data()->shadow_roots, 1);
  EXPECT_EQ(a.data()->held_css, nullptr);
  ASSERT_NE(b.data()->held_css, nullptr);
  EXPECT_EQ(b.data()->held_css->refs, 1);
  int listed = 0;
  for (Node *n = b.data()->all_nodes; n; n = n->all_next) listed++;
  EXPECT_EQ(listed, 7);
  ASSERT_EQ(velt_node_append(b.doc, host), 0);

  EXPECT_EQ(velt_node_adopt(child, in_content), -1) << "not a document";
  EXPECT_EQ(velt_node_adopt(b.doc, a.doc), -1) << "a document";
  EXPECT_EQ(velt_node_adopt(a.doc, shadow), -1) << "a shadow root";
  EXPECT_EQ(shadow->document, b.doc);
}

TEST(Tree, WalkEntersShadowTreesFirst) {
  Doc d;
  Node *root = d.el("div"), *host = d.el("span"), *light = d.el("b"), *after = d.el("i");
  velt_node_append(root, host);
  velt_node_append(host, light);
  velt_node_append(root, after);
  Node *shadow = velt_attach_shadow(host, 1);
  Node *slot = d.el("slot");
  velt_node_append(shadow, slot);
  Node *tpl = d.el("template");
  velt_node_append(light, tpl);
  velt_node_append(velt_template_content(tpl), d.el("em"));
  std::vector<Node *> seen;
  TreeWalk w;
  walk_start(&w, root, nullptr);
  for (Node *n = w.current; n; n = walk_step(&w)) seen.push_back(n);
  walk_end(&w);
  EXPECT_EQ(seen, (std::vector<Node *>{root, host, shadow, slot, light, tpl, after}));
  velt_node_free(root);
}

TEST(Tree, TouchStampsClimbTheFlatTree) {
  Doc d;
  Node *body = d.el("body"), *host = d.el("div"), *child = d.el("p"), *slot = d.el("slot");
  velt_node_append(d.doc, body);
  velt_node_append(body, host);
  Node *shadow = velt_attach_shadow(host, 1);
  velt_node_append(shadow, slot);
  velt_node_append(host, child);
  ASSERT_EQ(flat_parent(child), slot);
  Node *leaf = d.text("x");
  velt_node_append(child, leaf);

  d.data()->touch_at_layout = d.data()->touch;
  for (Node *n : {leaf, child, slot, host, body, d.doc}) n->touch = 0;
  body->touch = d.data()->touch + 100;  // stamped after the last layout
  layout_touch(leaf);
  uint64_t stamp = d.data()->touch;
  EXPECT_EQ(leaf->touch, stamp);
  EXPECT_EQ(child->touch, stamp);
  EXPECT_EQ(slot->touch, stamp) << "through the assigned slot";
  EXPECT_EQ(host->touch, stamp) << "through the shadow root to the host";
  EXPECT_EQ(body->touch, stamp + 99) << "stops at a fresh stamp";
  EXPECT_EQ(d.doc->touch, 0u);
}

}  // namespace
