// Editing text fields: keys over a value, caret and anchor, and paste and
// cut through a shell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "shell_helpers.h"

using namespace shell_test;

namespace {

struct Case {
  const char *what;
  const char *kind;  // "input" or "textarea"
  const char *value;
  int32_t anchor, caret;
  const char *name, *text;
  int32_t flags;
  int32_t result;
  const char *after;
  int32_t anchor_after, caret_after;
};

// The element of that name in a small document of its own.
struct Field {
  Node *doc;
  Node *el;
  explicit Field(const char *kind, const char *value) {
    std::string html = std::string("<") + kind + ">";
    doc = velt_html_parse(html.data(), html.size(), nullptr);
    el = find_element(doc, kind);
    velt_element_set_attr(el, "value", value);
  }
  ~Field() { velt_node_free(doc); }
  std::string value() const { return velt_element_get_attr(el, "value"); }
};

const Case cases[] = {
    {"left at 0 collapses a selection", "input", "abc", 2, 0, "ArrowLeft", nullptr, 0, 1, "abc", 0, 0},
    {"left at 0 without a selection", "input", "abc", 0, 0, "ArrowLeft", nullptr, 0, 1, "abc", 0, 0},
    {"left collapses to the low side", "input", "abcd", 1, 3, "ArrowLeft", nullptr, 0, 1, "abcd", 1, 1},
    {"right collapses to the high side", "input", "abcd", 3, 1, "ArrowRight", nullptr, 0, 1, "abcd", 3, 3},
    {"shift extends", "input", "abcd", 1, 2, "ArrowRight", nullptr, 1, 1, "abcd", 1, 3},
    {"left over a 3-byte character", "input", "a\xe2\x82\xac", 4, 4, "ArrowLeft", nullptr, 0, 1, "a\xe2\x82\xac", 1, 1},
    {"ctrl right to the next word end", "input", "one  two", 0, 0, "ArrowRight", nullptr, 2, 1, "one  two", 3, 3},
    {"ctrl right skips blanks first", "input", "one  two", 3, 3, "ArrowRight", nullptr, 2, 1, "one  two", 8, 8},
    {"ctrl left to the word start", "input", "one two_x", 9, 9, "ArrowLeft", nullptr, 2, 1, "one two_x", 4, 4},
    {"up in an input goes to 0", "input", "abc", 2, 2, "ArrowUp", nullptr, 0, 1, "abc", 0, 0},
    {"down in an input goes to the end", "input", "abc", 1, 1, "ArrowDown", nullptr, 0, 1, "abc", 3, 3},
    {"down keeps the column", "textarea", "abcd\nxy\nlast", 3, 3, "ArrowDown", nullptr, 0, 1, "abcd\nxy\nlast", 7, 7},
    {"up keeps the column", "textarea", "abcd\nxyz", 7, 7, "ArrowUp", nullptr, 0, 1, "abcd\nxyz", 2, 2},
    {"up on the first line", "textarea", "ab\ncd", 1, 1, "ArrowUp", nullptr, 0, 1, "ab\ncd", 0, 0},
    {"down on the last line", "textarea", "ab\ncd", 4, 4, "ArrowDown", nullptr, 0, 1, "ab\ncd", 5, 5},
    {"home in a textarea line", "textarea", "ab\ncde", 5, 5, "Home", nullptr, 0, 1, "ab\ncde", 3, 3},
    {"end in a textarea line", "textarea", "ab\ncde", 1, 1, "End", nullptr, 0, 1, "ab\ncde", 2, 2},
    {"ctrl end in a textarea", "textarea", "ab\ncde", 1, 1, "End", nullptr, 2, 1, "ab\ncde", 6, 6},
    {"home in an input", "input", "abc", 2, 2, "Home", nullptr, 0, 1, "abc", 0, 0},
    {"ctrl a selects all", "input", "abc", 1, 1, "a", nullptr, 2, 1, "abc", 0, 3},
    {"ctrl a in an empty field", "input", "", 0, 0, "a", nullptr, 2, 1, "", 0, 0},
    {"alt is not used", "input", "abc", 1, 1, "ArrowLeft", nullptr, 4, 0, "abc", 1, 1},
    {"backspace after a 3-byte character", "input", "x\xe2\x82\xacy", 4, 4, "Backspace", nullptr, 0, 2, "xy", 1, 1},
    {"backspace at 0", "input", "abc", 0, 0, "Backspace", nullptr, 0, 0, "abc", 0, 0},
    {"delete at the end", "input", "abc", 3, 3, "Delete", nullptr, 0, 0, "abc", 3, 3},
    {"ctrl backspace removes a word", "input", "one two", 7, 7, "Backspace", nullptr, 2, 2, "one ", 4, 4},
    {"ctrl delete removes to the word end", "input", "one two", 3, 3, "Delete", nullptr, 2, 2, "one", 3, 3},
    {"delete removes the selection", "input", "abcdef", 4, 1, "Delete", nullptr, 0, 2, "aef", 1, 1},
    {"typing replaces the selection", "input", "abcdef", 1, 4, "x", "x", 0, 2, "axef", 2, 2},
    {"a tab inserts nothing", "input", "ab", 1, 1, "Tab", "\t", 0, 0, "ab", 1, 1},
    {"enter in an input", "input", "ab", 1, 1, "Enter", "\r", 0, 0, "ab", 1, 1},
    {"enter in a textarea", "textarea", "ab", 1, 1, "Enter", "\r", 0, 2, "a\nb", 2, 2},
    {"ctrl enter in a textarea", "textarea", "ab", 1, 1, "Enter", "\r", 2, 0, "ab", 1, 1},
    {"a caret outside the value is its end", "input", "abc", 99, 99, "z", "z", 0, 2, "abcz", 4, 4},
    {"an anchor outside the value is the caret", "input", "abc", -5, 1, "z", "z", 0, 2, "azbc", 2, 2},
    {"a key without text", "input", "abc", 1, 1, "F4", nullptr, 0, 0, "abc", 1, 1},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.what; }

class FieldEditTable : public ::testing::TestWithParam<Case> {};

TEST_P(FieldEditTable, KeyGivesValueCaretAndAnchor) {
  const Case &c = GetParam();
  Field f(c.kind, c.value);
  int32_t anchor = c.anchor, caret = c.caret;
  EXPECT_EQ(field_edit(nullptr, f.el, &anchor, &caret, c.name, c.text, c.flags), c.result);
  EXPECT_EQ(f.value(), c.after);
  EXPECT_EQ(anchor, c.anchor_after);
  EXPECT_EQ(caret, c.caret_after);
}

INSTANTIATE_TEST_SUITE_P(Keys, FieldEditTable, ::testing::ValuesIn(cases), [](const auto &info) {
  std::string name;
  for (const char *p = info.param.what; *p; ++p) name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

TEST(ShellEdit, EditsAtTheCaretWithoutASelection) {
  Field f("input", "http://x/");
  int32_t caret = 4;
  EXPECT_EQ(shell_edit(f.el, &caret, "s", "s"), 1);
  EXPECT_EQ(f.value(), "https://x/");
  EXPECT_EQ(caret, 5);
  EXPECT_EQ(shell_edit(f.el, &caret, "ArrowLeft", nullptr), 1);
  EXPECT_EQ(caret, 4);
  EXPECT_EQ(shell_edit(f.el, &caret, "Shift", nullptr), 0);
}

struct PasteTest : ShellTest {
  Node *focus_on(const char *html, const char *selector) {
    shell_load_html(shell, html, "http://127.0.0.1:9/form.html");
    int32_t n = 0;
    Node **found = velt_query(shell->doc, selector, 1, &n);
    Node *el = n ? found[0] : nullptr;
    free(found);
    shell->focus = el;
    return el;
  }
};

TEST_F(PasteTest, LineBreaksFollowTheFieldKind) {
  Node *input = focus_on("<input id=i value='0123'><textarea id=t>ab</textarea>", "#i");
  ASSERT_NE(input, nullptr);
  shell->anchor = 1;
  shell->caret = 3;
  EXPECT_EQ(shell_paste(shell, "a\r\nb\x01\t"), 1);
  EXPECT_STREQ(velt_element_get_attr(input, "value"), "0a  b\t3");
  EXPECT_EQ(shell->caret, 6);
  EXPECT_EQ(shell->anchor, 6);

  Node *area = focus_on("<input id=i><textarea id=t>ab</textarea>", "#t");
  shell->anchor = shell->caret = 2;
  EXPECT_EQ(shell_paste(shell, "x\r\ny"), 1);
  EXPECT_STREQ(velt_element_get_attr(area, "value"), "abx\ny");

  shell->focus = nullptr;
  EXPECT_EQ(shell_paste(shell, "x"), 0);
}

TEST_F(PasteTest, CutTakesTheSelectionExceptFromPasswords) {
  Node *input = focus_on("<input id=i value='hello'>", "#i");
  shell->anchor = 1;
  shell->caret = 4;
  char *cut = shell_cut(shell);
  ASSERT_NE(cut, nullptr);
  EXPECT_STREQ(cut, "ell");
  free(cut);
  EXPECT_STREQ(velt_element_get_attr(input, "value"), "ho");
  EXPECT_EQ(shell->caret, 1);
  EXPECT_EQ(shell_cut(shell), nullptr);

  Node *secret = focus_on("<input id=p type=PassWord value='hidden'>", "#p");
  shell->anchor = 0;
  shell->caret = 6;
  EXPECT_EQ(shell_cut(shell), nullptr);
  EXPECT_STREQ(velt_element_get_attr(secret, "value"), "hidden");
}

}  // namespace
