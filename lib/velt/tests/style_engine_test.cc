// Custom-property sets, animation end states and the pending-animation list.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "css/selector.h"
#include "style/engine.h"

namespace {

// Fixture that parses markup and builds its style database without styling any element, so a test
// can call the engine's inner functions directly. The destructor ends the style pass while the
// database still exists and only then frees the document. Copying is deleted because two copies
// would each free the same document.
struct Page {
  Node *doc;
  StyleDb *db;
  explicit Page(const std::string &markup) : doc(velt_html_parse(markup.data(), markup.size(), nullptr)) {
    db = styledb_build(doc, nullptr, 0);
    // The database is hung on the document, so code that starts from a node, as the animation
    // tests do, finds the same one that db points to.
    node_docdata(doc)->styledb = db;
  }
  ~Page() {
    style_pass_end(db);
    velt_node_free(doc);
  }
  Page(const Page &) = delete;
  Page &operator=(const Page &) = delete;
  // Gives the database's own string for the text. Lookups by name go through this rather than
  // passing a literal.
  const char *name(const char *text) { return db_string(db, text, strlen(text)); }
  // The set over the parent from "--name: value" pairs.
  CustomProps *set(CustomProps *parent, std::vector<CustomWinner> winners) {
    // A null parent starts a new chain. The winners come in by value, so whatever the call does to
    // the array, the caller's vector stays as it was; LongResolutionChainsFail passes one vector
    // twice.
    return custom_props_compute(db, parent, winners.data(), static_cast<int32_t>(winners.size()));
  }
  // Expands raw against the set and returns the text, or "(failed)" when substitution reports
  // failure. The buffer is read by its length and is freed in both cases, since a failed run may
  // already have written to it.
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
  // Everything below depends on the registration having been read, so the test stops here if it
  // was not.
  ASSERT_EQ(p.db->non_inheriting_registration, 1);
  CustomProps *parent = p.set(nullptr, {{"--x", "10px"}, {"--y", "1"}});
  CustomProps *child = p.set(parent, {});
  // A child without declarations normally reuses its parent's set. Here it cannot: the parent
  // holds 10px for --x, and the child has to fall back to the initial 5px while still inheriting
  // --y.
  EXPECT_NE(child, parent);
  EXPECT_EQ(p.substitute(child, "var(--x)"), "5px");
  EXPECT_EQ(p.substitute(child, "var(--y)"), "1");
  EXPECT_EQ(p.substitute(p.set(parent, {{"--x", "7px"}}), "var(--x)"), "7px");
  // For a property that does not inherit, unset means the initial value, so the answer is 5px and
  // not the parent's 10px.
  EXPECT_EQ(p.substitute(p.set(parent, {{"--x", "unset"}}), "var(--x)"), "5px");
}

TEST(CustomProps, SetsAreSharedAndChainsStayShallow) {
  Page p("");
  CustomProps *parent = p.set(nullptr, {{"--a", "1"}});
  // Sets are compared by address. Adding nothing, or repeating a value that the parent already
  // has, must hand back the parent itself.
  EXPECT_EQ(p.set(parent, {}), parent);
  EXPECT_EQ(p.set(parent, {{"--a", "1"}}), parent);
  // Two siblings with the same additions over one parent must get one set, while a different value
  // for the same name must give another.
  CustomProps *b1 = p.set(parent, {{"--b", "2"}}), *b2 = p.set(parent, {{"--b", "2"}});
  EXPECT_EQ(b1, b2);
  EXPECT_NE(p.set(parent, {{"--b", "3"}}), b1);
  // Each round adds one name over the set of the round before, so a plain linked chain would end
  // 20 levels deep. The depth has to stay at 8 or less, and the lookups after the loop prove that
  // no early name is lost in keeping it so.
  CustomProps *set = nullptr;
  std::vector<std::string> names;
  // All the names are stored before any c_str() is taken, because a growing vector may move its
  // strings and leave such pointers dangling.
  for (int i = 0; i < 20; i++) names.push_back("--n" + std::to_string(i));
  for (int i = 0; i < 20; i++) {
    set = p.set(set, {{names[i].c_str(), "v"}});
    EXPECT_LE(set->depth, 8) << i;
  }
  for (int i = 0; i < 20; i++) EXPECT_EQ(p.substitute(set, ("var(" + names[i] + ")").c_str()), "v");
}

// The names interned first in either order, so that their addresses rise or
// fall along the chain: the result must not depend on it.
TEST(CustomProps, LongResolutionChainsFail) {
  // --v0 refers to --v1, that to --v2, and so on up to --v2999, which holds the plain text "end".
  std::vector<std::string> names, values;
  const int n = 3000;
  for (int i = 0; i < n; i++) {
    names.push_back("--v" + std::to_string(i));
    values.push_back(i + 1 < n ? "var(--v" + std::to_string(i + 1) + ")" : "end");
  }
  // The winners only point into names and values, so both vectors must be complete by now and must
  // outlive every use of winners.
  std::vector<CustomWinner> winners;
  for (int i = 0; i < n; i++) winners.push_back({names[i].c_str(), values[i].c_str()});
  for (bool reversed : {false, true}) {
    // A new page for each direction gives an empty string table, so the order of the first pass
    // cannot carry over into the second.
    Page p("");
    // The names must be interned before the set is computed, or the computation would intern them
    // in its own order. Reversed, i = 0 interns --v2999 first.
    for (int i = 0; i < n; i++) p.name(names[reversed ? n - 1 - i : i].c_str());
    CustomProps *set = p.set(nullptr, winners);
    const char *v = nullptr;
    custom_lookup(set, p.name("--v0"), &v);
    // From --v0 the end is 2999 references away, which is too long to resolve, so the lookup
    // leaves no value.
    EXPECT_EQ(v, nullptr) << reversed;
    // --v2998 is one reference away from "end" and must still resolve, although it is part of the
    // same long chain: a failure at the far start must not spoil the names near the end.
    custom_lookup(set, p.name("--v2998"), &v);
    ASSERT_NE(v, nullptr) << reversed;
    EXPECT_STREQ(v, "end");
  }
}

// A style whose animation slots come from the declarations.
struct AnimStyle {
  // Zeroed memory leaves every slot that the declaration does not set at zero.
  ComputedStyle *style = static_cast<ComputedStyle *>(calloc(1, sizeof(ComputedStyle)));
  // Takes only the value of the animation shorthand, such as "spin 1s forwards". The parser
  // expands it into single properties, and each is computed into the slot of its own number. A
  // value that does not parse adds no declarations, so the slots stay zero.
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
  // The style was never interned, so no database owns it and it is freed here.
  ~AnimStyle() { free(style); }
  AnimStyle(const AnimStyle &) = delete;
  AnimStyle &operator=(const AnimStyle &) = delete;
};

TEST(Animations, EndStates) {
  Page p(
      "<style>@keyframes spin { from { color: red } to { color: blue; width: 1px } }"
      "@keyframes fade { to { opacity: 0 } }</style>");
  // The keyframes are indexed in source order: 0 is spin, which has both ends, and 1 is fade,
  // which has only a "to".
  const Keyframes &spin = p.db->keyframes[0];
  // The end state follows from the direction of the last iteration. With "3 alternate" the runs go
  // forward, back, forward and end at "to"; with 2 they end at "from". A fractional count takes
  // the end of the iteration it stops in: 2.5 stops in the third, a forward one, so "to", and 1.5
  // in the second, so "from". A count as large as 1e30 must still give an answer. Nothing is kept
  // without a forwards or both fill, for an infinite count, for an unknown name, or when the
  // needed end is absent, as with fade reversed.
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
    // The caller provides room for ANIMATION_ITEMS results, and n says how many were written.
    const Svec *out[ANIMATION_ITEMS];
    int32_t n = anim_end_states(p.db, s.style, out);
    // The comparison is between addresses: the results must be the database's own declaration
    // lists, in the order in which the animations are listed.
    EXPECT_EQ(std::vector<const Svec *>(out, out + n), c.want) << c.animation;
  }
}

