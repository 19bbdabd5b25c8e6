// Tree builder internals a dump cannot show: the formatting list's three-entry
// rule, open counts after the adoption agency, the orphan list, declarative
// shadow roots, and parse results checked beside the suite.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "doc_fixture.h"
#include "document/node.h"
#include "harness.h"
#include "html/html.h"
#include "html/tree.h"

namespace {

// A parser over UTF-8 markup, run to the end of the input with its stacks
// kept for inspection; the destructor releases everything.
struct Parsed {
  HtmlParser p{};
  std::string text;

  explicit Parsed(const std::string &markup) : text(markup) {
    p.document = velt_document_new();
    p.mode = IM_INITIAL;
    p.state = TS_DATA;
    p.frameset_ok = 1;
    p.input = text.data();
    p.input_len = text.size();
    tokenize(&p);
  }
  ~Parsed() {
    tree_free(&p);
    tokenizer_free(&p);
    velt_node_free(p.document);
  }
  // Entries after the last marker.
  int formatting_after_marker() const {
    int n = 0;
    for (int32_t i = p.formatting_count - 1; i >= 0 && p.formatting[i]; i--) n++;
    return n;
  }
};

std::string dump(const std::string &markup, int scripting = 0) {
  ParseOptions o{nullptr, scripting};
  Node *doc = velt_html_parse(markup.data(), markup.size(), &o);
  std::string out = take_dump(doc);
  velt_node_free(doc);
  return out;
}

TEST(TreeBuilder, FormattingListKeepsThreeIdenticalEntries) {
  struct Case {
    const char *markup;
    int after_marker;
    int total;
  } cases[] = {
      {"<b><b><b><b>", 3, 3},
      {"<b><b><b><b><b><b>", 3, 3},
      {"<b a=1 c=2><b c=2 a=1><b a=1 c=2><b c=2 a=1>", 3, 3},  // attribute order does not count
      {"<b class=x><b><b><b>", 4, 4},                          // not identical
      {"<b><b><i><b><b>", 4, 4},                               // the i is an entry between them
      {"<b><b><b><applet><b><b><b><b>", 3, 7},                 // the marker bounds the rule
  };
  for (const Case &c : cases) {
    Parsed r(c.markup);
    EXPECT_EQ(r.formatting_after_marker(), c.after_marker) << c.markup;
    EXPECT_EQ(r.p.formatting_count, c.total) << c.markup;
  }
}

TEST(TreeBuilder, OpenCountsMatchTheStackAfterAdoption) {
  const char *inputs[] = {
      "<b><p></b>x",
      "<a><div><b><i><u><s><em>x</a>y",
      "<b><div><i><s><u><em><strong><span>x</b>y",
      "<a>1<p>2<a>3</p>4",
      "<div><a><b><div><div><div><div><div><div><div>x</a>",
      "<b><em><foo><foo><foo><foo><foo><foo><foo><foo><foo><foo><aside></b></em>",
      "<form><div></form><form>x",
      "<nobr><nobr><nobr>x",
      "<h1><h2>x</h1><li><li><dd><dt>",
  };
  for (const char *in : inputs) {
    Parsed r(in);
    int32_t counts[TAG_COUNT] = {};
    for (int32_t i = 0; i < r.p.open_count; i++)
      if (r.p.open[i]->ns == VELT_NS_HTML) counts[r.p.open[i]->tag]++;
    for (unsigned tag = 0; tag < TAG_COUNT; tag++)
      EXPECT_EQ(r.p.open_counts[tag], counts[tag]) << in << " " << tag_name(tag);
  }
}

int all_nodes(const Node *doc) {
  int n = 0;
  for (const Node *x = doc->d1.doc->all_nodes; x; x = x->all_next) n++;
  return n;
}

TEST(TreeBuilder, OrphansAreListedOnceAndFreedOnce) {
  HtmlParser p{};
  p.document = velt_document_new();
  Node *root = velt_element_new(p.document, VELT_NS_HTML, "html");
  node_insert(p.document, root, nullptr);
  Node *outer = velt_element_new(p.document, VELT_NS_HTML, "b");
  Node *inner = velt_element_new(p.document, VELT_NS_HTML, "i");
  Node *adopted = velt_element_new(p.document, VELT_NS_HTML, "u");
  orphan_add(&p, inner);
  orphan_add(&p, outer);
  orphan_add(&p, inner);
  orphan_add(&p, adopted);
  EXPECT_EQ(p.orphan_count, 3);
  node_insert(outer, inner, nullptr);   // one orphan ends up inside another
  node_insert(root, adopted, nullptr);  // and one finds a parent
  EXPECT_EQ(all_nodes(p.document), 4);
  tree_free(&p);  // AddressSanitizer reports a second free of inner
  EXPECT_EQ(all_nodes(p.document), 2);
  EXPECT_EQ(velt_node_first_child(root), adopted);
  EXPECT_EQ(p.orphans, nullptr);
  velt_node_free(p.document);
}

TEST(TreeBuilder, EmptyInputGivesTheThreeElementsInQuirksMode) {
  for (const char *in : {"", "\n \t", "<!-- c -->"}) {
    Node *doc = velt_html_parse(in, strlen(in), nullptr);
    EXPECT_EQ(velt_document_quirks(doc), 1) << in;
    Node *html = velt_document_element(doc);
    ASSERT_NE(html, nullptr);
    Node *head = velt_node_first_child(html);
    EXPECT_STREQ(velt_element_name(head), "head");
    EXPECT_STREQ(velt_element_name(velt_node_next_sibling(head)), "body");
    velt_node_free(doc);
  }
  Node *doc = velt_html_parse(nullptr, 0, nullptr);
  EXPECT_NE(velt_document_element(doc), nullptr);
  velt_node_free(doc);
}

TEST(TreeBuilder, QuirksFromTheDoctype) {
  struct Case {
    const char *doctype;
    int quirks;
  } cases[] = {
      {"<!DOCTYPE html>", 0},
      {"<!doctype HTML>", 0},
      {"<!DOCTYPE>", 1},
      {"<!DOCTYPE foo>", 1},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", 0},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", 1},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
       "\"http://www.w3.org/TR/html4/loose.dtd\">",
       2},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\">", 1},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">", 2},
      {"<!DOCTYPE html PUBLIC \"-//w3c//dtd xhtml 1.0 frameset//en\" \"x\">", 2},
      {"<!DOCTYPE html PUBLIC \"-//W3O//DTD W3 HTML Strict 3.0//EN//\">", 1},
      {"<!DOCTYPE html PUBLIC \"-//W3O//DTD W3 HTML Strict 3.0//EN//x\">", 0},  // whole identifier only
      {"<!DOCTYPE html PUBLIC \"HTML\">", 1},
      {"<!DOCTYPE html PUBLIC \"-//IETF//DTD HTML 2.0//EN\">", 1},
      {"<!DOCTYPE html PUBLIC \"-//WebTechs//DTD Mozilla HTML//\">", 1},
      {"<!DOCTYPE html PUBLIC \"+//Silmaril//dtd html Pro v0r11 19970101//\">", 1},
      {"<!DOCTYPE html SYSTEM \"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">", 1},
      {"<!DOCTYPE html SYSTEM \"about:legacy-compat\">", 0},
  };
  for (const Case &c : cases) {
    Node *doc = velt_html_parse(c.doctype, strlen(c.doctype), nullptr);
    EXPECT_EQ(velt_document_quirks(doc), c.quirks) << c.doctype;
    Node *dt = velt_node_first_child(doc);
    EXPECT_EQ(velt_node_get_type(dt), VELT_DOCTYPE) << c.doctype;
    velt_node_free(doc);
  }
}

