// Case mapping, text preparation across the items of a paragraph, the UTF-8
// reader of line breaking, and break opportunities.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "layout/layout.h"
#include "layout_fixture.h"

namespace {

// A nonzero upper asks for the capital of cp, zero for the small letter. Code points without a
// partner in that direction come back unchanged.
struct CaseRow {
  uint32_t cp;
  int upper;
  uint32_t out;
};

// The rows sit at the edges of the mapped ranges. 0xd7 and 0xf7 are signs in the middle of letters
// and stay. Around 0x138, which has no pair, the order flips: capitals are even up to 0x136 and
// odd from 0x139. Both small sigmas share the capital 0x3a3, which is why 0x3c2 is tested going
// up.
const CaseRow case_rows[] = {
    {0xe0, 1, 0xc0},   {0xf7, 1, 0xf7},   {0xfe, 1, 0xde},   {0xff, 1, 0x178},  {0x101, 1, 0x100},
    {0x100, 1, 0x100}, {0x137, 1, 0x136}, {0x138, 1, 0x138}, {0x13a, 1, 0x139}, {0x148, 1, 0x147},
    {0x14b, 1, 0x14a}, {0x177, 1, 0x176}, {0x17e, 1, 0x17d}, {0x3b1, 1, 0x391}, {0x3c2, 1, 0x3a3},
    {0x3c9, 1, 0x3a9}, {0x430, 1, 0x410}, {0x44f, 1, 0x42f}, {0x450, 1, 0x400}, {0x45f, 1, 0x40f},
    {0x41, 1, 0x41},   {0xc0, 0, 0xe0},   {0xd7, 0, 0xd7},   {0xde, 0, 0xfe},   {0x100, 0, 0x101},
    {0x130, 0, 0x130}, {0x136, 0, 0x137}, {0x139, 0, 0x13a}, {0x147, 0, 0x148}, {0x14a, 0, 0x14b},
    {0x176, 0, 0x177}, {0x178, 0, 0xff},  {0x179, 0, 0x17a}, {0x17d, 0, 0x17e}, {0x391, 0, 0x3b1},
    {0x3a2, 0, 0x3a2}, {0x3a9, 0, 0x3c9}, {0x400, 0, 0x450}, {0x40f, 0, 0x45f}, {0x410, 0, 0x430},
    {0x42f, 0, 0x44f}, {0x61, 0, 0x61},
};

TEST(OtherCase, Ranges) {
  for (const CaseRow &r : case_rows)
    EXPECT_EQ(other_case(r.cp, r.upper), r.out) << std::hex << r.cp << (r.upper ? " up" : " down");
}

// Text boxes in a style of a styled page, handed to texts_prepare as items.
struct Items {
  // The boxes use computed styles that belong to this page, so it has to live as long as they do.
  // The destructor's body frees the boxes before the page member goes.
  LaidOut page{"<p>x</p>"};
  std::vector<Box *> boxes;
  std::vector<InlineItem> items;
  const ComputedStyle *style() {
    int32_t n = 0;
    Node **found = velt_query(page.doc, "p", 1, &n);
    const ComputedStyle *s = found[0]->style.computed;
    // Only the array of results is freed here. The style belongs to the node and stays valid.
    free(found);
    return s;
  }
  // Type 0 is text, 3 an atomic inline block and 4 a forced break, and the others, 1 and 2 in
  // these tests, are inline edges. Passing done marks a text as already prepared, so that it is
  // not changed again.
  void add(int32_t type, const char *text = nullptr, bool done = false) {
    Box *b = box_new(type == 0   ? BOX_TEXT
                     : type == 3 ? BOX_INLINE_BLOCK
                     : type == 4 ? BOX_BR
                                 : BOX_INLINE,
                     style(), nullptr);
    if (text) b->text = xstrndup(text, strlen(text)), b->text_len = strlen(text), b->text_done = done;
    boxes.push_back(b);
    items.push_back({type, b});
  }
  std::string run() {
    // The items go in with one call, because whether a leading space survives depends on the text
    // before it.
    texts_prepare(items.data(), static_cast<int32_t>(items.size()));
    std::string out;
    bool first = true;
    for (const InlineItem &i : items) {
      // Texts are joined with a bar and other items are skipped, so a text that has become empty
      // still shows as an empty field.
      if (i.type != 0) continue;
      if (!first) out += '|';
      out.append(i.box->text, i.box->text_len);
      first = false;
    }
    return out;
  }
  ~Items() {
    for (Box *b : boxes) box_free(b);
  }
};

TEST(TextPrepare, FlagCarriesAcrossItems) {
  {
    Items i;
    // The space at the start of the paragraph goes, and so does the one in front of b, since the
    // first text already ends in a space.
    i.add(0, " a "), i.add(0, " b");
    EXPECT_EQ(i.run(), "a |b");
  }
  {
    Items i;
    i.add(0, "a"), i.add(3), i.add(0, " b");
    EXPECT_EQ(i.run(), "a| b") << "a space after an atomic is kept";
  }
  {
    Items i;
    i.add(0, "a "), i.add(4), i.add(0, " b");
    EXPECT_EQ(i.run(), "a |b");
  }
  {
    Items i;
    i.add(0, "a "), i.add(1), i.add(0, " "), i.add(2), i.add(0, "b");
    EXPECT_EQ(i.run(), "a ||b") << "inline edges leave the flag alone";
  }
  {
    Items i;
    // The prepared x ends in a space, so the b after it loses its own. The y clears the flag and
    // the empty text leaves it as it was, so the space before c is kept.
    i.add(0, "x ", true), i.add(0, " b"), i.add(0, "y", true), i.add(0, "", true), i.add(0, " c");
    EXPECT_EQ(i.run(), "x |b|y|| c") << "prepared texts set the flag by their last byte";
  }
  {
    Items i;
    i.add(0, "  "), i.add(0, "\n\t");
    EXPECT_EQ(i.run(), "|");
    // Even a text reduced to nothing is marked as done.
    EXPECT_EQ(i.boxes[0]->text_done, 1);
  }
}

TEST(Utf8DecodeAt, TakesOnlyContinuationBytesThere) {
  // A short sequence gives the bits collected so far. For e6 bc that is (6 << 6) | 0x3c = 0x1bc,
  // and next stops at the byte that does not belong. A stray 0x80 stands for itself and still
  // moves on by one, so a reader cannot get stuck.
  struct {
    const char *bytes;
    size_t len;
    uint32_t cp;
    size_t next;
  } rows[] = {
      {"a", 1, 'a', 1},
      {"\xc3\xa9", 2, 0xe9, 2},
      {"\xe6\xbc\xa2", 3, 0x6f22, 3},
      {"\xf0\x9f\x98\x80", 4, 0x1f600, 4},
      {"\xc3"
       "a",
       2, 0x03, 1},  // a malformed lead byte before ASCII
      {"\xe6\xbc"
       "a",
       3, 0x1bc, 2},              // cut short by ASCII
      {"\xe6\xbc", 2, 0x1bc, 2},  // cut short by the end
      {"\x80"
       "a",
       2, 0x80, 1},
  };
  for (const auto &r : rows) {
    size_t next = 0;
    EXPECT_EQ(utf8_decode_at(r.bytes, 0, r.len, &next), r.cp) << r.bytes;
    EXPECT_EQ(next, r.next) << r.bytes;
  }
}

// Both pos and end are byte offsets into the text, not counts of characters.
struct BreakRow {
  const char *text;
  size_t pos, end;
};

// A space is itself a break, so a search that starts on one ends at once. Where no break is found
// the end is the length of the text, as in "x-ab". A hyphen needs two code points on both sides:
// "xy-ab" breaks at 3, after the hyphen, but "xy-a" does not.
const BreakRow break_rows[] = {
    {"", 0, 0},
    {" ab", 0, 0},
    {"ab cd", 0, 2},
    {"ab cd", 3, 5},
    {"ab\tcd", 0, 2},
    {"a\xe2\x80\x8b"
     "b",
     0, 4},  // after a zero width space
    {"a\xe2\x80\x94\xe2\x80\x94"
     "b",
     0, 1},  // em dashes: between differing neighbours
    {"a\xe2\x80\x94\xe2\x80\x94"
     "b",
     1, 7},
    {"x-ab", 0, 4},  // too few code points before the word
    {"xy-ab", 0, 3},
    {"xy-a", 0, 4},  // too few after
    {"xy--ab", 0, 4},
    {"a?b", 0, 2},
    {"a!1", 0, 2},
    {"a|b", 0, 2},
    {"a\xe2\x80\x93"
     "b",
     0, 4},
    {"a\xe2\x80\xa6"
     "b",
     0, 4},
    {"a,b", 0, 3},
    {"]{", 0, 1},
    {"\xc3"
     "ab",
     0, 3},  // a malformed lead byte before ASCII
    {"\xe3\x80\x8c\xe5\xad\x97\xe5\xad\x97", 0, 6},
    {"\xe5\xad\x97\xe3\x80\x81\xe5\xad\x97", 0, 6},
    {"a\xe5\xad\x97", 0, 1},
};

TEST(NextBreak, Rules) {
  for (const BreakRow &r : break_rows)
    EXPECT_EQ(next_break(r.text, r.pos, strlen(r.text)), r.end) << "[" << r.text << "] from " << r.pos;
}

TEST(WsMode, Classes) {
  // The two lists run in parallel by index. The six values fall into three classes: c collapses, b
  // keeps line breaks and p preserves.
  const char *const css[] = {"collapse", "discard",      "preserve-breaks",
                             "preserve", "break-spaces", "preserve-spaces"};
  const char want[] = {'c', 'c', 'b', 'p', 'p', 'p'};
  for (size_t i = 0; i < std::size(css); i++) {
    LaidOut page(std::string("<p style='white-space-collapse:") + css[i] + "'>x</p>");
    int32_t n = 0;
    Node **found = velt_query(page.doc, "p", 1, &n);
    // Has to stop the test here, since found[0] is read next.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(ws_mode(found[0]->style.computed), want[i]) << css[i];
    free(found);
  }
  // A box without a style is treated as collapsing.
  EXPECT_EQ(ws_mode(nullptr), 'c');
}

}  // namespace