TEST(Animations, PendingElementsInTreeOrder) {
  Page p("<style>@keyframes spin { to { color: blue } }</style><p id=a></p><p id=b></p><p id=c></p>");
  // The style element goes into the head, so the last child of the root is the body, and the three
  // paragraphs are its only children.
  Node *body = velt_document_element(p.doc)->last_child;
  Node *a = body->first_child, *b = a->next_sibling, *c = b->next_sibling;
  AnimStyle spin(p.db, "spin 1s forwards"), none(p.db, "none");
  // c is marked before a on purpose, so that returning a first can only come from tree order.
  // Marking a twice must count it once, and b, with no animation, must not count at all.
  anim_byte_update(c, spin.style);
  anim_byte_update(a, spin.style);
  anim_byte_update(a, spin.style);
  anim_byte_update(b, none.style);
  DocumentData *d = node_docdata(p.doc);
  EXPECT_EQ(d->pending_animations, 2);
  // Bit 0 of the byte says that the element is waiting to be reported. The bits above it are
  // nonzero while the element has an animation and remain after it is reported.
  EXPECT_EQ(a->animation & 1, 1);
  EXPECT_EQ(b->animation, 0);
  EXPECT_GE(a->animation & 0xFE, 2);
  Node *got[1];
  // With room for one element, the call reports a, clears its waiting bit and lowers the count. c
  // stays pending for the next call instead of being dropped.
  ASSERT_EQ(velt_animations(p.doc, got, 1), 1);
  EXPECT_EQ(got[0], a);
  EXPECT_EQ(a->animation & 1, 0);
  EXPECT_EQ(d->pending_animations, 1);
  Node *rest[4];
  ASSERT_EQ(velt_animations(p.doc, rest, 4), 1);
  EXPECT_EQ(rest[0], c);
  EXPECT_EQ(d->pending_animations, 0);
  // Once everything has been reported, a further call finds nothing, even though a and c still
  // have their animations.
  EXPECT_EQ(velt_animations(p.doc, rest, 4), 0);
  // Losing the animation clears the whole byte, not just the waiting bit. That is what lets the
  // same animation count as new when it is set again.
  anim_byte_update(a, none.style);
  EXPECT_EQ(a->animation, 0);
  anim_byte_update(a, spin.style);
  EXPECT_EQ(d->pending_animations, 1);
  // The list belongs to the document: asked of an element, the call gives 0 although one animation
  // is pending.
  EXPECT_EQ(velt_animations(a, rest, 4), 0);
}

