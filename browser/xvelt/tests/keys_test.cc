// Key names, the Latin-1 conversions of the selections, the click count and
// the scrollbar's arithmetic.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "xvelt.h"

namespace {

// Checks by value the functions behind the window's keys, selections, clicks and scrollbar, with
// no display. The tests do not depend on each other, but the click count test feeds each result
// into the next call, since a count depends on the press before it. A KeyCase gives the key symbol
// and the text of a press with the name they should lead to.
struct KeyCase {
  unsigned long sym;
  const char *text;
  const char *name;
};

TEST(KeyNames, TableCharactersAndText) {
  // Named keys keep their name even when the press carries text, as Tab does. Symbols from
  // 0x01000000 up hold a Unicode code point in the lower bits, so 0x010003a9 gives U+03A9 in
  // UTF-8. A control character as text names nothing.
  const KeyCase cases[] = {
      {XK_BackSpace, "", "Backspace"}, {XK_Tab, "\t", "Tab"},        {XK_Return, "\r", "Enter"},
      {XK_KP_Enter, "\r", "Enter"},    {XK_Escape, "", "Escape"},    {XK_Delete, "", "Delete"},
      {XK_Insert, "", "Insert"},       {XK_Home, "", "Home"},        {XK_End, "", "End"},
      {XK_Prior, "", "PageUp"},        {XK_Next, "", "PageDown"},    {XK_Left, "", "ArrowLeft"},
      {XK_Up, "", "ArrowUp"},          {XK_Right, "", "ArrowRight"}, {XK_Down, "", "ArrowDown"},
      {XK_F1, "", "F1"},               {XK_F12, "", "F12"},          {XK_Shift_R, "", "Shift"},
      {XK_Control_L, "", "Control"},   {XK_Caps_Lock, "", "CapsLock"}, {XK_Num_Lock, "", "NumLock"},
      {XK_Alt_R, "", "Alt"},           {XK_Super_L, "", "Meta"},     {XK_Meta_R, "", "Meta"},
      {XK_ISO_Level3_Shift, "", "AltGraph"}, {XK_Mode_switch, "", "AltGraph"},
      {XK_a, "a", "a"},                {XK_space, " ", " "},         {XK_asciitilde, "~", "~"},
      {XK_eacute, "\xc3\xa9", "\xc3\xa9"}, {XK_nobreakspace, "", "\xc2\xa0"},
      {0x010003a9, "", "\xce\xa9"},    {0x0101f600, "", "\xf0\x9f\x98\x80"},
      {XK_dead_acute, "\xc2\xb4", "\xc2\xb4"}, {XK_dead_acute, "", "Unidentified"},
      {XK_Print, "\x01", "Unidentified"}, {XK_Print, "12345678", "Unidentified"},
      {XK_Print, "1234567", "1234567"},
  };
  for (const KeyCase &c : cases) {
    // Seven bytes and the NUL fit here, in line with the last rows: a text of seven bytes is
    // taken, one of eight gives Unidentified.
    char buf[8];
    EXPECT_STREQ(keysym_to_key_name(c.sym, c.text, buf), c.name) << std::hex << c.sym;
  }
}

TEST(KeyNames, ModifierBitsAndIgnoredNames) {
  // Five masks give only three bits, so not every modifier of X has a bit of its own.
  EXPECT_EQ(x_modifiers(ShiftMask | ControlMask | Mod1Mask | Mod4Mask | LockMask), 7);
  EXPECT_EQ(x_modifiers(ControlMask), 2);
  EXPECT_EQ(x_modifiers(Mod2Mask), 0);
  for (const char *n : {"Shift", "Control", "Alt", "AltGraph", "Meta", "Super", "Hyper", "CapsLock", "NumLock"})
    EXPECT_TRUE(is_modifier_name(n)) << n;
  EXPECT_FALSE(is_modifier_name("Tab"));
}

TEST(SelectionText, Latin1BothWaysAndBarBlanks) {
  EXPECT_EQ(utf8_to_latin1("caf\xc3\xa9"), "caf\xe9");
  EXPECT_EQ(utf8_to_latin1("\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1"), "?????");
  // The literal is split because two question marks and an exclamation mark in a row form a
  // trigraph.
  EXPECT_EQ(utf8_to_latin1("\xe6\xbc\xa2\xe5\xad\x97!"), "?" "?!");
  EXPECT_EQ(utf8_to_latin1("\xf0\x9f\x98\x80\xc2\xa0"), "?\xa0");
  EXPECT_EQ(latin1_to_utf8("caf\xe9\xff", 5), "caf\xc3\xa9\xc3\xbf");
  // The literal is split before the d, which would otherwise be read as another hex digit of the
  // escape.
  EXPECT_EQ(bar_text("a\tb\nc\x7f" "d"), "a b c d");
}

TEST(Pointer, ClickCountWithinTimeAndDistance) {
  // Presses at (t, x, y), with the count each gives.
  struct Press {
    double t;
    int32_t x, y, count;
  };
  // The second press comes 0.3 s later and 4 px away in both directions and still counts. After 3
  // the count starts again at 1. The fifth press is 5 px away and the sixth half a second late, so
  // both give 1.
  const Press presses[] = {{10.0, 100, 100, 1}, {10.3, 104, 96, 2}, {10.6, 103, 97, 3}, {10.9, 103, 97, 1},
                           {11.1, 108, 97, 1},  {11.6, 108, 97, 1}, {11.7, 108, 97, 2}};
  double t = 0;
  int32_t x = 0, y = 0, count = 0;
  for (const Press &p : presses) {
    count = click_count_next(t, x, y, count, p.t, p.x, p.y);
    EXPECT_EQ(count, p.count) << p.t;
    t = p.t;
    x = p.x;
    y = p.y;
  }
}

TEST(Pointer, ScrollbarPartsAndThumbDrag) {
  int32_t top = 0, length = 0;
  // 7000 px of content in a 566 px view at the top.
  ASSERT_TRUE(scrollbar_thumb(0, 7000, 566, &top, &length));
  EXPECT_EQ(top, 34);
  // 566 * 566 / 7000 is 45.8, cut to 45.
  EXPECT_EQ(length, 45);
  EXPECT_EQ(scrollbar_part(33, top, length), -1);
  EXPECT_EQ(scrollbar_part(34, top, length), 0);
  EXPECT_EQ(scrollbar_part(78, top, length), 0);
  // The thumb covers rows 34 to 78, so 79 is the first row below it. Above gives -1, inside 0,
  // below 1.
  EXPECT_EQ(scrollbar_part(79, top, length), 1);
  // The thumb grabbed 5 px below its top, dragged to the bottom and back.
  EXPECT_EQ(thumb_scroll(34 + 5 + 566 - 45, 5, 7000, 566, 45), 7000 - 566);
  EXPECT_EQ(thumb_scroll(34 + 5, 5, 7000, 566, 45), 0);
  // The thumb can travel 566 - 45 = 521 px while the page scrolls 7000 - 566 = 6434 px, so 100 px
  // of drag give 100 * 6434 / 521 = 1234.9, cut to 1234.
  EXPECT_EQ(thumb_scroll(34 + 5 + 100, 5, 7000, 566, 45), 1234);
  // Content shorter than the view needs no thumb.
  EXPECT_FALSE(scrollbar_thumb(0, 500, 566, &top, &length));
}

}  // namespace
