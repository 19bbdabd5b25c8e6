// Table layout: span attributes, anonymous table parts, the grid and the
// width and height arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_fixture.h"

namespace {

// Cells have no padding and an i element is a 10px high block, so what the sizes below add to the
// content is mostly the default border spacing of 2px.
std::string page(const std::string &body) {
  return "<!doctype html><style>body{margin:0} td{padding:0} i{display:block;height:10px}</style>" + body;
}

using Rect = std::vector<float>;

// The order is x, y, width, height, so [2] is a width and [3] a height. An element without a
// rectangle gives an empty vector, which must not be indexed.
Rect rect(const LaidOut &p, const char *id) {
  float r[4];
  if (velt_element_rect(p.by_id(id), &r[0], &r[1], &r[2], &r[3]) != 0) return {};
  return Rect(r, r + 4);
}

TEST(TableSpan, Attribute) {
  Node *doc = velt_document_new();
  Node *td = velt_element_new(doc, VELT_NS_HTML, "td");
  // Leading white space and a plus sign are skipped and reading stops at the first character that
  // is no digit, so "7.9" gives 7. Zero, negative and non-numeric values give 1. Larger values
  // stop at 1000, also when the digits would overflow 32 bits.
  struct Case {
    const char *value;
    int32_t span;
  } cases[] = {{"3", 3},
               {" +4x", 4},
               {"\t7.9", 7},
               {"0", 1},
               {"-3", 1},
               {"", 1},
               {"abc", 1},
               {"1000", 1000},
               {"1001", 1000},
               {"5000", 1000},
               {"99999999999999999999", 1000}};
  // A missing attribute and a null element both count as a span of 1.
  EXPECT_EQ(span_attr(td, "colspan"), 1);
  EXPECT_EQ(span_attr(nullptr, "colspan"), 1);
  for (const Case &c : cases) {
    velt_element_set_attr(td, "colspan", c.value);
    EXPECT_EQ(span_attr(td, "colspan"), c.span) << '"' << c.value << '"';
  }
  velt_node_free(doc);
}

// The box tree below the element as roles: "tag" for element boxes, "+role"
// for anonymous ones, children in brackets; text boxes as "t".
std::string shape(const Box *b) {
  // Indexed by table_role, so the order here has to match the order of the role constants.
  static const char *const roles[] = {"block", "table", "caption", "group", "row", "cell", "colgroup", "col"};
  std::string s;
  if (b->kind == BOX_TEXT) return "t";
  s = b->node ? b->node->name : std::string("+") + roles[b->table_role];
  if (!b->first) return s;
  s += "[";
  for (const Box *c = b->first; c; c = c->next) s += (c == b->first ? "" : " ") + shape(c);
  return s + "]";
}

TEST(TableFixup, AnonymousParts) {
  // White space between two table cells disappears, but between inline children of a row it stays
  // as a text box inside the anonymous cell that wraps the whole run. Loose text between two cells
  // gets an anonymous cell of its own.
  const std::string row = "style='display:table-row'", cell = "style='display:table-cell'";
  struct Case {
    std::string markup, want;
  } cases[] = {
      {"<table id=x><tr><td>a</td> <td>b</td></tr></table>", "table[tbody[tr[td[t] td[t]]]]"},
      {"<div id=x><div " + cell + "><i></i></div></div>", "div[+table[+group[+row[div[i]]]]]"},
      {"<div id=x><div " + row + "><span>x</span></div></div>", "div[+table[+group[div[+cell[span[t]]]]]]"},
      {"<div id=x " + row + "><div " + cell + "></div>text<div " + cell + "></div></div>",
       "+table[+group[div[div +cell[t] div]]]"},
      {"<div id=x " + row + "><span>a</span> <span>b</span></div>",
       "+table[+group[div[+cell[span[t] t span[t]]]]]"},
      {"<div id=x><span " + cell + ">a</span> <span " + cell + ">b</span> <p></p></div>",
       "div[+table[+group[+row[span[t] span[t]]]] p]"},
      {"<table id=x><caption>c</caption><colgroup><col></colgroup><tbody></tbody></table>",
       "table[caption[t] colgroup[col] tbody]"},
  };
  for (const Case &c : cases) {
    LaidOut p(page(c.markup));
    Node *x = p.by_id("x");
    ASSERT_NE(x, nullptr) << c.markup;
    Box *b = element_box(x);
    ASSERT_NE(b, nullptr) << c.markup;
    // A display: table-row element sits inside the anonymous table made around it.
    const Box *top = b->table_role == ROLE_ROW ? b->parent->parent : b;
    EXPECT_EQ(shape(top), c.want) << c.markup;
    // This walks down the first children only; the anonymous boxes met on that path must carry the
    // flag as well as lack a node.
    for (const Box *a = top; a; a = a->first) {
      if (!a->node && a->kind != BOX_TEXT) {
        EXPECT_TRUE(a->flags & BOX_ANON) << c.markup;
      }
    }
  }
}

TEST(TableWidths, AutomaticLayoutCases) {
  LaidOut p(
      page(
          "<table id=room><tr><td id=a><i style='width:50px'></i></td><td id=b><i "
          "style='width:100px'></i></td>"
          "<td id=c><i style='width:150px'></i></td></tr></table>"
          "<table id=tight style='width:250px'><tr>"
          "<td id=d><i></i><b style='float:left;width:60px;height:1px'></b><b "
          "style='float:left;width:60px;height:1px'></b></td>"
          "<td id=e><i></i><b style='float:left;width:40px;height:1px'></b><b "
          "style='float:left;width:40px;height:1px'></b></td>"
          "<td id=f><i style='width:100px'></i></td></tr></table>"
          "<table id=pct style='width:1000px'><tr><td id=g style='width:30%'></td><td id=h></td></tr></table>"
          "<table id=span><tr><td id=k style='width:20px'></td><td id=l style='width:20px'></td></tr>"
          "<tr><td id=m colspan=2><i style='width:100px'></i></td></tr></table>"
          "<table id=zero><tr><td id=z1 colspan=0><i style='width:30px'></i></td><td id=z2 "
          "colspan=-3><i></i></td></tr>"
          "<tr><td id=z3></td><td id=z4></td></tr></table>"),
      1024, 768);
  // Three columns of 50, 100 and 150 plus four 2px gaps, one at each edge and one between
  // neighbours.
  EXPECT_EQ(rect(p, "room")[2], 308);
  EXPECT_EQ(rect(p, "a")[2], 50);
  EXPECT_EQ(rect(p, "b")[2], 100);
  EXPECT_EQ(rect(p, "c")[2], 150);
  // 250 less 8 for spacing leaves 242. The minimum widths 60, 40 and 100 use 200 of it, and the
  // other 42 is shared by how far each column could still grow: 60, 40 and 0. So d gets 60 + 25.2
  // and e 40 + 16.8.
  EXPECT_FLOAT_EQ(rect(p, "d")[2], 85.2f);
  EXPECT_FLOAT_EQ(rect(p, "e")[2], 56.8f);
  EXPECT_FLOAT_EQ(rect(p, "f")[2], 100);
  // The percentage applies to the width without spacing: 30% of 1000 - 6 = 994.
  EXPECT_FLOAT_EQ(rect(p, "g")[2], 298.2f);
  // The spanning cell needs 100 and includes the 2px gap between its columns, so the columns share
  // 98 and grow from 20 to 49 each.
  EXPECT_EQ(rect(p, "k")[2], 49);
  EXPECT_EQ(rect(p, "l")[2], 49);
  EXPECT_EQ(rect(p, "m")[2], 100);
  EXPECT_EQ(rect(p, "z3")[0], rect(p, "z1")[0]);  // colspan 0 and -3 span one column each
  EXPECT_EQ(rect(p, "z3")[2], 30);
  EXPECT_EQ(rect(p, "z4")[0], rect(p, "z2")[0]);
}

TEST(TableWidths, FixedLayoutAndColumnLimits) {
  LaidOut p(
      page("<table id=fx style='table-layout:fixed;width:400px'><tr><td id=a style='width:100px'></td><td "
           "id=b></td></tr>"
           "<tr><td id=c><i id=over style='width:300px'></i></td><td id=d "
           "style='width:350px'></td></tr></table>"
           "<div style='width:300px'><table id=many><tr><td id=all colspan=5000></td></tr></table></div>"
           "<table id=cut><tr><td id=first colspan=1000></td><td id=next colspan=30><i></i></td></tr></table>"
           "<table id=col style='border-collapse:collapse'><tr><td id=x style='border:3px "
           "solid;width:20px'></td>"
           "<td id=y style='width:20px'></td></tr></table>"),
      1024, 768);
  EXPECT_EQ(rect(p, "a")[2], 100);
  // The first row alone sets fixed columns: 400 - 6 for spacing - 100 for a leaves 294. The 350px
  // asked for in the second row has no effect.
  EXPECT_EQ(rect(p, "b")[2], 294);
  EXPECT_EQ(rect(p, "c")[2], 100);
  EXPECT_EQ(rect(p, "over")[2], 300);  // the later, wider cell's content overflows
  EXPECT_EQ(rect(p, "fx")[2], 400);
  // The 1000 columns are empty, so the cell's width is the 999 gaps of 2px between them. The table
  // adds one gap at each edge and overflows its 300px parent.
  EXPECT_EQ(rect(p, "all")[2], 1998);  // 1000 columns
  EXPECT_EQ(rect(p, "many")[2], 2002);
  EXPECT_EQ(rect(p, "next")[2], 0);  // past column 1024: not placed
  EXPECT_EQ(rect(p, "x")[0], 0);
  // Content of 20 plus a 3px border on both sides. With collapsed borders there is no spacing, so
  // x starts at 0 and y follows directly at 26.
  EXPECT_EQ(rect(p, "x")[2], 26);
  EXPECT_EQ(rect(p, "y")[0], 26);
}

TEST(TableHeights, RowsSpansAndAlignment) {
  LaidOut p(page("<table id=dist style='height:120px;border-spacing:0'><tr id=r1><td><i "
                 "style='height:20px'></i></td></tr>"
                 "<tr id=r2><td><i style='height:40px'></i></td></tr></table>"
                 "<table id=va style='border-spacing:0'><tr id=r3><td><i style='height:50px'></i></td>"
                 "<td id=mid style='vertical-align:middle'><i id=midi></i></td>"
                 "<td id=bot style='vertical-align:bottom'><i id=boti></i></td></tr></table>"
                 "<table id=sp style='border-spacing:0'><tr id=s1><td rowspan=2><i "
                 "style='height:60px'></i></td><td><i></i></td></tr>"
                 "<tr id=s2><td><i></i></td></tr></table>"
                 "<table id=last><tr id=l1><td><i></i></td></tr><tr id=l2><td id=three "
                 "rowspan=3><i></i></td></tr></table>"),
            1024, 768);
  // The rows need 20 and 40, and the 60px left of the 120 is shared in the same proportion, 20 and
  // 40 more.
  EXPECT_EQ(rect(p, "r1")[3], 40);
  EXPECT_EQ(rect(p, "r2")[3], 80);
  Rect mid = rect(p, "mid"), midi = rect(p, "midi"), boti = rect(p, "boti");
  EXPECT_EQ(mid[3], 50);
  // The 10px block in a 50px row has 40px to spare: half of it goes above for middle, the whole of
  // it for bottom.
  EXPECT_EQ(midi[1] - mid[1], 20);
  EXPECT_EQ(boti[1] - mid[1], 40);
  EXPECT_EQ(rect(p, "s1")[3], 10);
  EXPECT_EQ(rect(p, "s2")[3], 50);     // the last spanned row takes the difference
  EXPECT_EQ(rect(p, "three")[3], 10);  // spans its own row only
  // The rowspan of 3 is cut at the table's end, so it adds no rows: two 10px rows and three gaps
  // make 26.
  EXPECT_EQ(rect(p, "last")[3], 2 + 10 + 2 + 10 + 2);
}

TEST(TableOrder, GroupsAndCaptions) {
  LaidOut p(
      page("<table id=t><tfoot><tr><td id=f><i></i></td></tr></tfoot><tbody><tr><td id=b><i></i></td></tr>"
           "</tbody><thead><tr><td id=h><i></i></td></tr></thead>"
           "<caption id=below style='caption-side:bottom;height:7px'></caption>"
           "<caption id=above style='height:5px'></caption></table>"));
  // The markup has the footer first and the header last, but the rows must come out as header,
  // body, footer, with the captions placed by caption-side and not by source order.
  float h = rect(p, "h")[1], b = rect(p, "b")[1], f = rect(p, "f")[1];
  EXPECT_EQ(rect(p, "above")[1], 0);
  // The top caption is 5px high and the first border spacing 2px follows it. Each later row starts
  // 12px further down, which puts b at 19 and f at 31.
  EXPECT_EQ(h, 5 + 2);
  EXPECT_EQ(b, h + 10 + 2);
  EXPECT_EQ(f, b + 10 + 2);
  EXPECT_EQ(rect(p, "below")[1], f + 10 + 2);
  // The table element's rectangle takes in both captions, here 31 + 10 + 2 + 7 = 50.
  EXPECT_EQ(rect(p, "t")[3], f + 10 + 2 + 7);
}

TEST(TableMeasure, ShrinkToFitGivesTheSameGeometry) {
  const std::string table =
      "<table id=T><tr><td id=A><i style='width:40px'></i></td><td id=B><b style='float:left;width:30px;"
      "height:5px'></b><b style='float:left;width:30px;height:5px'></b><i></i></td></tr></table>";
  std::string lower = table;
  // Capital T, A and B occur only in the ids, so the copy has the same markup under the ids t, a
  // and b.
  for (char &ch : lower)
    if (ch == 'T' || ch == 'A' || ch == 'B') ch = static_cast<char>(ch - 'A' + 'a');
  // The float has to measure the table to find its own width before laying it out; the copy is
  // laid out in normal flow. Both ways must end in the same geometry.
  LaidOut p(page("<div style='float:left'>" + table + "</div><div style='clear:both'></div>" + lower));
  Rect t = rect(p, "T"), a = rect(p, "A"), b = rect(p, "B");
  Rect t2 = rect(p, "t"), a2 = rect(p, "a"), b2 = rect(p, "b");
  ASSERT_EQ(t.size(), 4u);
  ASSERT_EQ(t2.size(), 4u);
  // The copies differ only in their vertical position, so the shift is taken out before the cells
  // are compared.
  float dy = t2[1] - t[1];
  EXPECT_EQ(t[2], t2[2]);
  // The two 30px floats in B fit side by side, which makes that column 60 wide and the table 106.
  EXPECT_EQ(t[2], 2 + 40 + 2 + 60 + 2);
  EXPECT_EQ(a, (Rect{a2[0], a2[1] - dy, a2[2], a2[3]}));
  EXPECT_EQ(b, (Rect{b2[0], b2[1] - dy, b2[2], b2[3]}));
}

}  // namespace