// Pairs whose order CSS fixes: the first key is below the second.
TEST(Cascade, KeyOrder) {
  // The fields stand in the order of cascade_key's parameters. Specificity holds three counts of
  // ten bits each: 1 << 20 is one id, 1 << 10 one class and 1 one type.
  struct Key {
    int32_t origin, important, attached, context, layer;
    uint32_t specificity, order;
  };
  // The low key is mostly given the larger value in a weaker field, often order 9 against 0, so
  // that the high key can only win through the field under test. If two fields were packed in the
  // wrong order, the pair would come out reversed.
  struct Pair {
    Key low, high;
    const char *why;
  } pairs[] = {
      {{ORIGIN_UA, 0, 0, 0, 1, 0, 9}, {ORIGIN_USER, 0, 0, 0, 1, 0, 0}, "normal user over normal ua"},
      {{ORIGIN_USER, 0, 0, 0, 1, 0, 9}, {ORIGIN_AUTHOR, 0, 0, 0, 1, 0, 0}, "normal author over normal user"},
      {{ORIGIN_AUTHOR, 1, 0, 0, 1, 0, 9},
       {ORIGIN_USER, 1, 0, 0, 1, 0, 0},
       "important user over important author"},
      {{ORIGIN_USER, 1, 0, 0, 1, 0, 9}, {ORIGIN_UA, 1, 0, 0, 1, 0, 0}, "important ua over important user"},
      {{ORIGIN_AUTHOR, 0, 0, 0, 4095, 0x3ff03ff, 524287},
       {ORIGIN_AUTHOR, 1, 0, 0, 1, 0, 0},
       "important over normal"},
      {{ORIGIN_AUTHOR, 0, 0, 0, 1, 0, 9}, {ORIGIN_AUTHOR, 0, 0, 0, 2, 0, 0}, "later layer wins normal"},
      {{ORIGIN_AUTHOR, 1, 0, 0, 2, 0, 9}, {ORIGIN_AUTHOR, 1, 0, 0, 1, 0, 0}, "earlier layer wins important"},
      {{ORIGIN_AUTHOR, 0, 0, 0, 1, 1 << 20, 9}, {ORIGIN_AUTHOR, 0, 1, 0, 0, 0, 0}, "style attribute over id"},
      {{ORIGIN_AUTHOR, 0, 0, 1, 9, 1 << 20, 9},
       {ORIGIN_AUTHOR, 0, 0, 0, 0, 0, 0},
       "own tree over :host, normal"},
      {{ORIGIN_AUTHOR, 1, 0, 0, 1, 0, 9},
       {ORIGIN_AUTHOR, 1, 0, 1, 1, 0, 0},
       ":host over own tree, important"},
      {{ORIGIN_AUTHOR, 0, 0, 0, 9, 0, 9}, {ORIGIN_AUTHOR, 0, 0, 2, 0, 0, 0}, "outer ::part() over own tree"},
      {{ORIGIN_AUTHOR, 0, 0, 0, 1, 1023, 9}, {ORIGIN_AUTHOR, 0, 0, 0, 1, 1 << 10, 0}, "class over types"},
      {{ORIGIN_AUTHOR, 0, 0, 0, 1, 1023 << 10, 9},
       {ORIGIN_AUTHOR, 0, 0, 0, 1, 1 << 20, 0},
       "id over classes"},
      {{ORIGIN_AUTHOR, 0, 0, 0, 1, 5, 1}, {ORIGIN_AUTHOR, 0, 0, 0, 1, 5, 2}, "later rule"},
      {{ORIGIN_AUTHOR, 0, 0, 0, 1, 5, 524287}, {ORIGIN_AUTHOR, 0, 0, 0, 1, 6, 0}, "capped order stays below"},
  };
  for (const Pair &p : pairs) {
    const Key &a = p.low, &b = p.high;
    EXPECT_LT(cascade_key(a.origin, a.important, a.attached, a.context, a.layer, a.specificity, a.order),
              cascade_key(b.origin, b.important, b.attached, b.context, b.layer, b.specificity, b.order))
        << p.why;
  }
  // Layer and order are capped at 4095 and 524287, the largest values of 12 and 19 bits. Without
  // the cap, an order of 99999999 would spill into the stronger fields above it.
  EXPECT_EQ(cascade_key(ORIGIN_AUTHOR, 0, 0, 0, 9999, 0, 99999999),
            cascade_key(ORIGIN_AUTHOR, 0, 0, 0, 4095, 0, 524287));
  // The top three bits rank origin and importance together: normal author rules get 2 and
  // important user agent rules get 5.
  EXPECT_EQ(cascade_key(ORIGIN_AUTHOR, 0, 0, 0, 0, 0, 0) >> 61, 2u);
  EXPECT_EQ(cascade_key(ORIGIN_UA, 1, 0, 0, 0, 0, 0) >> 61, 5u);
  // End states of animations rank between normal and important author declarations. A style
  // attribute with its other fields at large values stays below them, and an important rule with
  // zero specificity and order stays above.
  EXPECT_LT(cascade_key(ORIGIN_AUTHOR, 0, 1, 3, 4095, 0xfffffff, 524287), ANIMATION_END_KEY);
  EXPECT_GT(cascade_key(ORIGIN_AUTHOR, 1, 0, 1, 4095, 0, 0), ANIMATION_END_KEY);
}

