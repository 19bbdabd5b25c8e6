// Custom-property sets, animation end states and the pending-animation list.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "style/engine.h"

namespace {

struct Page {
  Node *doc;
  StyleDb *db;
  explicit Page(const std::string &markup) : doc(velt_html_parse(markup.data(), markup.size(), nullptr)) {
    db = styledb_build(doc, nullptr, 0);
    node_docdata(doc)->styledb = db;
  }
  ~Page() {
    style_pass_end(db);
    velt_node_free(doc);
  }
  Page(const Page &) = delete;
  Page &operator=(const Page &) = delete;
  const char *name(const char *text) { return db_string(db, text, strlen(text)); }
  // The set over the parent from "--name: value" pairs.
  CustomProps *set(CustomProps *parent, std::vector<CustomWinner> winners) {
    return custom_props_compute(db, parent, winners.data(), static_cast<int32_t>(winners.size()));
  }
  std::string substitute(CustomProps *set, const char *raw) {
    Buf out = {};
    std::string text =
        custom_substitute_text(db, set, raw, &out) ? std::string(out.data, out.len) : "(failed)";
    buf_free(&out);
    return text;
  }
};

TEST(CustomProps, RegisteredNonInheritingProperty) {
  Page p("<style>@property --x { inherits: false; initial-value: 5px }</style>");
  ASSERT_EQ(p.db->non_inheriting_registration, 1);
  CustomProps *parent = p.set(nullptr, {{"--x", "10px"}, {"--y", "1"}});
  CustomProps *child = p.set(parent, {});
  EXPECT_NE(child, parent);
  EXPECT_EQ(p.substitute(child, "var(--x)"), "5px");
  EXPECT_EQ(p.substitute(child, "var(--y)"), "1");
  EXPECT_EQ(p.substitute(p.set(parent, {{"--x", "7px"}}), "var(--x)"), "7px");
  EXPECT_EQ(p.substitute(p.set(parent, {{"--x", "unset"}}), "var(--x)"), "5px");
}

TEST(CustomProps, SetsAreSharedAndChainsStayShallow) {
  Page p("");
  CustomProps *parent = p.set(nullptr, {{"--a", "1"}});
  EXPECT_EQ(p.set(parent, {}), parent);
  EXPECT_EQ(p.set(parent, {{"--a", "1"}}), parent);
  CustomProps *b1 = p.set(parent, {{"--b", "2"}}), *b2 = p.set(parent, {{"--b", "2"}});
  EXPECT_EQ(b1, b2);
  EXPECT_NE(p.set(parent, {{"--b", "3"}}), b1);
  CustomProps *set = nullptr;
  std::vector<std::string> names;
  for (int i = 0; i < 20; i++) names.push_back("--n" + std::to_string(i));
  for (int i = 0; i < 20; i++) {
    set = p.set(set, {{names[i].c_str(), "v"}});
    EXPECT_LE(set->depth, 8) << i;
  }
  for (int i = 0; i < 20; i++) EXPECT_EQ(p.substitute(set, ("var(" + names[i] + ")").c_str()), "v");
}

TEST(CustomProps, LongResolutionChainsFail) {
  Page p("");
  std::vector<std::string> names, values;
  const int n = 3000;
  for (int i = 0; i < n; i++) {
    names.push_back("--v" + std::to_string(i));
    values.push_back(i + 1 < n ? "var(--v" + std::to_string(i + 1) + ")" : "end");
  }
  std::vector<CustomWinner> winners;
  for (int i = 0; i < n; i++) winners.push_back({names[i].c_str(), values[i].c_str()});
  CustomProps *set = p.set(nullptr, winners);
  const char *v = nullptr;
  custom_lookup(set, p.name("--v0"), &v);
  EXPECT_EQ(v, nullptr);
  custom_lookup(set, p.name("--v2998"), &v);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "end");
}

