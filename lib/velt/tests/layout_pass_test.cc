// The layout pass: what it needs of the style engine, the reuse rule, the
// keyword test, the dump format and the document tree's safety rules.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "css/props.h"
#include "layout_fixture.h"
#include "style/engine.h"
#include "style/style.h"

namespace {

// Takes over a returned text.
std::string owned(char *text) {
  // The copy ends at the terminating zero, so the text must be non-null and hold no zero byte of
  // its own. The caller's pointer is dead afterwards.
  std::string s(text);
  free(text);
  return s;
}

// The same parent style must give the same pointer and another parent a different one. Anonymous
// boxes can then share a style without copies.
TEST(LayoutContract, AnonymousStylesAreInternedPerParent) {
  LaidOut p("<p id=a style='color:red;border:1px solid'>x</p><p id=b style='color:blue'>y</p>");
  StyleDb *db = p.d()->styledb;
  const ComputedStyle *a = p.by_id("a")->style.computed, *b = p.by_id("b")->style.computed;
  ComputedStyle *anon = anon_style(db, a);
  EXPECT_EQ(anon, anon_style(db, a));
  EXPECT_NE(anon, anon_style(db, b));
  EXPECT_TRUE(kw(anon, PROP_DISPLAY, "block"));
  // Color is inherited, so the slot must match the parent's bit for bit. The border style is not,
  // so the parent's solid border must not appear a second time on the anonymous box.
  EXPECT_EQ(memcmp(&anon->slots[PROP_COLOR], &a->slots[PROP_COLOR], sizeof(StyleSlot)), 0);
  EXPECT_TRUE(kw(anon, PROP_BORDER_TOP_STYLE, "none"));
}

// A parsed document has serial 0 until it is styled, and layout refuses it with -1. Styling has to
// come first, and styling with other options must change the serial so that old boxes are not
// taken over.
TEST(LayoutContract, SerialUnitsAndNumbers) {
  Node *bare = velt_html_parse("<p>x</p>", 8, nullptr);
  EXPECT_EQ(style_serial(bare), 0u);
  EXPECT_EQ(velt_layout_document(bare, 10, 10), -1);
  EXPECT_EQ(velt_layout_document(velt_document_element(bare), 10, 10), -1);
  velt_style_document(bare, nullptr);
  uint64_t serial = style_serial(bare);
  EXPECT_NE(serial, 0u);
  StyleOptions dark = {};
  dark.dark = 1;
  velt_style_document(bare, &dark);
  EXPECT_NE(style_serial(bare), serial);
  velt_node_free(bare);

  // font_doc is a global that other layouts rely on, so it is put back after the check. With
  // neither a document nor font_doc, the units fall back to a 16px em and a 1024x768 viewport.
  Node *saved = font_doc;
  font_doc = nullptr;
  UnitContext u;
  doc_units(nullptr, &u);
  EXPECT_EQ(u.em, 16);
  EXPECT_EQ(u.vw, 1024);
  EXPECT_EQ(u.vh, 768);
  font_doc = saved;
  Buf out = {};
  // Negative zero and a negative number that rounds to zero must both print as "0", without a
  // minus sign.
  serialize_float(&out, -0.0);
  buf_putc(&out, ' ');
  serialize_float(&out, -0.00001);
  EXPECT_EQ(std::string(out.data, out.len), "0 0");
  buf_free(&out);
}

TEST(LayoutContract, ChangesReachTheTouchStamps) {
  LaidOut p("<div id=d><p id=p>x</p></div>");
  Node *para = p.by_id("p"), *div = p.by_id("d");
  uint64_t gen = velt_document_generation(p.doc), touch = p.d()->touch;
  // Writing the value an attribute already has is no change: neither the generation nor the touch
  // counter moves, so it costs no relayout work.
  velt_element_set_attr(para, "id", "p");
  EXPECT_EQ(velt_document_generation(p.doc), gen);
  EXPECT_EQ(p.d()->touch, touch);
  // A real change raises the document's counter and stamps the node and its ancestors with that
  // one number. A parent box can then be seen as stale without a look at its descendants.
  velt_element_set_attr(para, "title", "t");
  EXPECT_GT(p.d()->touch, touch);
  EXPECT_EQ(para->touch, p.d()->touch);
  EXPECT_EQ(div->touch, p.d()->touch);
  touch = p.d()->touch;
  // Appending stamps the parent that received the child. Its stamp must lie above the value
  // recorded at the last layout, or the old box would pass as unchanged.
  velt_node_append(div, velt_text_new(p.doc, "y", 1));
  EXPECT_GT(p.d()->touch, touch);
  EXPECT_GT(div->touch, p.d()->touch_at_layout);
}

TEST(LayoutPass, ViewportDefaultsAndHeights) {
  // A width of 0 and a height of -5 are both replaced by the defaults, and the replaced values are
  // what the layout and the document remember.
  LaidOut p("<p>x</p>", 0, -5);
  EXPECT_EQ(p.layout()->viewport_w, 1024);
  EXPECT_EQ(p.layout()->viewport_h, 768);
  EXPECT_EQ(p.d()->last_width, 1024);
  EXPECT_EQ(p.d()->last_height, 768);
  EXPECT_EQ(font_doc, p.doc);
  // The generation counts layouts, not changes: it goes up by one although nothing was touched in
  // between.
  uint64_t gen = p.layout()->generation;
  p.again();
  EXPECT_EQ(p.layout()->generation, gen + 1);
  Node *never = velt_html_parse("x", 1, nullptr);
  velt_style_document(never, nullptr);
  EXPECT_EQ(velt_layout_height(never), 0);
  EXPECT_EQ(velt_layout_height(nullptr), 0);
  // The 7 shows that the dump writes the length even when there is no layout and the text is
  // empty.
  size_t len = 7;
  EXPECT_EQ(owned(velt_layout_dump(never, &len)), "");
  EXPECT_EQ(len, 0u);
  // Scrolling a document that has no layout moves nothing, but the position is kept on the
  // document.
  velt_layout_scroll(never, 0, 30);
  EXPECT_EQ(never->d1.doc->scroll_y, 30);
  velt_node_free(never);
}

// A root with display:none still gives a layout object, only with a null root_box. Code that walks
// the boxes has to check both pointers.
TEST(LayoutPass, RootWithoutBox) {
  LaidOut p("<html style='display:none'><p>x</p></html>");
  ASSERT_NE(p.layout(), nullptr);
  EXPECT_EQ(p.layout()->root_box, nullptr);
  EXPECT_EQ(velt_layout_height(p.doc), 0);
}

// Which boxes a second layout takes over, after a change made by the case.
struct ReuseCase {
  const char *name;
  const char *page;
  // Runs between the two layouts. A plain pointer is enough because the lambda in the table
  // captures nothing.
  void (*change)(LaidOut &);
  const char *id;
  // When true, the second layout must also return the very same box, not an equal copy.
  bool reused;
};

// For the counters case: with no node touched, the use of counters alone must prevent the
// takeover.
void nothing(LaidOut &) {}
// Restyling with other options gives a new serial, which rules out reuse for the whole page
// without touching a node.
void restyle_dark(LaidOut &p) {
  StyleOptions o = {};
  o.dark = 1;
  velt_style_document(p.doc, &o);
}
// Stamps the node and its ancestors without changing any content, so the case tests the reuse rule
// and not the effect of an edit.
void touch_t(LaidOut &p) { layout_touch(p.by_id("t")); }

// The cases come in contrasting pairs. A row is kept when another row changes, but a cell is not
// when its neighbour in the row does; a disc item is kept where a numbered one is laid out anew;
// an inline-block is kept where a plain inline box is not.
const ReuseCase reuse_cases[] = {
    {"untouched block", "<div id=b>x</div><p id=t>y</p>", touch_t, "b", true},
    {"touched block", "<div id=b>x</div>", [](LaidOut &p) { layout_touch(p.by_id("b")); }, "b", false},
    {"touched descendant", "<div id=b><i id=t>x</i></div>", touch_t, "b", false},
    {"serial change", "<div id=b>x</div>", restyle_dark, "b", false},
    {"counters used", "<style>p{counter-reset:c}</style><div id=b>x</div><p>y</p>", nothing, "b", false},
    {"inline-block", "<span id=b style='display:inline-block'>x</span><p id=t>y</p>", touch_t, "b", true},
    {"inline box", "<div><span id=b>x</span><i id=t>y</i></div>", touch_t, "b", false},
    {"table cell", "<table><tr><td id=b>x</td><td id=t>y</td></tr></table>", touch_t, "b", false},
    {"table row", "<table><tr id=b><td>x</td></tr><tr id=t><td>y</td></tr></table>", touch_t, "b", true},
    {"disc item", "<ul><li id=b>x</li><li id=t>y</li></ul>", touch_t, "b", true},
    {"numbered item", "<ol><li id=b>x</li><li id=t>y</li></ol>", touch_t, "b", false},
    {"generated", "<style>#b::before{content:'g'}</style><div id=b>x</div><p id=t>y</p>", touch_t, "b", true},
};

TEST(LayoutReuse, TakesOverOnlyWhatTheRuleAllows) {
  for (const ReuseCase &c : reuse_cases) {
    LaidOut p(c.page);
    Box *before = p.box(c.id);
    ASSERT_NE(before, nullptr) << c.name;
    c.change(p);
    p.again();
    Box *after = p.box(c.id);
    ASSERT_NE(after, nullptr) << c.name;
    EXPECT_EQ(after->reused != 0, c.reused) << c.name;
    // The address is compared only for kept boxes. A rebuilt box may land at the address of the
    // freed one, so a difference could not be demanded there.
    if (c.reused) {
      EXPECT_EQ(after, before) << c.name;
    }
  }
}

TEST(LayoutReuse, TakenOverBoxesAreRelinkedAndRestamped) {
  LaidOut p("<div id=a><p id=inner>x</p></div><div id=last>y</div><p id=t>z</p>");
  // The touch also stamps the common parent, so that box is rebuilt while its children a and last
  // are kept. Their parent links must then lead to the new box, while inner still hangs below a.
  layout_touch(p.by_id("t"));
  p.again();
  Box *a = p.box("a"), *last = p.box("last"), *inner = p.box("inner");
  ASSERT_TRUE(a && last && inner);
  EXPECT_TRUE(a->reused && last->reused);
  EXPECT_EQ(inner->parent, a);
  EXPECT_EQ(a->parent, last->parent);
  EXPECT_EQ(a->parent->node, p.by_id("a")->parent);
  EXPECT_FALSE(a->parent->reused);
  // A second relayout takes the same boxes over again; an element that lost
  // its box keeps no pointer to the freed one.
  layout_touch(p.by_id("t"));
  p.again();
  EXPECT_EQ(p.box("inner"), inner);
  float x, y, w, h;
  EXPECT_EQ(velt_element_rect(p.by_id("inner"), &x, &y, &w, &h), 0);
  // The update restyles and lays out again. The element loses its box, so its pointer must become
  // null, while the untouched last keeps its box even through this third relayout.
  velt_element_set_attr(p.by_id("inner"), "style", "display: none");
  velt_document_update(p.doc);
  EXPECT_EQ(p.by_id("inner")->box, nullptr);
  EXPECT_EQ(p.box("inner"), nullptr);
  EXPECT_EQ(p.box("last"), last);
}

// A change to #t, then its undoing: each relayout, taking over what it may,
// must equal a layout of the changed page from scratch.
struct RelayoutCase {
  const char *name;
  const char *page;
  const char *style;  // for #t's style attribute; null: a text change
};

// Each change reaches beyond #t: it moves later siblings, alters a float or a percentage base,
// resizes table columns or shifts absolute boxes. Fractional paddings such as 9.3px show whether
// kept boxes that are moved end at the same coordinates as boxes placed afresh.
const RelayoutCase relayout_cases[] = {
    {"taller", "<p>a</p><p id=t>b</p><p>c</p><div><p>d</p></div>", "padding-top: 9.3px"},
    {"gone", "<p>a</p><p id=t>b</p><p>c</p><p>d</p>", "display: none"},
    {"text", "<div style='width: 60px'><p>a</p><p id=t>b</p><p>c c c</p></div>", nullptr},
    {"float", "<p>a</p><p id=t>b</p><p>c c c c</p><p>d</p>", "float: left; width: 30px; height: 40px"},
    {"absolute", "<div style='position: relative'><p>a</p><p id=t>b</p></div><p>c</p>", "position: absolute"},
    {"collapsing", "<div><div><p id=t>a</p></div></div><p style='margin: 7px'>b</p>", "margin-top: 21px"},
    {"centered by parent", "<div id=t><div style='width: 50px; text-align: left'><p>a</p></div></div>",
     "text-align: -webkit-center"},
    {"flex row", "<div style='display: flex'><span id=t>a</span><span>b</span></div><p>c</p>", "padding: 5px"},
    {"percent height", "<div id=t style='height: 100px'><div style='height: 50%'><p>a</p></div></div>",
     "height: 70px"},
    {"relative", "<div><p id=t>a</p><p>b</p></div><p>c</p>", "position: relative; top: 3px"},
    {"float inside", "<div><p style='float: left; width: 50px; height: 80px'>f</p></div><p id=t>beside</p>",
     "padding-left: 3px"},
    {"absolute inside",
     "<div style='position: relative; width: 60px'><div><span style='position: absolute; bottom: 0'>a</span></div>"
     "<p id=t>b</p></div>",
     nullptr},
    {"flex rows moved",
     "<p id=t>a</p><div style='display: flex; gap: 3px'><span style='flex: 1'>b b</span><span>c</span></div>"
     "<div style='display: flex; align-items: center'><span style='padding: 2px'>d</span><span>e<br>f</span></div>",
     "padding-top: 9.3px"},
    {"grid moved", "<p id=t>a</p><div style='display: grid; grid-template-columns: 1fr 2fr'><i>b</i><i>c</i></div>",
     "margin-top: 17px"},
    {"flex row narrowed", "<div id=t><div style='display: flex'><span style='flex: 1'>a</span><span>b</span></div></div>",
     "width: 50%"},
    {"flex row shorter", "<div id=t style='height: 100px'><div style='display: flex; height: 80%'><span>a</span></div></div>",
     "height: 70px"},
    {"flex with absolute inside",
     "<div style='position: relative'><div style='display: flex'><span>b<i style='position: absolute; bottom: 0'>"
     "x</i></span></div><p id=t>a</p></div>",
     "padding-top: 5px"},
    {"marker beside a paragraph", "<ul><li id=t><div><p>a</p></div></li></ul>", "background-color: green"},
    {"table rows below a taller one",
     "<table><tr><td id=t>a</td><td>b</td></tr><tr><td style='vertical-align: middle'>c</td><td>d<br>e</td></tr>"
     "<tr style='position: relative; top: 2px'><td>f</td><td>g</td></tr></table>",
     "padding-top: 7.5px"},
    {"table column wider", "<table><tr><td id=t>a</td><td>b b</td></tr><tr><td>c</td><td>d</td></tr></table>",
     "padding-left: 20px"},
    {"table row taller beside a kept cell",
     "<table><tr><td>a</td><td id=t>b</td></tr><tr><td style='vertical-align: bottom'>c</td><td>d</td></tr></table>",
     "padding-bottom: 9px"},
    {"table with a spanning cell",
     "<table><tr><td rowspan=2>a<br>a<br>a</td><td id=t>b</td></tr><tr><td>c</td></tr><tr><td>d</td><td>e</td></tr></table>",
     "padding-top: 6px"},
    {"table text", "<table><tr><td id=t>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>", nullptr},
};

// Step 0 makes the change, step 1 undoes it.
void change_t(Node *doc, const RelayoutCase &c, int step) {
  // Looked up anew on each call, since the kept and the scratch document each have their own #t.
  Node *t = svg_find_id(doc, "t");
  if (c.style) {
    // The undo sets an empty style and leaves the attribute in place. Both documents get the same
    // call, so they stay comparable.
    velt_element_set_attr(t, "style", step ? "" : c.style);
    return;
  }
  const char *text = step ? "b" : "a longer text that wraps over lines";
  // Cases without a style need a #t whose first child is a text node, because the data is written
  // there.
  velt_node_set_data(velt_node_first_child(t), text, strlen(text));
}

std::string laid_out_dump(Node *doc) {
  velt_style_document(doc, nullptr);
  velt_layout_document(doc, 800, 600);
  // The height goes in front of the dump, so a wrong document height fails the comparison even
  // when all boxes agree.
  return std::to_string(velt_layout_height(doc)) + "\n" + owned(velt_layout_dump(doc, nullptr));
}

TEST(LayoutReuse, RelayoutsEqualLayoutsFromScratch) {
  for (const RelayoutCase &c : relayout_cases) {
    LaidOut kept(c.page);
    // Both steps run on the same kept document, so the undo starts from the boxes the first
    // relayout left, some of them already moved or taken over once.
    for (int step = 0; step < 2; step++) {
      // A fresh parse for each step has no boxes to take over, which makes its dump the reference.
      Node *scratch = velt_html_parse(c.page, strlen(c.page), nullptr);
      change_t(scratch, c, step);
      std::string expected = laid_out_dump(scratch);
      velt_node_free(scratch);
      change_t(kept.doc, c, step);
      EXPECT_EQ(laid_out_dump(kept.doc), expected) << c.name << ", step " << step;
    }
  }
}

TEST(LayoutReuse, ASecondTouchStopsAtTheNode) {
  LaidOut p("<div id=d><p id=p>x</p></div>");
  Node *para = p.by_id("p"), *div = p.by_id("d");
  layout_touch(para);
  uint64_t first = p.d()->touch;
  EXPECT_EQ(div->touch, first);
  // No layout ran since the first touch, so the ancestors already count as changed. The second
  // touch renews only the node's own stamp, which keeps repeated changes in a deep tree cheap.
  layout_touch(para);
  EXPECT_EQ(p.d()->touch, first + 1);
  EXPECT_EQ(para->touch, first + 1);
  EXPECT_EQ(div->touch, first);  // the walk ends above the node
}

TEST(LayoutKeywords, TestsNamedKeywords) {
  LaidOut p("<p id=p style='float:right;position:relative'>x</p>");
  const ComputedStyle *s = p.by_id("p")->style.computed;
  EXPECT_TRUE(kw(s, PROP_FLOAT, "right"));
  EXPECT_FALSE(kw(s, PROP_FLOAT, "left"));
  EXPECT_TRUE(kw(s, PROP_POSITION, "relative"));
  // An unknown keyword must give false and must not spoil later tests, which is why the known one
  // is asked again.
  EXPECT_FALSE(kw(s, PROP_POSITION, "no-such-keyword"));
  EXPECT_TRUE(kw(s, PROP_POSITION, "relative"));
}

// A block box of the element with the rectangle set.
Box *placed(int kind, Node *node, float x, float y, float w, float h) {
  // The style is null and the node may be null too, as for text and generated boxes. The rectangle
  // is the content box.
  Box *b = box_new(kind, nullptr, node);
  b->x = x, b->y = y, b->w = w, b->h = h;
  return b;
}

TEST(LayoutDump, ParagraphLinesAndFloatsByteForByte) {
  // The tree is built by hand and no layout runs, so the expected text depends on the dump code
  // alone.
  Node *doc = velt_document_new();
  Node *p = velt_element_new(doc, VELT_NS_HTML, "p"), *span = velt_element_new(doc, VELT_NS_HTML, "span");
  Box *para = placed(BOX_BLOCK, p, 8, 16, 100, 20);
  para->flags = BOX_INLINE_CTX;
  para->padding[0] = 2;
  para->border[3] = 1.5f;
  Box *text = placed(BOX_TEXT, nullptr, 0, 0, 0, 0);
  // The text, the lines and the fragments are heap memory handed over to the boxes; nothing else
  // in the test frees them.
  text->text = strdup("Hi");
  text->text_len = 2;
  Box *inl = placed(BOX_INLINE, span, 0, 0, 0, 0);
  Box *fl = placed(BOX_BLOCK, nullptr, 90, 16, 10, 10);
  fl->flags = BOX_FLOAT | BOX_ANON;
  fl->pseudo = 'a';
  // The float is a child of the inline box, yet the dump prints it as a block after the
  // paragraph's lines.
  box_append(para, text);
  box_append(para, inl);
  box_append(inl, fl);
  para->lines = static_cast<LineBox *>(calloc(8, sizeof(LineBox)));
  para->lines[0] = LineBox{8, 16, 100, 20, 15, 0, 0, 2, 0};
  para->line_count = 1;
  para->frags = static_cast<InlineFragment *>(calloc(2, sizeof(InlineFragment)));
  para->frags[0] = InlineFragment{text, FRAG_TEXT, 0, 2, 8, 16, 16.25f, 20, 15, 0};
  para->frags[1] = InlineFragment{inl, FRAG_INLINE, 0, 0, 24.25f, 16, 0, 20, 15, 0};
  para->frag_count = para->frag_cap = 2;
  size_t len = 0;
  // Blocks print their border box: the left border of 1.5 turns x 8 into 6.5 and the width into
  // 101.5, and the top padding of 2 turns y 16 into 14 and the height into 22. Lines and fragments
  // print as stored.
  std::string dump = owned(layout_dump(para, &len));
  EXPECT_EQ(dump,
            "| block <p> 6.5,14 101.5x22\n"
            "|   line 8,16 100x20\n"
            "|     text \"Hi\" 8,16 16.25x20\n"
            "|     inline <span> 24.25,16 0x20\n"
            "|   block float ::after 90,16 10x10\n");
  EXPECT_EQ(len, dump.size());
  // Freeing the paragraph takes its appended child boxes along, but not the nodes. These were
  // never put into the document's tree, so each one is freed by itself.
  box_free(para);
  velt_node_free(p);
  velt_node_free(span);
  velt_node_free(doc);
}

TEST(LayoutTree, FreeingANodeDropsTheLayout) {
  LaidOut p("<div id=d><p id=p>x</p></div>");
  ASSERT_NE(p.layout(), nullptr);
  // Boxes point at nodes, so freeing a single node drops the whole layout. Until the next layout
  // the height reads 0, and box pointers fetched earlier must not be used.
  velt_node_free(p.by_id("p"));
  EXPECT_EQ(p.layout(), nullptr);
  EXPECT_EQ(velt_layout_height(p.doc), 0);
  p.again();
  ASSERT_NE(p.layout(), nullptr);
  EXPECT_NE(p.box("d"), nullptr);
}

TEST(LayoutTree, TemplateContentStaysWithItsTemplate) {
  LaidOut p("<template id=t><div id=in>x</div></template>");
  Node *tmpl = p.by_id("t");
  Node *content = velt_template_content(tmpl);
  ASSERT_NE(content, nullptr);
  Node *inner = content->first_child;
  ASSERT_NE(inner, nullptr);
  // The template is not an ordinary ancestor of its content, so the cycle check has to step from
  // the content to its template. Without that, this append would make the template contain itself.
  EXPECT_EQ(velt_node_append(inner, tmpl), -1);
  // The content belongs to the template: freeing it directly has no effect, and moving it to
  // another document is refused. The serialized page afterwards shows that the tree is unchanged.
  velt_node_free(content);
  EXPECT_EQ(velt_template_content(tmpl), content);
  Node *other = velt_document_new();
  EXPECT_EQ(velt_node_adopt(other, content), -1);
  velt_node_free(other);
  std::string html = owned(velt_node_serialize(p.doc, 0, nullptr));
  EXPECT_NE(html.find("<template id=\"t\"><div id=\"in\">x</div></template>"), std::string::npos) << html;
  // A deep clone gets content of its own, and the cycle check must know the clone as its owner.
  Node *copy = velt_node_clone(tmpl, 1);
  EXPECT_EQ(velt_node_append(velt_template_content(copy)->first_child, copy), -1);
  velt_node_free(copy);
}

}  // namespace

namespace {

TEST(LayoutContract, QueryFindsElementsBelowTheScope) {
  LaidOut p("<div id=s><p id=a>x</p><div><p id=b>y</p></div></div><p id=c>z</p>");
  int32_t count = -1;
  // The array is in document order, ends with a null after the last match and is freed by the
  // caller. The nodes in it still belong to the document.
  Node **all = velt_query(p.doc, "p", 0, &count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(all[0], p.by_id("a"));
  EXPECT_EQ(all[3], nullptr);
  free(all);
  // The child combinator leaves out b, which sits one div deeper than the scope element.
  Node **scoped = velt_query(p.by_id("s"), ":scope > p", 0, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(scoped[0], p.by_id("a"));
  free(scoped);
  // The third argument stops the search at the first match; the page has three.
  Node **one = velt_query(p.doc, "p", 1, &count);
  EXPECT_EQ(count, 1);
  free(one);
  // A selector that does not parse gives null and a count of 0, so the count left by the previous
  // query cannot be mistaken for a result.
  EXPECT_EQ(velt_query(p.doc, "p[", 0, &count), nullptr);
  EXPECT_EQ(count, 0);
}

}  // namespace