// Parses and styles a whole document, which the caller must free. The check is EXPECT because
// gtest's ASSERT macros return without a value and so cannot be used in a function that returns a
// node.
Node *styled(const std::string &markup) {
  Node *doc = velt_html_parse(markup.data(), markup.size(), nullptr);
  EXPECT_EQ(velt_style_document(doc, nullptr), 0);
  return doc;
}

// Counts the interned records by following the chain that starts at each entry of the table.
int32_t distinct_styles(const StyleDb *db) {
  int32_t n = 0;
  for (const ComputedStyle *head : db->styles)
    for (const ComputedStyle *s = head; s; s = s->next) n++;
  return n;
}

TEST(Cascade, EqualElementsShareOneStyle) {
  Node *doc =
      styled("<!doctype html><style>.a { color: red }</style><p class=a>1</p><p class=a>2</p><p>3</p>");
  Node *body = velt_document_element(doc)->last_child;
  Node *p1 = body->first_child, *p2 = p1->next_sibling, *p3 = p2->next_sibling;
  EXPECT_EQ(p1->style.computed, p2->style.computed);
  EXPECT_NE(p1->style.computed, p3->style.computed);
  // Interning a record that is already the database's own must return that same record and not a
  // second copy.
  EXPECT_EQ(intern_style(node_docdata(doc)->styledb, p1->style.computed), p1->style.computed);
  velt_node_free(doc);

  std::string list = "<!doctype html><ul>";
  for (int i = 0; i < 10000; i++) list += i % 2 ? "<li class=odd>x</li>" : "<li>y</li>";
  doc = styled(list + "</ul>");
  // The 10000 items are of just two kinds, so the number of records must follow the number of
  // different styles and not the number of elements.
  EXPECT_LT(distinct_styles(node_docdata(doc)->styledb), 20);
  velt_node_free(doc);
}