// A style whose animation slots come from the declarations.
struct AnimStyle {
  ComputedStyle *style = static_cast<ComputedStyle *>(calloc(1, sizeof(ComputedStyle)));
  AnimStyle(StyleDb *db, const char *decls) {
    Cvlist values;
    css_component_values(decls, strlen(decls), &values);
    Svec parsed = {};
    parse_declaration("animation", &values, 0, &parsed);
    cvlist_free(&values);
    ComputeContext ctx = {};
    ctx.db = db;
    ctx.style = style;
    for (int32_t i = 0; i < parsed.count; i++)
      compute_value(parsed.items[i].prop, &parsed.items[i], &ctx, &style->slots[parsed.items[i].prop]);
    svec_free(&parsed);
  }
  ~AnimStyle() { free(style); }
  AnimStyle(const AnimStyle &) = delete;
  AnimStyle &operator=(const AnimStyle &) = delete;
};

TEST(Animations, EndStates) {
  Page p(
      "<style>@keyframes spin { from { color: red } to { color: blue; width: 1px } }"
      "@keyframes fade { to { opacity: 0 } }</style>");
  const Keyframes &spin = p.db->keyframes[0];
  struct Case {
    const char *animation;
    std::vector<const Svec *> want;
  } cases[] = {
      {"spin 1s 3 alternate forwards", {&spin.to}},
      {"spin 1s 2 alternate forwards", {&spin.from}},
      {"spin 1s 2.5 alternate both", {&spin.to}},
      {"spin 1s 1.5 alternate both", {&spin.from}},
      {"spin 1s 2 alternate-reverse forwards", {&spin.to}},
      {"spin 1s 1e30 alternate forwards", {&spin.to}},
      {"spin 1s reverse forwards", {&spin.from}},
      {"spin 1s 0.5 alternate-reverse forwards", {&spin.from}},
      {"spin 1s infinite forwards", {}},
      {"spin 1s forwards none", {}},
      {"spin 1s backwards", {}},
      {"spin 1s", {}},
      {"nope 1s forwards", {}},
      {"fade 1s reverse forwards", {}},
      {"spin 1s forwards, fade 2s forwards", {&spin.to, &p.db->keyframes[1].to}},
  };
  for (const Case &c : cases) {
    AnimStyle s(p.db, c.animation);
    const Svec *out[ANIMATION_ITEMS];
    int32_t n = anim_end_states(p.db, s.style, out);
    EXPECT_EQ(std::vector<const Svec *>(out, out + n), c.want) << c.animation;
  }
}

TEST(Animations, PendingElementsInTreeOrder) {
  Page p("<style>@keyframes spin { to { color: blue } }</style><p id=a></p><p id=b></p><p id=c></p>");
  Node *body = velt_document_element(p.doc)->last_child;
  Node *a = body->first_child, *b = a->next_sibling, *c = b->next_sibling;
  AnimStyle spin(p.db, "spin 1s forwards"), none(p.db, "none");
  anim_byte_update(c, spin.style);
  anim_byte_update(a, spin.style);
  anim_byte_update(a, spin.style);
  anim_byte_update(b, none.style);
  DocumentData *d = node_docdata(p.doc);
  EXPECT_EQ(d->pending_animations, 2);
  EXPECT_EQ(a->animation & 1, 1);
  EXPECT_EQ(b->animation, 0);
  EXPECT_GE(a->animation & 0xFE, 2);
  Node *got[1];
  ASSERT_EQ(velt_animations(p.doc, got, 1), 1);
  EXPECT_EQ(got[0], a);
  EXPECT_EQ(a->animation & 1, 0);
  EXPECT_EQ(d->pending_animations, 1);
  Node *rest[4];
  ASSERT_EQ(velt_animations(p.doc, rest, 4), 1);
  EXPECT_EQ(rest[0], c);
  EXPECT_EQ(d->pending_animations, 0);
  EXPECT_EQ(velt_animations(p.doc, rest, 4), 0);
  anim_byte_update(a, none.style);
  EXPECT_EQ(a->animation, 0);
  anim_byte_update(a, spin.style);
  EXPECT_EQ(d->pending_animations, 1);
  EXPECT_EQ(velt_animations(a, rest, 4), 0);
}

}  // namespace