// Cases the suite leaves out because they name a table.
TEST(TreeBuilder, TableClosesAnOpenParagraphUnlessQuirks) {
  EXPECT_EQ(dump("<!DOCTYPE html><p><table>"),
            "| <!DOCTYPE html>\n| <html>\n|   <head>\n|   <body>\n|     <p>\n|     <table>\n");
  EXPECT_EQ(dump("<p><table>"), "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       <table>\n");
  EXPECT_EQ(dump("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"><p><table>"),
            "| <!DOCTYPE html \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"\">\n| <html>\n|   <head>\n"
            "|   <body>\n|     <p>\n|     <table>\n");
}

// The marquee's marker outlives the marquee, popped with the table: the nobr
// before it is no longer after the last marker, so the second nobr start tag
// closes the first as an end tag would and becomes its sibling.
TEST(TreeBuilder, NobrInScopeBehindAStrayMarker) {
  EXPECT_EQ(dump("<nobr><table><marquee></table><nobr>x"),
            "| <html>\n|   <head>\n|   <body>\n|     <nobr>\n|       <marquee>\n|       <table>\n"
            "|     <nobr>\n|       \"x\"\n");
  EXPECT_EQ(dump("<b><nobr><table><object></table><nobr>y</b>"),
            "| <html>\n|   <head>\n|   <body>\n|     <b>\n|       <nobr>\n|         <object>\n"
            "|         <table>\n|       <nobr>\n|         \"y\"\n");
}

TEST(TreeBuilder, ScriptCutOffByTheEndIsNotStarted) {
  const char in[] = "<script>var x";
  Node *doc = velt_html_parse(in, sizeof in - 1, nullptr);
  Node *head = velt_node_first_child(velt_document_element(doc));
  Node *script = velt_node_first_child(head);
  ASSERT_STREQ(velt_element_name(script), "script");
  EXPECT_EQ(script->script_started, 0);
  size_t len = 0;
  EXPECT_STREQ(velt_node_data(velt_node_first_child(script), &len), "var x");
  velt_node_free(doc);
}

TEST(TreeBuilder, LeadingLineFeedDroppedOnceAfterPreListingTextarea) {
  EXPECT_EQ(dump("<pre>\n\nx</pre>"), "| <html>\n|   <head>\n|   <body>\n|     <pre>\n|       \"\nx\"\n");
  EXPECT_EQ(dump("<listing>\nx"), "| <html>\n|   <head>\n|   <body>\n|     <listing>\n|       \"x\"\n");
  EXPECT_EQ(dump("<textarea>\n</textarea>"), "| <html>\n|   <head>\n|   <body>\n|     <textarea>\n");
  // Any token clears the flag, even one that adds nothing.
  EXPECT_EQ(dump("<pre><!---->\nx"),
            "| <html>\n|   <head>\n|   <body>\n|     <pre>\n|       <!--  -->\n|       \"\nx\"\n");
}

TEST(TreeBuilder, NulRunsInBodyAreDropped) {
  const char in[] = "<body>a\0\0b";
  EXPECT_EQ(dump(std::string(in, sizeof in - 1)), "| <html>\n|   <head>\n|   <body>\n|     \"ab\"\n");
}

TEST(TreeBuilder, SvgAndMathStartTagsGiveElementsOfTheirNamespace) {
  EXPECT_EQ(dump("<svg>"), "| <html>\n|   <head>\n|   <body>\n|     <svg svg>\n");
  EXPECT_EQ(dump("<p><math/>x"),
            "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       <math math>\n|       \"x\"\n");
}

TEST(TreeBuilder, TemplateContentAndEndOfFile) {
  EXPECT_EQ(dump("<template><b>x</template>y"),
            "| <html>\n|   <head>\n|     <template>\n|       content\n|         <b>\n|           \"x\"\n"
            "|   <body>\n|     \"y\"\n");
  EXPECT_EQ(dump("<body><template><p>x"),
            "| <html>\n|   <head>\n|   <body>\n|     <template>\n|       content\n|         <p>\n"
            "|           \"x\"\n");
}

// ---- Declarative shadow roots ---------------------------------------------------------

Node *body_of(Node *doc) {
  return velt_node_next_sibling(velt_node_first_child(velt_document_element(doc)));
}

TEST(TreeBuilder, DeclarativeShadowRootIsClaimedOnceAndKeepsItsMode) {
  struct Case {
    const char *markup;
    int open;
  } cases[] = {
      {"<div><template shadowrootmode=open><p>x</template></div>", 1},
      {"<div><template shadowrootmode=CLOSED><p>x</template></div>", 0},
      {"<div><template shadowrootmode=Open><p>x</template></div>", 1},
  };
  for (const Case &c : cases) {
    Node *doc = velt_html_parse(c.markup, strlen(c.markup), nullptr);
    Node *div = velt_node_first_child(body_of(doc));
    Node *shadow = velt_shadow_root(div);
    ASSERT_NE(shadow, nullptr) << c.markup;
    EXPECT_EQ(velt_node_first_child(div), nullptr) << c.markup;
    EXPECT_STREQ(velt_element_name(velt_node_first_child(shadow)), "p");
    EXPECT_EQ(velt_shadow_open(shadow), c.open) << c.markup;
    EXPECT_EQ(velt_shadow_claim(shadow), 1) << c.markup;
    EXPECT_EQ(velt_shadow_claim(shadow), 0) << c.markup;
    velt_node_free(doc);
  }
}

TEST(TreeBuilder, RefusedShadowRootLeavesAnOrdinaryTemplate) {
  const char *inputs[] = {
      "<button><template shadowrootmode=open><p>x</template></button>",  // not a valid host
      "<div><template shadowrootmode=opened><p>x</template></div>",      // unknown mode
      "<template shadowrootmode=open><p>x</template>",                   // head is no valid host
  };
  for (const char *in : inputs) {
    Parsed r(in);
    EXPECT_EQ(r.p.shadow_count, 0) << in;
    EXPECT_EQ(r.p.document->d1.doc->shadow_roots, 0) << in;
  }
  // A host that already has a shadow root keeps it; the second template stays.
  const char twice[] =
      "<div><template shadowrootmode=open>a</template><template shadowrootmode=open>b</template>";
  Node *doc = velt_html_parse(twice, strlen(twice), nullptr);
  Node *div = velt_node_first_child(body_of(doc));
  Node *tmpl = velt_node_first_child(div);
  ASSERT_STREQ(velt_element_name(tmpl), "template");
  EXPECT_STREQ(velt_element_get_attr(tmpl, "shadowrootmode"), "open");
  size_t len = 0;
  EXPECT_STREQ(velt_node_data(velt_node_first_child(velt_template_content(tmpl)), &len), "b");
  EXPECT_STREQ(velt_node_data(velt_node_first_child(velt_shadow_root(div)), &len), "a");
  velt_node_free(doc);
}

TEST(TreeBuilder, ShadowPairsAndOrphansOfNestedDeclarativeTemplates) {
  // The inner template's children go to the inner root, then the outer
  // root takes text again once the inner template is closed.
  Parsed r(
      "<div><template shadowrootmode=open><span><template shadowrootmode=closed><b>in</b></template>"
      "</span>out</template></div><section><template shadowrootmode=open>two");
  ASSERT_EQ(r.p.shadow_count, 6);
  Node *div = r.p.shadow_pairs[1]->d1.host, *span = r.p.shadow_pairs[3]->d1.host;
  Node *section = r.p.shadow_pairs[5]->d1.host;
  EXPECT_STREQ(velt_element_name(div), "div");
  EXPECT_STREQ(velt_element_name(span), "span");
  EXPECT_STREQ(velt_element_name(section), "section");
  Node *outer = velt_shadow_root(div);
  EXPECT_EQ(velt_node_parent(span), outer);
  size_t len = 0;
  EXPECT_STREQ(velt_node_data(velt_node_last_child(outer), &len), "out");
  EXPECT_STREQ(velt_element_name(velt_node_first_child(velt_shadow_root(span))), "b");
  EXPECT_STREQ(velt_node_data(velt_node_first_child(velt_shadow_root(section)), &len), "two");
  // Each declarative template is listed once, parentless and without content.
  for (int32_t i = 0; i < r.p.shadow_count; i += 2) {
    Node *tmpl = r.p.shadow_pairs[i];
    int listed = 0;
    for (int32_t k = 0; k < r.p.orphan_count; k++) listed += r.p.orphans[k] == tmpl;
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(tmpl->parent, nullptr);
    EXPECT_EQ(tmpl->d3.content, nullptr);
  }
}

TEST(TreeBuilder, DeclarativeTemplatesAreFreedOnce) {
  // Misnested formatting inside the shadow tree also lists nodes as orphans;
  // AddressSanitizer reports a double free or a leak here.
  const char *inputs[] = {
      "<div><template shadowrootmode=open><b><p>x</b>y</template></div>",
      "<div><template shadowrootmode=open><a><div><a>z",
      "<div><template shadowrootmode=open><table><b>q</table>",
  };
  for (const char *in : inputs) {
    Parsed r(in);
    ASSERT_EQ(r.p.shadow_count, 2) << in;
    Node *tmpl = r.p.shadow_pairs[0];
    orphan_add(&r.p, tmpl);  // listed again, as the adoption agency may do
    int listed = 0;
    for (int32_t k = 0; k < r.p.orphan_count; k++) listed += r.p.orphans[k] == tmpl;
    EXPECT_EQ(listed, 1) << in;
    int before = all_nodes(r.p.document);
    tree_free(&r.p);
    EXPECT_LT(all_nodes(r.p.document), before) << in;
  }
}

}  // namespace