TEST(Cascade, InterningComparesWholeRecords) {
  StyleDb *db = styledb_new(nullptr);
  ComputedStyle *a = static_cast<ComputedStyle *>(calloc(1, sizeof(ComputedStyle)));
  ComputedStyle *b = static_cast<ComputedStyle *>(calloc(1, sizeof(ComputedStyle)));
  // The two records differ only in their last slot, so a hash or comparison that stops early would
  // merge them.
  b->slots[PROP_COUNT - 1].keyword = 1;
  ComputedStyle *ia = intern_style(db, a), *ib = intern_style(db, b);
  EXPECT_NE(ia, ib);
  // The test goes on changing a and later frees it, so the database must hold a copy of its own
  // and not the caller's pointer.
  EXPECT_EQ(intern_style(db, a), ia);
  a->slots[0].vradius = 0;
  reinterpret_cast<char *>(&a->slots[3])[2] = 7;  // padding does not count
  // The record still counts as equal with a stray byte in its padding, so whole records cannot be
  // compared as raw memory.
  EXPECT_EQ(intern_style(db, a), ia);
  free(a);
  free(b);
  styledb_free(db);
}

TEST(Cascade, AnonymousStylesAreCachedPerParent) {
  Node *doc = styled("<!doctype html><style>p { color: red; margin-top: 4px }</style><p>x</p><div>y</div>");
  StyleDb *db = node_docdata(doc)->styledb;
  Node *body = velt_document_element(doc)->last_child;
  const ComputedStyle *p = body->first_child->style.computed;
  ComputedStyle *a = anon_style(db, p);
  EXPECT_EQ(anon_style(db, p), a);
  // Null is accepted as a parent and has one cached style of its own.
  EXPECT_EQ(anon_style(db, nullptr), anon_style(db, nullptr));
  EXPECT_NE(anon_style(db, nullptr), a);
  EXPECT_EQ(anon_style(db, body->last_child->style.computed),
            anon_style(db, body->last_child->style.computed));
  // Three parents were used, the p, null and the div, and the repeated calls must not have added
  // to them.
  EXPECT_EQ(db->anon_count, 3);
  // An anonymous box inherits color from its parent, but margin does not inherit: it is back at 0
  // and not the 4px of the p. Display is set to block.
  EXPECT_EQ(a->slots[PROP_COLOR].value.color, p->slots[PROP_COLOR].value.color);
  EXPECT_EQ(a->slots[PROP_DISPLAY].keyword, prop_keyword(PROP_DISPLAY, "block"));
  EXPECT_EQ(a->slots[PROP_MARGIN_TOP].value.len.px, 0);
  velt_node_free(doc);
}

