// Selector matching on parsed pages and on trees built through the interface:
// the simple selectors, combinators, :has(), the shadow-tree selectors, the
// nesting memo and the per-thread state.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "selector_fixture.h"

namespace {

using selfix::ids;
using selfix::Page;
using selfix::Sel;

struct Case {
  const char *selector;
  const char *ids;
};

void expect_ids(Node *root, std::initializer_list<Case> cases) {
  for (const Case &c : cases) EXPECT_EQ(ids(root, c.selector), c.ids) << c.selector;
}

TEST(SelectorMatch, QuirksIdAndClass) {
  Page quirks("<p id=foo class='Bar baz'>x</p>");
  Page standard("<!DOCTYPE html><p id=foo class='Bar baz'>x</p>");
  ASSERT_EQ(velt_document_quirks(quirks.doc), 1);
  ASSERT_EQ(velt_document_quirks(standard.doc), 0);
  expect_ids(quirks.doc, {{"#Foo", "foo"}, {".bar", "foo"}, {"#foo.BAZ", "foo"}, {"#fo", ""}});
  expect_ids(standard.doc, {{"#Foo", ""}, {".bar", ""}, {"#foo.Bar", "foo"}, {".baz.Bar", "foo"}});
}

TEST(SelectorMatch, Attributes) {
  Page p(
      "<!DOCTYPE html><input id=t type=text data-x=text>"
      "<p id=en lang=en title='a b'></p><p id=enus lang=en-US title=ab></p><p id=english lang=english></p>");
  expect_ids(p.doc, {
                        {"[type=TEXT]", "t"},
                        {"[data-x=TEXT]", ""},
                        {"[data-x=TEXT i]", "t"},
                        {"[TYPE=text s]", "t"},
                        {"[lang|=en]", "en enus"},
                        {"[lang|=EN]", "en enus"},  // lang values compare case-insensitively
                        {"[title^=\"\"]", ""},
                        {"[title$=\"\"]", ""},
                        {"[title*=\"\"]", ""},
                        {"[title=\"\"]", ""},
                        {"[title~=b]", "en"},
                        {"[title~=\"\"]", ""},
                        {"[title^=a]", "en enus"},
                        {"[title$=b]", "en enus"},
                        {"[title*=\" \"]", "en"},
                        {"[title*=B i]", "en enus"},
                        {"[lang]", "en enus english"},
                        {"[ns|lang=en]", "en"},
                    });
}

TEST(SelectorMatch, StructuralPseudoClasses) {
  Page p(
      "<!DOCTYPE html><ul id=u><li id=l1><li id=l2><li id=l3><li id=l4><li id=l5></ul>"
      "<div id=d><b id=b1></b><i id=i1></i><b id=b2></b><i id=i2></i></div>");
  expect_ids(p.doc, {
                        {"li:nth-child(2n+1)", "l1 l3 l5"},
                        {"li:nth-child(odd)", "l1 l3 l5"},
                        {"li:nth-child(-n+3)", "l1 l2 l3"},
                        {"li:nth-child(3)", "l3"},
                        {"li:nth-last-child(2)", "l4"},
                        {"li:nth-child(n+4)", "l4 l5"},
                        {"li:nth-child(0n+0)", ""},
                        {":nth-last-of-type(1)", "u l5 d b2 i2"},
                        {"b:nth-of-type(2)", "b2"},
                        {"i:first-of-type", "i1"},
                        {"#d :last-of-type", "b2 i2"},
                        {"li:first-child", "l1"},
                        {"li:last-child", "l5"},
                        {":only-child", ""},
                        {"b:only-of-type", ""},
                        {":nth-child(2n of b)", "b2"},
                        {":nth-last-child(1 of b)", "b2"},
                        {"li:nth-child(-n -99999999999)", ""},
                        {"li:nth-child(99999999999n)", ""},
                        {"li:nth-child(-99999999999n+1)", "l1"},
                        {"li:nth-child(99999999999n+99999999999)", ""},
                    });
  Node *html = velt_document_element(p.doc);
  Sel root(":root"), first(":first-child"), first_type(":first-of-type");
  EXPECT_TRUE(sellist_match(root.list, html));
  EXPECT_FALSE(sellist_match(first.list, html));  // its parent is the document
  // A fragment's direct child: of-type holds, first-child needs an element parent.
  Node *frag = velt_document_fragment_new(p.doc);
  Node *child = velt_element_new(p.doc, VELT_NS_HTML, "span");
  velt_node_append(frag, child);
  EXPECT_TRUE(sellist_match(first_type.list, child));
  EXPECT_FALSE(sellist_match(first.list, child));
  EXPECT_FALSE(sellist_match(root.list, child));
  velt_node_free(frag);
}

TEST(SelectorMatch, EmptyAndDefined) {
  Node *doc = velt_document_new();
  Node *a = velt_element_new(doc, VELT_NS_HTML, "div"), *b = velt_element_new(doc, VELT_NS_HTML, "div");
  Node *c = velt_element_new(doc, VELT_NS_HTML, "div");
  velt_node_append(a, velt_comment_new(doc, "x", 1));
  velt_node_append(a, velt_text_new(doc, "", 0));
  velt_node_append(b, velt_text_new(doc, " ", 1));
  velt_node_append(c, velt_element_new(doc, VELT_NS_HTML, "br"));
  Sel empty(":empty");
  EXPECT_TRUE(sellist_match(empty.list, a));
  EXPECT_FALSE(sellist_match(empty.list, b));
  EXPECT_FALSE(sellist_match(empty.list, c));

  Node *custom = velt_element_new(doc, VELT_NS_HTML, "x-widget");
  Node *svg = velt_element_new(doc, VELT_NS_SVG, "x-widget");
  Sel defined(":defined");
  EXPECT_TRUE(sellist_match(defined.list, a));
  EXPECT_TRUE(sellist_match(defined.list, svg));
  EXPECT_FALSE(sellist_match(defined.list, custom));
  velt_element_set_defined(custom);
  EXPECT_TRUE(sellist_match(defined.list, custom));

  Sel busy(":--busy"), state(":state(busy)"), idle(":state(idle)");
  EXPECT_FALSE(sellist_match(busy.list, custom));
  velt_element_set_states(custom, "open --busy\tbusy");
  EXPECT_TRUE(sellist_match(busy.list, custom));
  EXPECT_TRUE(sellist_match(state.list, custom));
  EXPECT_FALSE(sellist_match(idle.list, custom));
  velt_node_free(doc);
}

TEST(SelectorMatch, TypeSelectorsByNamespace) {
  Node *doc = velt_document_new();
  Node *html = velt_element_new(doc, VELT_NS_HTML, "div");
  Node *svg = velt_element_new(doc, VELT_NS_SVG, "linearGradient");
  Sel upper("DIV"), exact("linearGradient"), lower("lineargradient");
  EXPECT_TRUE(sellist_match(upper.list, html));
  EXPECT_TRUE(sellist_match(exact.list, svg));
  EXPECT_FALSE(sellist_match(lower.list, svg));
  velt_element_set_attr(svg, "viewBox", "0 0 1 1");
  Sel view("[viewbox]");
  EXPECT_TRUE(sellist_match(view.list, svg));
  velt_node_free(doc);
}

TEST(SelectorMatch, FormStatesAndLinks) {
  Page p(
      "<!DOCTYPE html><form>"
      "<input id=cb type=CheckBox checked><input id=ra type=radio><input id=tx type=text checked>"
      "<select id=se required><option id=op selected></select>"
      "<input id=ro readonly><textarea id=ta disabled></textarea><div id=ce contenteditable></div>"
      "<div id=cf contenteditable=FALSE disabled></div>"
      "<input id=ph placeholder=p value=''><input id=pv placeholder=p value=x>"
      "<details id=dt open></details><a id=ln href=x></a><a id=na></a></form>");
  expect_ids(p.doc, {
                        {":checked", "cb op"},
                        {":disabled", "ta"},
                        {"input:enabled", "cb ra tx ro ph pv"},
                        {":required", "se"},
                        {"input:optional", "cb ra tx ro ph pv"},
                        {":read-write", "cb ra tx ce ph pv"},
                        {"[id]:read-only", "se op ro ta cf dt ln na"},
                        {":placeholder-shown", "ph"},
                        {":open", "dt"},
                        {":link, :any-link", "ln"},
                        {":visited, :hover, :focus, :active-view-transition-type(x)", ""},
                        {"[id]:valid", "cb ra tx se op ro ta ph pv"},
                    });
}

TEST(SelectorMatch, LangAndDir) {
  Page p(
      "<!DOCTYPE html><div id=g lang=en-GB><p id=p><b id=de lang=de><i id=i></i></b></p></div>"
      "<div id=r dir=RTL><span id=s dir=auto></span></div><div id=n></div>");
  expect_ids(p.doc, {
                        {":lang(en)", "g p"},
                        {":lang(EN-gb)", "g p"},
                        {":lang(e)", ""},
                        {":lang(de)", "de i"},
                        {"[id]:dir(rtl)", "r s"},
                        {"[id]:dir(ltr)", "g p de i n"},
                    });
  // No lang anywhere: no match.
  Page bare("<!DOCTYPE html><p id=x>");
  EXPECT_EQ(ids(bare.doc, ":lang(en)"), "");
}

TEST(SelectorMatch, LogicalCombinations) {
  Page p("<!DOCTYPE html><div id=a class='x y'></div><div id=b class=x></div><p id=c></p>");
  expect_ids(p.doc, {
                        {"[id]:not(.x)", "c"},
                        {"[id]:not(.y, p)", "b"},
                        {":is(.y, p)", "a c"},
                        {":where(#b)", "b"},
                        {":is(1x, p)", "c"},
                        {":is(1x)", ""},
                        {"div:not(:is(.y))", "b"},
                    });
}

TEST(SelectorMatch, Combinators) {
  // The nearest .b is not a child of .a, the one above it is: the child step
  // must fail softly and let the descendant walk go on.
  Page p(
      "<!DOCTYPE html><div class=a id=a><div class=b id=b1><div class=b id=b2><span class=c id=c></span>"
      "</div></div></div><p id=p1></p><p id=p2 class=q></p><p id=p3></p>");
  expect_ids(p.doc, {
                        {".a > .b .c", "c"},
                        {".a > .b > .c", ""},
                        {".b > .b > .c", "c"},
                        {".a .c", "c"},
                        {".x .c", ""},
                        {"p + p", "p2 p3"},
                        {".q + p", "p3"},
                        {".q ~ p", "p3"},
                        {"div ~ .q", "p2"},
                        {"div + p ~ p", "p2 p3"},
                        {"body > p:first-of-type", "p1"},
                    });
}

TEST(SelectorMatch, Has) {
  Page p(
      "<!DOCTYPE html><div id=p1><span id=s1></span><span class=a id=s2></span></div><div id=p2></div>"
      "<div class=a id=p3></div><section id=w><div id=q><b class=a id=deep></b></div></section>");
  expect_ids(p.doc, {
                        {"[id]:has(> .a)", "p1 q"},
                        {"[id]:has(.a)", "p1 w q"},   // not following siblings
                        {"[id]:has(+ .a)", "s1 p2"},  // not descendants
                        {"[id]:has(~ .a)", "p1 s1 p2"},
                        {"[id]:has(+ div .a)", ""},
                        {"[id]:has(> div > .a)", "w"},
                        {"[id]:has(.a, + .a)", "p1 s1 p2 w q"},
                        {"div:not(:has(*))", "p2 p3"},
                    });
}

TEST(SelectorMatch, Scope) {
  Page p("<!DOCTYPE html><div id=a><p id=b></p></div>");
  Node *a = selfix::by_id(p.doc, "a");
  Sel scope(":scope"), child(":scope > p");
  Node *html = velt_document_element(p.doc);
  EXPECT_TRUE(sellist_match(scope.list, html));  // without a scope element: :root
  selector_scope(a);
  EXPECT_FALSE(sellist_match(scope.list, html));
  EXPECT_TRUE(sellist_match(scope.list, a));
  EXPECT_TRUE(sellist_match(child.list, selfix::by_id(p.doc, "b")));
  selector_scope(nullptr);
  EXPECT_FALSE(sellist_match(child.list, selfix::by_id(p.doc, "b")));
}

// A host with a shadow tree: div.theme > div#host.h { shadow: p.x > span.y, slot }
// and a light child span.s.
struct ShadowPage {
  Node *doc = velt_document_new();
  Node *theme, *host, *shadow, *x, *y, *slot, *light;
  Node *el(const char *name, const char *cls) {
    Node *n = velt_element_new(doc, VELT_NS_HTML, name);
    if (cls) velt_element_set_attr(n, "class", cls);
    return n;
  }
  ShadowPage() {
    Node *html = el("html", nullptr);
    velt_node_append(doc, html);
    theme = el("div", "theme");
    host = el("div", "h");
    velt_node_append(html, theme);
    velt_node_append(theme, host);
    shadow = velt_attach_shadow(host, 1);
    x = el("p", "x");
    y = el("span", "y");
    slot = el("slot", nullptr);
    velt_node_append(shadow, x);
    velt_node_append(x, y);
    velt_node_append(shadow, slot);
    light = el("span", "s");
    velt_node_append(host, light);
  }
  ~ShadowPage() { velt_node_free(doc); }
};

TEST(SelectorMatch, HostSelectors) {
  ShadowPage s;
  struct HostCase {
    const char *selector;
    Node *ShadowPage::*element;
    bool in_context, without;
  } cases[] = {
      {":host", &ShadowPage::host, true, false},
      {":host(.h)", &ShadowPage::host, true, false},
      {":host(.other)", &ShadowPage::host, false, false},
      {":host-context(.theme)", &ShadowPage::host, true, false},
      {":host-context(.h)", &ShadowPage::host, true, false},
      {":host-context(.nope)", &ShadowPage::host, false, false},
      {":host .x", &ShadowPage::x, true, false},
      {":host > .x", &ShadowPage::x, true, false},
      {":host .y", &ShadowPage::y, true, false},
      {":host > .y", &ShadowPage::y, false, false},
      {":host(.h) .y", &ShadowPage::y, true, false},
      {":host-context(.theme) > .x", &ShadowPage::x, true, false},
      {":is(:host) .x", &ShadowPage::x, true, false},
      {".theme .x", &ShadowPage::x, false, false},  // the tree's own selectors stop at its root
      {".x", &ShadowPage::x, true, true},
      {".theme .h", &ShadowPage::host, true, true},
  };
  for (const HostCase &c : cases) {
    Sel sel(c.selector);
    ASSERT_TRUE(sel.list) << c.selector;
    selector_shadow(s.shadow);
    EXPECT_EQ(sellist_match(sel.list, s.*c.element), c.in_context) << c.selector;
    selector_shadow(nullptr);
    EXPECT_EQ(sellist_match(sel.list, s.*c.element), c.without) << c.selector << " without context";
  }
  // Another tree's root as context does not count.
  Node *other = velt_element_new(s.doc, VELT_NS_HTML, "div");
  Node *other_root = velt_attach_shadow(other, 1);
  Sel host(":host");
  selector_shadow(other_root);
  EXPECT_FALSE(sellist_match(host.list, s.host));
  selector_shadow(nullptr);
  velt_node_free(other);
}

TEST(SelectorMatch, HostQueries) {
  struct HostFlag {
    const char *selector;
    int has_host;
  } cases[] = {
      {":host", 1},      {":host(.a)", 1},         {":host-context(.a)", 1},
      {":is(:host)", 1}, {":where(.a, :host)", 1}, {":is(:host .a)", 0},
      {":host .a", 0},   {":not(:host)", 0},       {".a", 0},
  };
  for (const HostFlag &c : cases) {
    Sel s(c.selector);
    ASSERT_TRUE(s.list) << c.selector;
    EXPECT_EQ(selector_has_host(s.list, 0), c.has_host) << c.selector;
  }
  Sel one(".a");
  EXPECT_EQ(selector_has_host(one.list, 1), 0);
  EXPECT_EQ(selector_has_host(nullptr, 0), 0);
}

TEST(SelectorMatch, Slotted) {
  ShadowPage s;
  Sel slotted("::slotted(.s)"), other("::slotted(p)"), plain(".s"), host_arg("::slotted(:host)");
  selector_shadow(s.shadow);
  EXPECT_EQ(selector_slotted(slotted.list, 0, s.light), 1);
  EXPECT_EQ(selector_slotted(other.list, 0, s.light), 0);
  EXPECT_EQ(selector_slotted(plain.list, 0, s.light), 0);
  // The argument is matched without the shadow context, which comes back afterwards.
  EXPECT_EQ(selector_slotted(host_arg.list, 0, s.host), 0);
  EXPECT_EQ(selector_slotted(slotted.list, 0, velt_text_new(s.doc, "t", 1)), 0);
  Sel host(":host");
  EXPECT_TRUE(sellist_match(host.list, s.host));
  selector_shadow(nullptr);
}

TEST(SelectorMatch, Parts) {
  ShadowPage s;
  Sel part("::part(label)"), two("::part(label icon)"), before("x-a::part(label)::before"),
      hover("::part(label):hover"), scoped("::part(label):open"), plain(".a"), bare("::before");
  ASSERT_TRUE(before.list && scoped.list && hover.list && two.list);
  EXPECT_EQ(selector_part(part.list, 0), &part.simple(0, 0, 0));
  EXPECT_EQ(selector_part(before.list, 0), &before.simple(0, 0, 1));
  EXPECT_EQ(selector_part(plain.list, 0), nullptr);
  EXPECT_EQ(selector_part(bare.list, 0), nullptr);
  EXPECT_EQ(selector_part(part.list, 3), nullptr);

  Node *el = s.x;
  struct PartCase {
    const Sel *sel;
    const char *names;
    int want;
  } cases[] = {
      {&part, "label", 1},  {&part, "icon  label\n", 1}, {&part, "labels", 0},      {&part, "Label", 0},
      {&part, "", 0},       {&two, "label", 0},          {&two, "icon x label", 1}, {&before, "label", 1},
      {&hover, "label", 0}, {&scoped, "label", 0},       {&plain, "label", 0},
  };
  for (const PartCase &c : cases)
    EXPECT_EQ(selector_part_match(c.sel->list, 0, c.names, el), c.want) << c.names;
  velt_element_set_attr(el, "open", "");
  EXPECT_EQ(selector_part_match(scoped.list, 0, "label", el), 1);

  // Names up to 127 bytes match; longer ones never do.
  std::string name127(127, 'n'), name128(128, 'n');
  Sel long_ok(("::part(" + name127 + ")").c_str()), too_long(("::part(" + name128 + ")").c_str());
  EXPECT_EQ(selector_part_match(long_ok.list, 0, name127.c_str(), el), 1);
  EXPECT_EQ(selector_part_match(too_long.list, 0, name128.c_str(), el), 0);
  // Matching ::part() as a selector stops at it: the host's own compound.
  Sel host_part(".h::part(label):hover");
  EXPECT_TRUE(sellist_match(host_part.list, s.host));
}

TEST(SelectorMatch, WordIn) {
  struct WordCase {
    const char *list, *word;
    int nocase, want;
  } cases[] = {
      {"a b", "b", 0, 1}, {"a\tb\nc\fd\re", "d", 0, 1}, {"ab", "a", 0, 0},
      {"A b", "a", 0, 0}, {"A b", "a", 1, 1},           {"a  b", "", 0, 0},
      {"", "a", 0, 0},    {"a\vb", "b", 0, 0},          {" x ", "x", 0, 1},
  };
  for (const WordCase &c : cases)
    EXPECT_EQ(word_in(c.list, c.word, c.nocase), c.want) << c.list << '|' << c.word;
  EXPECT_EQ(word_in(nullptr, "a", 0), 0);
}

TEST(SelectorMatch, NestingAgainstParentList) {
  // 40 siblings; only the fourth is .p. Matching "& ~ .c" tries & on every
  // earlier sibling, more than the memo's 16 entries.
  std::string html = "<!DOCTYPE html><div id=top class=p><b id=in class=c></b></div><main>";
  for (int i = 0; i < 40; i++)
    html += "<i id=s" + std::to_string(i) + (i == 3 ? " class=p" : i % 2 ? " class=c" : "") + "></i>";
  Page page(html);
  Sel parent(".p"), grand("#top");
  Sel sibling("~ .c", parent.list), desc(".c", parent.list), both(":is(&) ~ &.c, & > .c", parent.list);
  Sel nested_twice("&", grand.list);
  Sel flat_sibling(".p ~ .c"), flat_desc(".p .c"), flat_both(".p ~ .p.c, .p > .c");
  ASSERT_TRUE(sibling.list && desc.list && both.list);
  EXPECT_EQ(selfix::matched_ids(page.doc, sibling.list), selfix::matched_ids(page.doc, flat_sibling.list));
  EXPECT_EQ(selfix::matched_ids(page.doc, desc.list), "in");
  EXPECT_EQ(selfix::matched_ids(page.doc, desc.list), selfix::matched_ids(page.doc, flat_desc.list));
  EXPECT_EQ(selfix::matched_ids(page.doc, both.list), selfix::matched_ids(page.doc, flat_both.list));
  Node *last = selfix::by_id(page.doc, "s39");
  ASSERT_TRUE(last);
  EXPECT_TRUE(sellist_match(sibling.list, last));
  EXPECT_FALSE(sellist_match(sibling.list, selfix::by_id(page.doc, "s1")));
  EXPECT_EQ(sellist_max_spec(sibling.list, last), 2048u);
  EXPECT_EQ(sellist_max_spec(sibling.list, selfix::by_id(page.doc, "s1")), 0u);
  // A list nested in a nested list: & reaches the grandparent through its parent.
  Sel inner(".c", nested_twice.list);
  EXPECT_EQ(selfix::matched_ids(page.doc, inner.list), "in");
}

TEST(SelectorMatch, MaxSpecAndIndex) {
  Page p("<!DOCTYPE html><p id=a class=b>");
  Node *el = selfix::by_id(p.doc, "a");
  Sel list("p, .b, #a, div#a, .nope");
  EXPECT_EQ(sellist_max_spec(list.list, el), 1u << 20);
  EXPECT_EQ(selector_match(list.list, 3, el), 0);
  EXPECT_EQ(selector_match(list.list, 1, el), 1);
  EXPECT_EQ(selector_match(list.list, 5, el), 0);
  EXPECT_EQ(selector_match(list.list, -1, el), 0);
  EXPECT_EQ(selector_match(list.list, 0, p.doc), 0);  // not an element
}

TEST(SelectorMatch, StatePerThread) {
  Page p("<!DOCTYPE html><div id=a></div><div id=b></div>");
  Node *a = selfix::by_id(p.doc, "a"), *b = selfix::by_id(p.doc, "b");
  Sel scope(":scope");
  std::atomic<int> wrong{0};
  auto worker = [&](Node *mine, Node *other) {
    selector_scope(mine);
    for (int i = 0; i < 20000; i++) {
      if (!sellist_match(scope.list, mine) || sellist_match(scope.list, other)) wrong++;
      if (i % 100 == 0) selector_scope(mine);  // keep writing while the other thread reads
    }
    selector_scope(nullptr);
  };
  std::thread ta(worker, a, b), tb(worker, b, a);
  ta.join();
  tb.join();
  EXPECT_EQ(wrong.load(), 0);
  // This thread's scope was never set.
  EXPECT_FALSE(sellist_match(scope.list, a));

  // The shadow context, likewise: set on one thread, unseen on the other.
  ShadowPage sp;
  Sel host(":host .y");
  std::atomic<int> seen_with{0}, seen_without{0};
  auto matcher = [&](Node *context, std::atomic<int> &seen) {
    selector_shadow(context);
    for (int i = 0; i < 5000; i++) seen += sellist_match(host.list, sp.y);
    selector_shadow(nullptr);
  };
  std::thread with(matcher, sp.shadow, std::ref(seen_with)),
      without(matcher, nullptr, std::ref(seen_without));
  with.join();
  without.join();
  EXPECT_EQ(seen_with.load(), 5000);
  EXPECT_EQ(seen_without.load(), 0);
}

// Positions counted one by one, as matching without the caches does.
std::string nth_ids_uncached(Node *root, const char *selector) {
  return ids(root, selector);
}

std::string nth_ids_cached(Node *root, const char *selector) {
  selector_cache_begin();
  std::string out = ids(root, selector);
  selector_cache_end();
  return out;
}

TEST(SelectorMatch, SiblingPositionsFromTheCachesMatchCounting) {
  std::string markup = "<!doctype html><div id=box>";
  for (int i = 1; i <= 90; i++) {
    std::string id = std::to_string(i);
    markup += i % 3 ? "<li id=l" + id + (i % 2 ? " class=i" : "") + "></li>" : "<p id=p" + id + "></p>";
  }
  Page p(markup + "</div>");
  const char *selectors[] = {":nth-child(3n+1)",
                             ":nth-last-child(2n)",
                             "li:nth-of-type(5n)",
                             "p:nth-last-of-type(odd)",
                             ":nth-child(2n of .i)",
                             ":nth-last-child(3n+2 of li)",
                             "li:nth-child(-n+40)",
                             ":nth-last-child(n+25 of .i)",
                             "#l1 ~ p",
                             "#p60 ~ .i",
                             "div #l4 ~ li",
                             "#box > #p45 ~ *"};
  for (const char *sel : selectors) {
    std::string counted = nth_ids_uncached(p.doc, sel);
    EXPECT_FALSE(counted.empty()) << sel;
    EXPECT_EQ(nth_ids_cached(p.doc, sel), counted) << sel;
  }
  EXPECT_EQ(nth_ids_cached(p.doc, "#p87 ~ li"), "l88 l89");
  EXPECT_EQ(nth_ids_cached(p.doc, ".none ~ li, #l89 ~ .i"), "");
  // The 88th child counted from the end is the third: l2 is second, p3 third.
  EXPECT_EQ(nth_ids_cached(p.doc, ":nth-last-child(88)"), "p3");
  // Positions follow an insertion, also inside one cached stretch.
  Node *box = selfix::by_id(p.doc, "box");
  selector_cache_begin();
  Sel first(":nth-child(1)");
  EXPECT_TRUE(sellist_match(first.list, selfix::by_id(p.doc, "l1")));
  Node *fresh = velt_element_new(p.doc, VELT_NS_HTML, "li");
  velt_node_insert_before(box, fresh, box->first_child);
  EXPECT_TRUE(sellist_match(first.list, fresh));
  EXPECT_FALSE(sellist_match(first.list, selfix::by_id(p.doc, "l1")));
  selector_cache_end();
  EXPECT_EQ(nth_ids_cached(p.doc, ":nth-child(2)"), "l1");
}

// Within one pass the caches answer for elements asked in tree order (their
// cursor), backwards and shuffled (their index), with text and comments
// between the elements and two of-lists over the same children.
TEST(SelectorMatch, SiblingPositionsInAnyOrder) {
  std::string markup = "<!doctype html><div id=a>";
  for (int i = 1; i <= 300; i++) {
    markup += i % 4 ? "<li" : "<p";
    markup += i % 3 ? " class=i>" : ">";
    markup += i % 7 ? "" : " t <!--c-->";
    markup += i % 4 ? "</li>" : "</p>";
    if (i % 5 == 0) markup += "x";
  }
  Page p(markup + "</div><div id=b><li class=i></li><li></li></div>");
  std::vector<Node *> els;
  for (Node *n = p.doc; n; n = selfix::next_node(n, p.doc))
    if (n->type == VELT_ELEMENT && n->parent && n->parent->type == VELT_ELEMENT &&
        velt_element_get_attr(n->parent, "id"))
      els.push_back(n);
  ASSERT_EQ(els.size(), 302u);
  Sel sels[] = {Sel(":nth-child(3n+1)"), Sel(":nth-last-child(2n)"), Sel("li:nth-of-type(5n+2)"),
                Sel(":nth-last-of-type(4n)"), Sel(":nth-child(2n of .i)"), Sel(":nth-last-child(3n of li)")};
  std::vector<std::vector<int>> counted;
  for (Sel &s : sels) {
    std::vector<int> row;
    for (Node *e : els) row.push_back(sellist_match(s.list, e));
    counted.push_back(row);
  }
  std::vector<size_t> order(els.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::vector<std::vector<size_t>> orders = {order, std::vector<size_t>(order.rbegin(), order.rend())};
  for (size_t i = 0; i < order.size(); i++) std::swap(order[i], order[(i * 7919) % order.size()]);
  orders.push_back(order);
  for (size_t o = 0; o < orders.size(); o++) {
    selector_cache_begin();
    for (size_t i : orders[o])
      for (size_t k = 0; k < std::size(sels); k++)
        ASSERT_EQ(sellist_match(sels[k].list, els[i]), counted[k][i]) << "order " << o << " selector " << k
                                                                       << " element " << i;
    // From the last li back to the first ones: the entries after one
    // list's last child are another list's first children.
    for (size_t k : {4, 5})
      for (size_t i = 0; i < 8; i++) {
        ASSERT_EQ(sellist_match(sels[k].list, els[298]), counted[k][298]);
        ASSERT_EQ(sellist_match(sels[k].list, els[i]), counted[k][i]) << "selector " << k << " element " << i;
      }
    selector_cache_end();
  }
}

TEST(SelectorMatch, HasChainsOverDeepTrees) {
  Page p("<!doctype html><div id=a class=x><div id=b><p id=c><b id=d></b></p></div><i id=e></i></div>");
  expect_ids(p.doc, {{"#b:has(.x p)", ""},  // the x is above the anchor
                     {"div:has(> div p)", "a"},
                     {"div:has(div > p)", "a"},
                     {"div:has(> p > b)", "b"},
                     {"div:has(p b)", "a b"},
                     {"div:has(> i, > p)", "a b"},
                     {":has(> p b)", "b"}});
  // Depth 3000, iteratively: every div with at least eight divs between it and the p.
  const int depth = 3000;
  std::string markup = "<!doctype html><body>";
  for (int i = 0; i < depth; i++) markup += "<div>";
  markup += "<p></p>";
  Page deep(markup);
  Sel has("div:has(div div div div div div div div p)");
  Sel none("div:has(div div div div div div div div b)");
  int matched = 0, wrong = 0;
  selector_cache_begin();
  for (Node *n = deep.doc; n; n = selfix::next_node(n, deep.doc)) {
    if (n->type != VELT_ELEMENT || n->tag != TAG_DIV) continue;
    matched += sellist_match(has.list, n);
    wrong += sellist_match(none.list, n);
  }
  selector_cache_end();
  EXPECT_EQ(matched, depth - 8);
  EXPECT_EQ(wrong, 0);
}

// Anchors whose subtree holds about as many elements as are walked one by one
// before the chain bits take over: the .x is the last of n elements below.
TEST(SelectorMatch, HasAroundTheWalkLimit) {
  std::string markup = "<!doctype html><body>";
  std::string x_below, x_child, x_in_span, any_i;
  auto add = [](std::string &list, const std::string &id) { list += (list.empty() ? "" : " ") + id; };
  for (int n = 60; n <= 70; n++) {
    std::string k = std::to_string(n);
    markup += "<div id=d" + k + ">";
    for (int i = 1; i < n; i++) markup += "<i></i>";
    markup += "<b class=x></b></div><div id=e" + k + ">";
    for (int i = 0; i < n; i++) markup += "<i></i>";
    markup += "</div><div id=f" + k + "><span>";
    for (int i = 2; i < n; i++) markup += "<i></i>";
    markup += "<b class=x></b></span></div>";
    add(x_below, "d" + k);
    add(x_below, "f" + k);
    add(x_child, "d" + k);
    add(x_in_span, "f" + k);
    for (const char *c : {"d", "e", "f"}) add(any_i, c + k);
  }
  Page p(markup);
  expect_ids(p.doc, {{"div:has(.x)", x_below.c_str()},
                     {"div:has(> .x)", x_child.c_str()},
                     {"div:has(span > .x)", x_in_span.c_str()},
                     {"div:has(> span .x)", x_in_span.c_str()},
                     {"div:has(i)", any_i.c_str()},
                     {"div:has(.y)", ""}});
}

}  // namespace
