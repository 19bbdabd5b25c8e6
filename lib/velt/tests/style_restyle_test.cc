// Styling entry points: rebuild decisions, change marking, incremental
// restyle against a fresh full styling, updates and style dumps.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "style/engine.h"

namespace {

// Runs the styling entry points on small parsed pages and checks computed values along with the
// engine's own bookkeeping. Page owns a parsed document, and Sheets plays the network behind the
// fetch callback. A typical test parses, styles once with velt_style_document, changes the tree
// through the node and attribute calls, runs velt_document_update or a second styling, then reads
// values back. Restyle marks, the restyle list and the style serial show how much work was done:
// the serial moves when the sheets are rebuilt, not when elements are merely restyled. The closing
// test compares seeded random changes with a fresh parse and full styling of the same markup.
struct Sheets {
  std::map<std::string, std::string> answers;  // "pending" for a pending one
  // Answers with 0 and a filled buffer, 1 while the answer is pending, or 2 for an address not in
  // the map. The buffer comes from xmalloc and is not kept here, so it passes to the caller.
  static int fetch(void *user, const char *url, uint8_t **data, size_t *len) {
    auto &a = static_cast<Sheets *>(user)->answers;
    auto it = a.find(url);
    if (it == a.end()) return 2;
    if (it->second == "pending") return 1;
    *len = it->second.size();
    *data = static_cast<uint8_t *>(xmalloc(*len + 1));
    // The extra byte keeps the allocation above zero for an empty sheet and is left unset, so *len
    // alone says where the data ends.
    memcpy(*data, it->second.data(), *len);
    return 0;
  }
};

struct Page {
  Node *doc;
  explicit Page(const std::string &markup) : doc(velt_html_parse(markup.data(), markup.size(), nullptr)) {}
  ~Page() { velt_node_free(doc); }
  // A copy would hold the same doc pointer, and both destructors would free it.
  Page(const Page &) = delete;
  Page &operator=(const Page &) = delete;
  DocumentData *d() const { return doc->d1.doc; }
  // Gives the first element in walk order whose id matches, or null, which the callers here pass
  // on unchecked; a mistyped id therefore shows up inside the call that receives it.
  Node *by_id(const char *id) const {
    TreeWalk walk;
    walk_start(&walk, doc, nullptr);
    Node *found = nullptr;
    for (Node *n = walk_step(&walk); n && !found; n = walk_step(&walk))
      if (n->type == VELT_ELEMENT && velt_element_get_attr(n, "id") &&
          strcmp(velt_element_get_attr(n, "id"), id) == 0)
        found = n;
    // The loop stops through its condition instead of returning, so that walk_end is reached after
    // every walk_start.
    walk_end(&walk);
    return found;
  }
  // A null result becomes the text "(null)", so a failed comparison prints something readable
  // instead of building a string from a null pointer.
  std::string value(const char *id, const char *prop) const {
    char *v = velt_computed_value(by_id(id), nullptr, prop);
    std::string s = v ? v : "(null)";
    free(v);
    return s;
  }
};

// Follows one link through its states: 0 while the fetch is pending, 1 once the sheet is in, -1
// after a failed fetch. The serial must hold still as long as the answer stays the same.
TEST(Restyle, PendingLinkKeepsTheDatabaseUntilItAnswers) {
  Sheets sheets;
  sheets.answers["http://x/a.css"] = "pending";
  StyleOptions o = {};
  o.document_url = "http://x/page.html";
  o.fetch = Sheets::fetch;
  o.fetch_user = &sheets;
  Page p("<!doctype html><link id=l rel=stylesheet href=a.css><p id=p>x</p>");
  ASSERT_EQ(velt_style_document(p.doc, &o), 0);
  uint64_t serial = style_serial(p.doc);
  EXPECT_EQ(velt_link_sheet(p.by_id("l")), 0);
  // Asks again while the answer is still pending. Nothing new has arrived, so the database must be
  // kept and the serial must not move.
  velt_style_document(p.doc, &o);
  EXPECT_EQ(style_serial(p.doc), serial);
  sheets.answers["http://x/a.css"] = "p { color: red }";
  velt_style_document(p.doc, &o);
  EXPECT_NE(style_serial(p.doc), serial);
  EXPECT_EQ(velt_link_sheet(p.by_id("l")), 1);
  EXPECT_EQ(p.value("p", "color"), "rgb(255, 0, 0)");
  sheets.answers.erase("http://x/a.css");
  // b.css has no entry in the map, so fetch returns 2 and the link reports failure.
  velt_element_set_attr(p.by_id("l"), "href", "b.css");
  velt_style_document(p.doc, &o);
  EXPECT_EQ(velt_link_sheet(p.by_id("l")), -1);
  // An element that is no link gives 0 as well, so 0 alone does not prove that a fetch is pending.
  EXPECT_EQ(velt_link_sheet(p.by_id("p")), 0);
}

// Each change should mark the elements whose selectors could now match differently, and no others.
// The sheet has one rule that reads child content and one that reads a class across siblings.
TEST(Restyle, MarksFollowWhatSelectorsRead) {
  Page p(
      "<!doctype html><style>p:empty { color: red } .x + b { color: red }</style>"
      "<div id=d><p id=p></p><i id=i></i><b id=b></b></div><span id=s></span>");
  velt_style_document(p.doc, nullptr);
  DocumentData *d = p.d();
  // No selector here reads the style attribute, so #s is the one element listed, with the lowest
  // mark.
  velt_element_set_attr(p.by_id("s"), "style", "color: blue");
  ASSERT_EQ(d->restyle_count, 1);
  EXPECT_EQ(d->restyle[0], p.by_id("s"));
  EXPECT_EQ(p.by_id("s")->restyle_mark, 1);
  velt_style_document(p.doc, nullptr);
  EXPECT_EQ(d->restyle_count, 0);
  EXPECT_EQ(p.value("s", "color"), "rgb(0, 0, 255)");

  Node *p_el = p.by_id("p");
  // The text ends the :empty match on #p, so its red has to fall back to the initial black.
  velt_node_append(p_el, velt_text_new(p.doc, "t", 1));
  EXPECT_GE(p_el->restyle_mark, 1);
  velt_style_document(p.doc, nullptr);
  EXPECT_EQ(p.value("p", "color"), "rgb(0, 0, 0)");

  // ".x + b" reads the class of the preceding sibling, so a change on #i must reach #b too. #i
  // gets mark 2 where the style attribute gave 1, and #s, outside the div, stays at 0.
  velt_element_set_attr(p.by_id("i"), "class", "x");
  EXPECT_EQ(p.by_id("i")->restyle_mark, 2);
  EXPECT_GE(p.by_id("b")->restyle_mark, 1);
  EXPECT_EQ(p.by_id("s")->restyle_mark, 0);
  velt_style_document(p.doc, nullptr);
  EXPECT_EQ(p.value("b", "color"), "rgb(255, 0, 0)");
}

TEST(Restyle, FullListFallsBackToRestyleAll) {
  std::string page = "<!doctype html><div>";
  // One element more than the 8192 the restyle list holds, so the last change is the one that does
  // not fit.
  for (int i = 0; i < 8193; i++) page += "<i></i>";
  Page p(page + "</div>");
  velt_style_document(p.doc, nullptr);
  // Steps from html to its last child, body, which the parser supplies, and from there to the div.
  Node *div = velt_document_element(p.doc)->last_child->first_child;
  int n = 0;
  for (Node *c = div->first_child; c; c = c->next_sibling)
    velt_element_set_attr(c, "title", std::to_string(n++).c_str());
  EXPECT_EQ(p.d()->restyle_all, 1);
  EXPECT_EQ(p.d()->restyle_count, 8192);
  // The element that found the list full carries no mark; only restyle_all makes sure it is styled
  // again.
  EXPECT_EQ(div->last_child->restyle_mark, 0);
  // The counter runs on across stylings, so the test takes a difference.
  uint64_t before = element_style_calls;
  velt_style_document(p.doc, nullptr);
  // The 8193 i elements plus html, head, body and div: each element is styled exactly once, 8197
  // calls in all.
  EXPECT_EQ(element_style_calls - before, 8193u + 4u);
  EXPECT_EQ(p.d()->restyle_all, 0);
  // Marks set before the list overflowed must be cleared on the restyle-all route as well, or
  // later changes would start from stale marks.
  EXPECT_EQ(div->first_child->restyle_mark, 0);
}

// The return value is 1 when an update did work and 0 when there was none to do. It is also 0
// before the first styling and when the argument is not the document node.
TEST(Restyle, UpdateReportsWhetherItRan) {
  Page p("<!doctype html><style>.on { color: red }</style><p id=p>x</p>");
  EXPECT_EQ(velt_document_update(p.doc), 0);
  velt_style_document(p.doc, nullptr);
  EXPECT_EQ(velt_document_update(p.doc), 0);
  ASSERT_EQ(velt_layout_document(p.doc, 800, 600), 0);
  ASSERT_NE(p.d()->layout, nullptr);
  EXPECT_EQ(p.d()->layout->viewport_w, 800);
  velt_element_set_attr(p.by_id("p"), "class", "on");
  EXPECT_EQ(velt_document_update(p.doc), 1);
  EXPECT_EQ(p.value("p", "color"), "rgb(255, 0, 0)");
  EXPECT_EQ(velt_document_update(p.doc), 0);
  // The layout remembers the serial it was made for. A difference after the update would mean that
  // it belongs to an older set of sheets.
  EXPECT_EQ(p.d()->layout->style_serial, style_serial(p.doc));
  EXPECT_EQ(velt_document_update(velt_document_element(p.doc)), 0);
}

// A class change restyles elements but leaves the sheets alone, so the serial stays. Options that
// are all zero must count as equal to no options, otherwise the last call would rebuild the
// database.
TEST(Restyle, NoOptionsKeepTheDatabaseAcrossUpdates) {
  Page p("<!doctype html><style>.on { color: red }</style><p id=p>x</p>");
  velt_style_document(p.doc, nullptr);
  uint64_t serial = style_serial(p.doc);
  velt_element_set_attr(p.by_id("p"), "class", "on");
  EXPECT_EQ(velt_document_update(p.doc), 1);
  EXPECT_EQ(p.value("p", "color"), "rgb(255, 0, 0)");
  EXPECT_EQ(style_serial(p.doc), serial);
  StyleOptions zeros = {};
  velt_style_document(p.doc, &zeros);
  EXPECT_EQ(style_serial(p.doc), serial);
}

// Each change below alters what the sheets say, made after a class change
// has been styled (so the sources were last seen unchanged).
TEST(Restyle, SheetChangesAfterOtherChangesStillRestyle) {
  // The lambdas capture nothing, so they convert to plain function pointers and the table can be
  // static. A null color sends the check to #host instead of #p.
  struct Case {
    const char *name;
    void (*change)(Page &p);
    const char *color;  // of #p afterwards
  };
  static const Case cases[] = {
      {"style text set", [](Page &p) { velt_node_set_data(p.by_id("s")->first_child, "p{color:lime}", 13); },
       "rgb(0, 255, 0)"},
      {"style text appended", [](Page &p) { velt_node_append(p.by_id("s"), velt_text_new(p.doc, "p{color:lime}", 13)); },
       "rgb(0, 255, 0)"},
      {"style text removed", [](Page &p) { velt_node_remove(p.by_id("s")->first_child); }, "rgb(0, 0, 0)"},
      {"style removed", [](Page &p) { velt_node_remove(p.by_id("s")); }, "rgb(0, 0, 0)"},
      {"style media", [](Page &p) { velt_element_set_attr(p.by_id("s"), "media", "print"); }, "rgb(0, 0, 0)"},
      {"div holding a style inserted",
       [](Page &p) {
         // The style element arrives inside a div, so looking only at the root of the inserted
         // subtree would miss it. Its rule wins over the red one because both have the same
         // specificity and it comes later in the document.
         Node *div = velt_element_new(p.doc, VELT_NS_HTML, "div");
         Node *style = velt_element_new(p.doc, VELT_NS_HTML, "style");
         velt_node_append(style, velt_text_new(p.doc, "p{color:lime}", 13));
         velt_node_append(div, style);
         velt_node_append(p.by_id("p")->parent, div);
       },
       "rgb(0, 255, 0)"},
      {"shadow style text",
       [](Page &p) {
         Node *shadow = velt_attach_shadow(p.by_id("host"), 1);
         // Updating after each step styles the intermediate states, which leaves the text added at
         // the end as the only outstanding change. That text sits in a shadow tree, and its :host
         // rule colours the host, not #p.
         velt_document_update(p.doc);
         Node *style = velt_element_new(p.doc, VELT_NS_HTML, "style");
         velt_node_append(shadow, style);
         velt_node_append(shadow, velt_element_new(p.doc, VELT_NS_HTML, "slot"));
         velt_document_update(p.doc);
         velt_node_append(style, velt_text_new(p.doc, ":host{color:lime}", 17));
       },
       nullptr},
  };
  for (const Case &c : cases) {
    Page p("<!doctype html><style id=s>p{color:red}</style><span id=host></span><p id=p>x</p>");
    velt_style_document(p.doc, nullptr);
    velt_element_set_attr(p.by_id("p"), "class", "a");
    velt_document_update(p.doc);
    // This second update has nothing pending, so the sheet change that follows comes after an idle
    // pass.
    velt_document_update(p.doc);
    c.change(p);
    velt_document_update(p.doc);
    if (c.color) {
      EXPECT_EQ(p.value("p", "color"), c.color) << c.name;
    } else {
      EXPECT_EQ(p.value("host", "color"), "rgb(0, 255, 0)") << c.name;
    }
  }
}

// The resolved url() shows which base was in force when the sheets were built. The class changes
// in between put an ordinary restyle before several of the base and option changes.
TEST(Restyle, BaseElementsAndOptionsAfterOtherChanges) {
  StyleOptions o = {};
  o.document_url = "http://x/d/page.html";
  Page p("<!doctype html><head><base id=b href='http://a/'><style>p{background-image:url(i.png)}</style>"
         "</head><p id=p>x</p>");
  velt_style_document(p.doc, &o);
  EXPECT_EQ(p.value("p", "background-image"), "url(\"http://a/i.png\")");
  velt_element_set_attr(p.by_id("p"), "class", "a");
  velt_document_update(p.doc);
  // A base inserted before the first one takes its place.
  Node *base = velt_element_new(p.doc, VELT_NS_HTML, "base");
  velt_element_set_attr(base, "href", "http://b/");
  Node *head = p.by_id("b")->parent;
  velt_node_insert_before(head, base, head->first_child);
  char *found = document_base(p.doc, o.document_url);  // as media and scripts ask, before styling
  EXPECT_STREQ(found, "http://b/");
  free(found);
  velt_document_update(p.doc);
  EXPECT_EQ(p.value("p", "background-image"), "url(\"http://b/i.png\")");
  // The answer has to be the same before and after styling, so nothing remembered from the old
  // base may be returned.
  found = document_base(p.doc, o.document_url);
  EXPECT_STREQ(found, "http://b/");
  free(found);
  velt_element_set_attr(p.by_id("p"), "class", "b");
  velt_document_update(p.doc);
  velt_element_set_attr(base, "href", "http://c/");
  velt_document_update(p.doc);
  EXPECT_EQ(p.value("p", "background-image"), "url(\"http://c/i.png\")");
  velt_node_remove(base);
  velt_document_update(p.doc);
  EXPECT_EQ(p.value("p", "background-image"), "url(\"http://a/i.png\")");
  // New options after a class change: another document URL, a user sheet.
  velt_element_set_attr(p.by_id("p"), "class", "c");
  velt_document_update(p.doc);
  velt_element_remove_attr(p.by_id("b"), "href");
  o.document_url = "http://y/page.html";
  velt_style_document(p.doc, &o);
  EXPECT_EQ(p.value("p", "background-image"), "url(\"http://y/i.png\")");
  // The struct keeps its address while one field changes, so the rebuild decision has to look at
  // the values. No author rule sets a color on #p, which lets the user sheet show through.
  o.user_css = "p { color: lime }";
  velt_style_document(p.doc, &o);
  EXPECT_EQ(p.value("p", "color"), "rgb(0, 255, 0)");
}

TEST(Restyle, MediaQueriesAndUnits) {
  Page p("<!doctype html><p>x</p>");
  // Asked before any styling, so the default width applies; doc_units reports it as 1024 below,
  // which satisfies 1000px.
  EXPECT_EQ(velt_media_matches(p.doc, "(min-width: 1000px)"), 1);
  StyleOptions o = {};
  o.viewport_width = 800;
  o.zoom = 2;
  velt_style_document(p.doc, &o);
  EXPECT_EQ(velt_media_matches(p.doc, "(min-width: 1000px)"), 0);
  // Media queries see the viewport divided by the zoom: 800 / 2 = 400. The viewport units below
  // are not divided, so 100vw would still be 800.
  EXPECT_EQ(velt_media_matches(p.doc, "(width: 400px)"), 1);
  EXPECT_EQ(p.d()->styledb->media_record_count, 1);  // the user-agent sheet's only
  // doc_units takes its document from this global when it is given no element. At zoom 2 the 16px
  // default font size becomes an em of 32, and the height left at 0 falls back to 768.
  font_doc = p.doc;
  UnitContext u;
  doc_units(nullptr, &u);
  EXPECT_EQ(u.zoom, 2);
  EXPECT_EQ(u.em, 32);
  EXPECT_EQ(u.rem, 32);
  EXPECT_EQ(u.vw, 800);
  EXPECT_EQ(u.vh, 768);
  // The global must be cleared before Page frees the document, or it would keep pointing at freed
  // memory. With no document the plain defaults return.
  font_doc = nullptr;
  doc_units(nullptr, &u);
  EXPECT_EQ(u.vw, 1024);
  EXPECT_EQ(u.em, 16);
}

TEST(Restyle, DumpWithStyleLines) {
  Page p("<!doctype html><style>p::before { content: 'x' }</style><p id=a>t</p>");
  velt_style_document(p.doc, nullptr);
  // Each named property becomes an "@" line under its element. The ::before block, with its own
  // lines, comes ahead of the real children.
  char *dump = velt_node_dump_style(p.by_id("a"), "display,content", nullptr);
  EXPECT_STREQ(dump,
               "| <p>\n|   id=\"a\"\n|   @display: block\n|   @content: normal\n|   ::before\n"
               "|     @display: inline\n|     @content: \"x\"\n|   \"t\"\n");
  free(dump);
  // No rule gives html a ::before, and a missing pseudo-element reads as null rather than as an
  // empty value.
  char *v = velt_computed_value(velt_document_element(p.doc), "::before", "content");
  EXPECT_EQ(v, nullptr);
}

// Random changes through the interface, each followed by an update, against
// a fresh parse and full styling of the same markup.
const char differential_sheet[] =
    "<style>.a { color: red } .b > i { margin-top: 2px } .a + p { color: blue } .a ~ b { padding-top: 1px }"
    "div:has(> .b) { color: green } p:empty { border-top: 1px solid } :not(.a) > em { font-weight: bold }"
    "[title] span { font-style: italic } li:first-child { color: olive } li:nth-child(2n) { margin-left: 3px "
    "}"
    "section .a em { text-decoration: underline } div:has(+ .a) { color: purple }</style>";

// Entries are picked with literal divisors, 9 here and 4 for the two tables below, so adding one
// means changing the divisor as well.
const char *const tags[] = {"div", "p", "i", "b", "em", "span", "section", "ul", "li"};
// Inserted elements are phrasing content, so that the markup parses back into the same tree.
const char *const phrasing[] = {"i", "b", "em", "span"};
const char *const classes[] = {"", "a", "b", "a b"};

// Writes one line per element: its name, then each value, with "-" for null. The names cover the
// properties set by differential_sheet, plus display; a rule setting something else would go
// unchecked until it is named here.
std::string values_of(Node *doc) {
  static const char *const names[] = {"color",       "margin-top", "padding-top",          "border-top-width",
                                      "font-weight", "font-style", "text-decoration-line", "margin-left",
                                      "display"};
  std::string out;
  TreeWalk walk;
  walk_start(&walk, doc, nullptr);
  for (Node *n = walk_step(&walk); n; n = walk_step(&walk)) {
    // Text nodes are left out. Neighbouring ones merge when the markup is parsed again, so the two
    // trees may differ in them without any difference in style.
    if (n->type != VELT_ELEMENT) continue;
    out += n->name;
    for (const char *name : names) {
      char *v = velt_computed_value(n, nullptr, name);
      out += std::string(" ") + (v ? v : "-");
      free(v);
    }
    out += "\n";
  }
  walk_end(&walk);
  return out;
}

// Collects the elements before anything is changed, so the walk is over by the time a node is
// added or freed.
std::vector<Node *> body_elements(Node *doc) {
  std::vector<Node *> out;
  TreeWalk walk;
  Node *body = velt_document_element(doc)->last_child;
  walk_start(&walk, body, nullptr);
  for (Node *n = walk_step(&walk); n; n = walk_step(&walk))
    if (n->type == VELT_ELEMENT) out.push_back(n);
  walk_end(&walk);
  return out;
}

// Makes one of five changes, picked with equal chance: class, title, appended text, inserted
// element, or removal. Some change nothing, such as removing a title that is not there, and those
// must leave the values correct too.
void random_change(Node *doc, std::mt19937 &rng) {
  std::vector<Node *> els = body_elements(doc);
  Node *body = velt_document_element(doc)->last_child;
  Node *e = els.empty() ? body : els[rng() % els.size()];
  switch (rng() % 5) {
    case 0:
      velt_element_set_attr(e, "class", classes[rng() % 4]);
      break;
    case 1:
      if (rng() % 2)
        velt_element_set_attr(e, "title", "t");
      else
        velt_element_remove_attr(e, "title");
      break;
    case 2:
      velt_node_append(e, velt_text_new(doc, "x", 1));
      break;
    case 3: {
      Node *child = velt_element_new(doc, VELT_NS_HTML, phrasing[rng() % 4]);
      if (rng() % 2) velt_element_set_attr(child, "class", classes[rng() % 4]);
      // Goes to the front about half the time when there is a first child, otherwise to the end
      // through a null reference. Front insertions matter for :first-child and :nth-child.
      velt_node_insert_before(e, child, e->first_child && rng() % 2 ? e->first_child : nullptr);
      break;
    }
    default:
      // body must survive, because later steps reach it as the last child of the document element.
      // The freed pointers in els go no further, since the vector ends with this call.
      if (e != body) velt_node_free(e);
      break;
  }
}

// Provides the expected result: the current tree is serialized, parsed and styled from nothing, so
// no mark or kept state can carry over. It uses null options, as the document under test does.
std::string fresh_values(Node *doc) {
  size_t len = 0;
  char *markup = velt_node_serialize(doc, 0, &len);
  Node *copy = velt_html_parse(markup, len, nullptr);
  free(markup);
  velt_style_document(copy, nullptr);
  std::string v = values_of(copy);
  velt_node_free(copy);
  return v;
}

TEST(Restyle, IncrementalMatchesFullStyling) {
  // A fixed seed makes the page and step in a failure message repeatable.
  std::mt19937 rng(12345);
  for (int page = 0; page < 16; page++) {
    std::string markup = std::string("<!doctype html>") + differential_sheet + "<body>";
    for (int i = 0; i < 12; i++) {
      const char *t = tags[rng() % 9];
      markup += std::string("<") + t + " class='" + classes[rng() % 4] + "'><i></i><em>e</em></" + t + ">";
    }
    Node *doc = velt_html_parse(markup.data(), markup.size(), nullptr);
    velt_style_document(doc, nullptr);
    for (int step = 0; step < 25; step++) {
      random_change(doc, rng);
      velt_document_update(doc);
      // Comparing after every single change ties a mismatch to that change. The assertion stops at
      // the first one, since later steps would build on a wrong state.
      ASSERT_EQ(values_of(doc), fresh_values(doc)) << "page " << page << " step " << step;
    }
    velt_node_free(doc);
  }
}

}  // namespace