TEST(Cascade, ComputedValueQueries) {
  Node *doc = styled(
      "<!doctype html><style>#a { --x: 1px; color: red } #a::before { content: 'b' }</style>"
      "<p id=a>x</p>");
  Node *p = velt_document_element(doc)->last_child->first_child;
  // The returned string belongs to the caller. Null stands for no value, and freeing null is
  // harmless.
  auto value = [&](const char *pseudo, const char *name) {
    char *v = velt_computed_value(p, pseudo, name);
    std::string s = v ? v : "(null)";
    free(v);
    return s;
  };
  EXPECT_EQ(value(nullptr, "color"), "rgb(255, 0, 0)");
  // An empty pseudo-element name means the element itself, just as null does.
  EXPECT_EQ(value("", "--x"), "1px");
  EXPECT_EQ(value(nullptr, "--y"), "(null)");
  EXPECT_EQ(value(nullptr, "nope"), "(null)");
  // The value comes back in serialized form, with double quotes although the sheet used single
  // ones.
  EXPECT_EQ(value("::before", "content"), "\"b\"");
  EXPECT_EQ(value("::AFTER", "content"), "(null)");
  EXPECT_EQ(value("marker", "content"), "(null)");
  // A text node has no computed values, and only a document can be styled: an element gives -1.
  EXPECT_EQ(velt_computed_value(p->first_child, nullptr, "color"), nullptr);
  EXPECT_EQ(velt_style_document(p, nullptr), -1);
  velt_node_free(doc);
}

TEST(Cascade, ManyCustomPropertiesKeepTheirWinners) {
  // The p rule declares all 300 names, and the stronger #a rule declares the even ones again. The
  // number is large so that finding the winner for each name is tested well beyond a handful of
  // properties.
  std::string low, high;
  for (int i = 0; i < 300; i++) {
    std::string n = std::to_string(i);
    low += "--p" + n + ": low" + n + (i == 7 ? " !important" : "") + "; ";
    if (i % 2 == 0) high += "--p" + n + ": high" + n + "; ";
  }
  Node *doc = styled("<!doctype html><style>p { " + low + "} #a { " + high +
                     "--last: var(--p298) }</style><p id=a>x</p>");
  Node *p = velt_document_element(doc)->last_child->first_child;
  auto value = [&](const std::string &name) {
    char *v = velt_computed_value(p, nullptr, name.c_str());
    std::string s = v ? v : "(null)";
    free(v);
    return s;
  };
  EXPECT_EQ(value("--p0"), "high0");
  EXPECT_EQ(value("--p1"), "low1");
  EXPECT_EQ(value("--p7"), "low7");  // important beats the id
  EXPECT_EQ(value("--p298"), "high298");
  EXPECT_EQ(value("--p299"), "low299");
  // --last has to see the winning value of --p298, not the one that the weaker rule gave it.
  EXPECT_EQ(value("--last"), "high298");
  velt_node_free(doc);
}

TEST(Cascade, IndexedAttributeValuesAndManyKeys) {
  std::string sheet;
  // Thousands of class rules in front of the attribute rules make the sheet's index large. Each
  // z-index equals its class number, so a wrong match shows in the value.
  for (int i = 0; i < 3000; i++)
    sheet += ".c" + std::to_string(i) + " { z-index: " + std::to_string(i) + " } ";
  sheet +=
      "[data-k=\"1\"] { color: red } [data-k=\"\"] { color: blue } [type=\"TEXT\"] { color: green } "
      "[data-x=\"A\" i] { color: yellow } [data-k=\"1\"][title] { margin-top: 3px }";
  Node *doc = styled("<!doctype html><style>" + sheet +
                     "</style><p id=one data-k=1 title=t class='c2999 c5'>x</p><p id=two data-k=10>x</p>"
                     "<p id=empty data-k>x</p><input id=in type=text><p id=x data-x=a>x</p>");
  // Walks the tree for the first element with this id and reads its value; an id that is not found
  // gives "(null)".
  auto value = [&](const char *id, const char *prop) {
    Node *e = nullptr;
    TreeWalk walk;
    walk_start(&walk, doc, nullptr);
    for (Node *n = walk_step(&walk); n && !e; n = walk_step(&walk))
      if (n->type == VELT_ELEMENT && velt_element_get_attr(n, "id") &&
          strcmp(velt_element_get_attr(n, "id"), id) == 0)
        e = n;
    walk_end(&walk);
    char *v = e ? velt_computed_value(e, nullptr, prop) : nullptr;
    std::string s = v ? v : "(null)";
    free(v);
    return s;
  };
  EXPECT_EQ(value("one", "color"), "rgb(255, 0, 0)");
  EXPECT_EQ(value("one", "margin-top"), "3px");
  // The element has both c5 and c2999. Their rules are equally specific, so the later one wins,
  // whatever the order in the class attribute.
  EXPECT_EQ(value("one", "z-index"), "2999");
  // The value 10 must not match [data-k="1"], so the color stays at its initial black.
  EXPECT_EQ(value("two", "color"), "rgb(0, 0, 0)");
  // An attribute written without a value is equal to the empty string, so [data-k=""] matches it.
  EXPECT_EQ(value("empty", "color"), "rgb(0, 0, 255)");
  EXPECT_EQ(value("in", "color"), "rgb(0, 128, 0)");  // type values compare without case
  EXPECT_EQ(value("x", "color"), "rgb(255, 255, 0)");
  velt_node_free(doc);
}

}  // namespace

// Shared styles within one styling call: each part of the key on its own
// turns a hit into a miss.
TEST(StyleShare, EveryPartOfTheKeyCounts) {
  StyleDb *db = styledb_new(nullptr);
  StyleRule rules[2] = {};
  // The key needs only distinct parent addresses, so two rules stand in for styles. This holds as
  // long as the sharing code never reads through the parent or the stored style.
  ComputedStyle *parents[2] = {reinterpret_cast<ComputedStyle *>(&rules[0]),
                               reinterpret_cast<ComputedStyle *>(&rules[1])};
  ComputedStyle *stored = parents[1];
  ShareRef refs[2] = {{&rules[0], 1, 0}, {&rules[1], 1u << 10, 1}};
  ShareKey base = {parents[0], 16, 0, 0, refs, 2, 0};
  // Hashes its own copy of the key after the caller's change, so base stays intact. It returns the
  // stored viewport mark, which is 1 here, so -1 can only mean a miss.
  auto find = [&](ShareKey key) {
    share_key_hash(&key);
    int32_t vp = -1;
    ComputedStyle *s = share_find(db, &key, &vp);
    return s ? vp : -1;
  };
  share_key_hash(&base);
  share_store(db, &base, stored, 1);
  EXPECT_EQ(find(base), -1) << "nothing is kept outside a styling call";
  style_share_begin(db);
  share_store(db, &base, stored, 1);
  EXPECT_EQ(find(base), 1);
  ShareKey k = base;
  k.parent = parents[1];
  EXPECT_EQ(find(k), -1) << "parent";
  k = base, k.root_font_size = 20;
  EXPECT_EQ(find(k), -1) << "root font size";
  k = base, k.root = 1;
  EXPECT_EQ(find(k), -1) << "root";
  k = base, k.pseudo = PE_BEFORE;
  EXPECT_EQ(find(k), -1) << "pseudo-element";
  k = base, k.count = 1;
  EXPECT_EQ(find(k), -1) << "number of matches";
  // Changes one field of the second match at a time and leaves the first alone, so comparing only
  // the start of the list would not be enough.
  for (int field = 0; field < 3; field++) {
    ShareRef changed[2] = {refs[0], refs[1]};
    if (field == 0) changed[1].rule = &rules[0];
    if (field == 1) changed[1].specificity = 1;
    if (field == 2) changed[1].context = 0;
    k = base, k.refs = changed;
    EXPECT_EQ(find(k), -1) << "match field " << field;
  }
  ShareRef swapped[2] = {refs[1], refs[0]};
  k = base, k.refs = swapped;
  EXPECT_EQ(find(k), -1) << "order of the matches";
  // The same matches at another address must hit, so the list is compared by content and not by
  // pointer.
  ShareRef copy[2] = {refs[0], refs[1]};
  k = base, k.refs = copy;
  EXPECT_EQ(find(k), 1) << "equal contents hit";
  StyleDb *other = styledb_new(nullptr);
  // The entry belongs to the database whose styling call is open. The last argument only gives the
  // call somewhere to write the mark.
  EXPECT_EQ(share_find(other, &base, &k.root), nullptr) << "another database";
  style_share_end();
  EXPECT_EQ(find(base), -1) << "forgotten at the end of the call";
  styledb_free(other);
  styledb_free(db);
}

// Returns the first match in tree order, or null when no element has the id. The walk is closed in
// both cases.
Node *by_id(Node *doc, const char *id) {
  TreeWalk walk;
  walk_start(&walk, doc, nullptr);
  Node *e = nullptr;
  for (Node *n = walk_step(&walk); n && !e; n = walk_step(&walk))
    if (n->type == VELT_ELEMENT && velt_element_get_attr(n, "id") && strcmp(velt_element_get_attr(n, "id"), id) == 0)
      e = n;
  walk_end(&walk);
  return e;
}

std::string computed(Node *doc, const char *id, const char *prop) {
  char *v = velt_computed_value(by_id(doc, id), nullptr, prop);
  std::string s = v ? v : "(null)";
  free(v);
  return s;
}

// Elements that a shared style must not be given to, each beside one that
// takes the same rules in the same order.
TEST(StyleShare, ElementsGetTheirOwnValues) {
  // p1 and p2 match the same two rules, but the first rule matches p1 through ".c p" and p2
  // through "#x p". For p1 the specificities tie and the later blue wins; for p2 the id makes red
  // win.
  Node *doc = styled(
      "<!doctype html><style>#x p, .c p { color: red } .d p { color: blue } .w { width: 2em }"
      ".v { width: 10vw } .k { width: min(10px, 5%) } p::before { content: 'b' }</style>"
      "<div class='c d'><p id=p1>1</p></div><div id=x class=d><p id=p2>2</p></div>"
      "<div><span class=w id=w1>a</span></div><div style='font-size: 20px'><span class=w id=w2>b</span></div>"
      "<p id=h1 align=center>c</p><p id=h2 align=right>d</p>"
      "<p id=s1 style='margin-top: 1px'>e</p><p id=s2 style='margin-top: 2px'>f</p>"
      "<p class=v id=v1>g</p><p class=v id=v2>h</p><p class=k id=k1>i</p><p class=k id=k2>j</p>");
  EXPECT_EQ(computed(doc, "p1", "color"), "rgb(0, 0, 255)");
  EXPECT_EQ(computed(doc, "p2", "color"), "rgb(255, 0, 0)") << "same rules, other specificity";
  // 2em is 32px at the default 16px and 40px inside the div with 20px text, so a style shared
  // between these parents would be wrong for one of them.
  EXPECT_EQ(computed(doc, "w1", "width"), "32px");
  EXPECT_EQ(computed(doc, "w2", "width"), "40px") << "same rules, other parent";
  EXPECT_EQ(computed(doc, "h1", "text-align"), "center");
  EXPECT_EQ(computed(doc, "h2", "text-align"), "right") << "presentational hints";
  EXPECT_EQ(computed(doc, "s1", "margin-top"), "1px");
  EXPECT_EQ(computed(doc, "s2", "margin-top"), "2px") << "style attribute";
  EXPECT_EQ(by_id(doc, "v1")->viewport_units, 1);
  EXPECT_EQ(by_id(doc, "v2")->viewport_units, 1) << "a shared style keeps its viewport-units mark";
  EXPECT_EQ(by_id(doc, "h1")->viewport_units, 0);
  ASSERT_NE(by_id(doc, "k1")->style.computed->slots[PROP_WIDTH].tree, nullptr);
  EXPECT_NE(by_id(doc, "k1")->style.computed, by_id(doc, "k2")->style.computed)
      << "each calc() computation keeps its own tree, so its style is not shared";
  // v1 and v2 have equal styles, so their ::before styles, computed over the same parent style,
  // are one record too.
  EXPECT_EQ(by_id(doc, "v1")->before_style, by_id(doc, "v2")->before_style);
  EXPECT_NE(by_id(doc, "v1")->before_style, nullptr);
  // The ::before rule sets no color, so the value must be inherited from p1.
  EXPECT_EQ(by_id(doc, "p1")->style.computed->slots[PROP_COLOR].value.color,
            by_id(doc, "p1")->before_style->slots[PROP_COLOR].value.color);
  EXPECT_NE(by_id(doc, "p2")->before_style, by_id(doc, "p1")->before_style) << "::before over another parent";
  velt_node_free(doc);
}
