/*
 * Puts the locker's rules through plain function calls, with no display: keys are keysym numbers
 * and the time is an argument, so back-off and blanking are tested without sleeping. A key goes
 * through lock_classify_key and then lock_handle_key, which edits the text in a LockSecret and
 * updates a LockState. lock_check judges that text against the stored hash and records the outcome
 * in the same LockState, from which lock_message and lock_border_colour derive what is shown.
 * lock_tick moves the state on as time passes. The longer tests carry one state from step to step,
 * so the order of their calls matters.
 */
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "lock_rules.h"
#include "lock_secret.h"

namespace {

// The same bit as ControlMask in X11/X.h, as found in the state field of a key event.
constexpr unsigned kControl = 1u << 2;

// Copies by length instead of stopping at a NUL, so a comparison also covers the stored length.
// The copy does not follow later edits: call it again after each key.
std::string typed(const LockSecret &s) {
  return std::string(s.typed(), s.typed_len());
}

// The keysym is XK_a whatever the text is. That works because ordinary input is taken from the
// text, and it lets a test feed é or a tab without looking up a keysym.
LockKey text_key(std::string_view text) {
  return lock_classify_key(XK_a, 0, text);
}

}  // namespace

TEST(LockRules, DisplayNames) {
  struct Case {
    std::string login, gecos, expected;
  };
  // These straddle the length limit of the real name: 63 characters are kept whole, while 64 drop
  // the name altogether and leave the bare login.
  const std::string name63(63, 'n'), name64(64, 'n'), login40(40, 'l');
  const Case cases[] = {
      {"alice", "Alice Smith,Room 1,,", "Alice Smith (alice)"},
      {"alice", "Alice Smith", "Alice Smith (alice)"},
      {"alice", "", "alice"},
      {"alice", ",Room 1", "alice"},
      {"alice", "alice,,,", "alice"},
      {"alice", name63, name63 + " (alice)"},
      {"alice", name64, "alice"},
      // The login is cut to 32 characters in the parentheses.
      {login40, "Long Login", "Long Login (" + login40.substr(0, 32) + ")"},
  };
  for (const Case &c : cases) EXPECT_EQ(lock_display_name(c.login, c.gecos), c.expected) << c.gecos;
  // A login standing alone is cut at 127 bytes, not at the 32 that apply inside the parentheses.
  EXPECT_EQ(lock_display_name(std::string(200, 'x'), "").size(), 127u);
}

TEST(LockRules, AccentLines) {
  struct Case {
    std::string text, expected;
  };
  // #fcaf3e is the default for text with no usable accent. Lightening averages each channel with
  // 255 and rounds down: 0x80 gives (128 + 255) / 2 = 191 = 0xbf, and 0 gives 127 = 0x7f. Bright
  // colours such as #00ff00 pass unchanged.
  const Case cases[] = {
      {"", "#fcaf3e"},
      {"[theme]\naccent=#00ff00\n", "#00ff00"},
      {"[theme]\naccent=#00FF00", "#00ff00"},
      {"[theme]\r\naccent=#00ff00\r\n", "#00ff00"},
      // Dark colours are lightened halfway to white.
      {"[theme]\naccent=#000080\n", "#7f7fbf"},
      {"[theme]\naccent=#000000\n", "#7f7f7f"},
      // Nothing is trimmed: blanks around '=' or at the ends count against it.
      {"[theme]\naccent = #00ff00\n", "#fcaf3e"},
      {"[theme]\naccent= #00ff00\n", "#fcaf3e"},
      {"[theme]\naccent=#00ff00 \n", "#fcaf3e"},
      {"[theme]\n accent=#00ff00\n", "#fcaf3e"},
      {"[theme] \naccent=#00ff00\n", "#fcaf3e"},
      {"[theme]\naccent=#00ff0g\n", "#fcaf3e"},
      {"[theme]\naccent=#00ff0\n", "#fcaf3e"},
      // The last line wins; only [theme] counts.
      {"[theme]\naccent=#00ff00\naccent=#ffff00\n", "#ffff00"},
      {"[theme]\naccent=#00ff00\naccent=bad\n", "#00ff00"},
      {"accent=#00ff00\n[other]\naccent=#00ff00\n", "#fcaf3e"},
      {"[theme]\naccent=#00ff00\n[other]\naccent=#ffff00\n", "#00ff00"},
      {"[other]\naccent=#ffff00\n[theme]\naccent=#00ff00\n", "#00ff00"},
      // A line longer than 127 bytes is not read, not even its tail.
      {"[theme]\n" + std::string(130, ' ') + "accent=#00ff00\n", "#fcaf3e"},
      {"[theme]\n" + std::string(127, '#') + "\naccent=#00ff00\n", "#00ff00"},
  };
  for (const Case &c : cases) EXPECT_EQ(lock_accent_parse(c.text), c.expected) << c.text;
}

TEST(LockRules, AccentFromTheHomeFolder) {
  harness::TempDir home;
  // The folder is still empty: a missing ctrl.conf gives the default colour, not an error.
  EXPECT_EQ(lock_accent_load(home.path()), "#fcaf3e");
  // The theme line comes first to show that other keys in the section are passed over.
  home.write(".config/ombel/ctrl.conf", "[theme]\ntheme=dark\naccent=#000080\n");
  EXPECT_EQ(lock_accent_load(home.path()), "#7f7fbf");
}

TEST(LockRules, Delays) {
  // Entry n - 1 is the wait after n failures. It doubles from 1 s to 16 s, and the next step would
  // be 32, which the cap turns into 30.
  const int expected[] = {1, 2, 4, 8, 16, 30, 30, 30};
  for (int n = 1; n <= 8; n++) EXPECT_EQ(lock_delay(n), expected[n - 1]) << n;
  // Doubling a million times would overflow an int, so the cap has to take effect before the
  // arithmetic does.
  EXPECT_EQ(lock_delay(1000000), 30);
}

TEST(LockRules, TypedTextEditing) {
  LockSecret s;
  LockState st;
  // The time stays 0 in this test. A fresh LockState has no deadline running, so no key is
  // dropped.
  ASSERT_EQ(lock_handle_key(st, s, text_key("a"), 0), LockKeyResult::Edited);
  lock_handle_key(st, s, text_key("\xc3\xa9"), 0);      // é
  lock_handle_key(st, s, text_key("\xe2\x82\xac"), 0);  // €
  EXPECT_EQ(typed(s), "a\xc3\xa9\xe2\x82\xac");
  // Six bytes, 1 + 2 + 3, but three characters.
  EXPECT_EQ(lock_utf8_chars(s.typed(), s.typed_len()), 3u);
  // BackSpace takes off a whole UTF-8 character: three bytes here and two the next time. Removing
  // single bytes would leave a broken sequence in the password.
  lock_handle_key(st, s, lock_classify_key(XK_BackSpace, 0, ""), 0);
  EXPECT_EQ(typed(s), "a\xc3\xa9");
  lock_handle_key(st, s, lock_classify_key(XK_BackSpace, 0, ""), 0);
  EXPECT_EQ(typed(s), "a");
  lock_handle_key(st, s, lock_classify_key(XK_BackSpace, 0, ""), 0);
  // The text is already empty here, so this BackSpace must change nothing; an unguarded length
  // would wrap around below zero.
  lock_handle_key(st, s, lock_classify_key(XK_BackSpace, 0, ""), 0);
  EXPECT_EQ(typed(s), "");
  // Control characters are no text; keypad digits are digits.
  lock_handle_key(st, s, text_key("\t"), 0);
  lock_handle_key(st, s, text_key("\x7f"), 0);
  // No text comes with this key, so the digit has to be derived from the keysym.
  lock_handle_key(st, s, lock_classify_key(XK_KP_7, 0, ""), 0);
  EXPECT_EQ(typed(s), "7");
  // Control+U and Escape clear everything.
  lock_handle_key(st, s, text_key("xyz"), 0);
  // The key arrives with the control character 0x15 as its text; the chord must be recognised
  // before that text is considered.
  lock_handle_key(st, s, lock_classify_key(XK_u, kControl, "\x15"), 0);
  EXPECT_EQ(typed(s), "");
  lock_handle_key(st, s, text_key("xyz"), 0);
  // The keysym is the capital one when Shift or Caps Lock is on, and it has to clear as well.
  lock_handle_key(st, s, lock_classify_key(XK_U, kControl, ""), 0);
  EXPECT_EQ(typed(s), "");
  // Without the Control bit the same keysym is an ordinary letter.
  lock_handle_key(st, s, lock_classify_key(XK_u, 0, "u"), 0);
  EXPECT_EQ(typed(s), "u");
  lock_handle_key(st, s, lock_classify_key(XK_Escape, 0, "\x1b"), 0);
  EXPECT_EQ(typed(s), "");
}

TEST(LockRules, KeyClasses) {
  EXPECT_EQ(lock_classify_key(XK_Return, 0, "\r").kind, LockKeyKind::Submit);
  EXPECT_EQ(lock_classify_key(XK_KP_Enter, 0, "\r").kind, LockKeyKind::Submit);
  EXPECT_EQ(lock_classify_key(XK_KP_0, 0, "").text, "0");
  EXPECT_EQ(lock_classify_key(XK_KP_9, 0, "").text, "9");
  // KP_End is what the keypad's 1 key sends without Num Lock. It must not be turned into a digit.
  EXPECT_EQ(lock_classify_key(XK_KP_End, 0, "").text, "");
}

TEST(LockRules, PasswordStaysBelow256Bytes) {
  LockSecret s;
  LockState st;
  // The first 255 keys are taken and the other 45 dropped, which leaves the last of 256 bytes for
  // the terminating NUL.
  for (int i = 0; i < 300; i++) lock_handle_key(st, s, text_key("x"), 0);
  EXPECT_EQ(s.typed_len(), 255u);
  EXPECT_EQ(s.typed()[255], '\0');
  s.clear_typed();
  // 127 characters of two bytes make 254.
  for (int i = 0; i < 127; i++) lock_handle_key(st, s, text_key("\xc3\xa9"), 0);
  lock_handle_key(st, s, text_key("\xc3\xa9"), 0);  // would make 256
  // The character that does not fit is refused whole; half of it would make invalid UTF-8.
  EXPECT_EQ(s.typed_len(), 254u);
  // One byte is still free, so a one-byte character is taken after the longer one was refused.
  lock_handle_key(st, s, text_key("x"), 0);
  EXPECT_EQ(s.typed_len(), 255u);
}

TEST(LockRules, MessagePriority) {
  struct Case {
    bool checking, wrong, caps;
    time_t deadline;
    const char *hint;
    std::string text;
    LockColour colour;
  };
  const time_t now = 1000;
  // Each row sets lower-ranking conditions too, to show which one wins: checking, then wrong, then
  // Caps Lock, then the live hint. With now at 1000, a deadline of 1005 reads "wait 5 s"; a
  // deadline equal to now counts as over, so no seconds are shown.
  const Case cases[] = {
      {true, true, true, now + 5, "live", "Checking...", LockColour::Dim},
      {false, true, true, now + 5, "live", "Wrong password, wait 5 s", LockColour::Error},
      {false, true, true, now, "live", "Wrong password", LockColour::Error},
      {false, true, false, 0, "", "Wrong password", LockColour::Error},
      {false, false, true, 0, "live", "Caps Lock is on", LockColour::Accent},
      {false, false, false, 0, "live", "Live system: the password is live", LockColour::Dim},
      {false, false, false, 0, "", "", LockColour::Dim},
  };
  for (const Case &c : cases) {
    LockState s;
    s.checking = c.checking, s.wrong = c.wrong, s.caps = c.caps, s.deadline = c.deadline;
    LockMessage m = lock_message(s, now, c.hint);
    EXPECT_EQ(m.text, c.text);
    // With no text there is nothing to colour, so the colour is left unchecked.
    if (!c.text.empty()) {
      EXPECT_EQ(m.colour, c.colour) << c.text;
    }
  }
}

TEST(LockRules, BorderColours) {
  LockState s;
  EXPECT_EQ(lock_border_colour(s, false), LockColour::Dim);
  EXPECT_EQ(lock_border_colour(s, true), LockColour::Accent);
  s.wrong = true;
  // A wrong password outranks the flag: the border is Error whether the flag is set or not.
  EXPECT_EQ(lock_border_colour(s, true), LockColour::Error);
  EXPECT_EQ(lock_border_colour(s, false), LockColour::Error);
}

TEST(LockRules, Dots) {
  struct Case {
    size_t chars;
    int room, dot_width;
    size_t expected;
  };
  // The room is divided by the dot width, 300 / 10 = 30, so a 31st character adds no dot. However
  // much room there is, 256 is the most. A width of 0 has to give 0 dots instead of a division by
  // zero.
  const Case cases[] = {
      {0, 300, 10, 0},       {5, 300, 10, 5}, {30, 300, 10, 30}, {31, 300, 10, 30},
      {400, 100000, 1, 256}, {3, 0, 10, 0},   {3, 300, 0, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(lock_dot_count(c.chars, c.room, c.dot_width), c.expected) << c.chars;
  EXPECT_EQ(lock_utf8_chars("a\xc3\xa9\xe2\x82\xac", 6), 3u);
}

TEST(LockRules, Layout) {
  // The parts stack downwards: the message starts at 48 + 44 + 9 = 101, and its 18 bring the
  // height to 119.
  LockLayout l = lock_layout(30, 18, 1024);
  EXPECT_EQ(l.width, 600);
  EXPECT_EQ(l.box_y, 48);
  EXPECT_EQ(l.box_height, 44);
  EXPECT_EQ(l.message_y, 48 + 44 + 9);
  EXPECT_EQ(l.height, 48 + 44 + 9 + 18);
  EXPECT_EQ(l.box_width, 360);
  // 300 is less than both the usual 600 and the box's 360, so both shrink to it.
  LockLayout narrow = lock_layout(30, 18, 300);
  EXPECT_EQ(narrow.width, 300);
  EXPECT_EQ(narrow.box_width, 300);
}

// The back-off with the time passed in: keys are dropped until the deadline,
// the countdown is redrawn each second, then the wait gives way.
TEST(LockRules, WrongPasswordCountdown) {
  LockSecret s;
  LockState st;
  // No crypt hash starts with '!', so every check fails and the test needs no openssl.
  ASSERT_TRUE(s.set_hash("!locked"));
  lock_handle_key(st, s, text_key("guess"), 100);
  ASSERT_EQ(lock_handle_key(st, s, lock_classify_key(XK_Return, 0, ""), 100), LockKeyResult::Submit);
  // The test plays the caller's part: Submit is only a request, and lock_check has to be called
  // separately. It must reset this flag itself.
  st.checking = true;
  EXPECT_FALSE(lock_check(st, s, 100));
  EXPECT_EQ(typed(s), "");
  EXPECT_FALSE(st.checking);
  EXPECT_TRUE(st.wrong);
  EXPECT_EQ(st.failures, 1);
  EXPECT_EQ(st.deadline, 101);
  EXPECT_EQ(lock_message(st, 100, "").text, "Wrong password, wait 1 s");
  // During the wait every key is dropped, Return and Escape included.
  EXPECT_EQ(lock_handle_key(st, s, text_key("r"), 100), LockKeyResult::Ignored);
  EXPECT_EQ(lock_handle_key(st, s, lock_classify_key(XK_Return, 0, ""), 100), LockKeyResult::Ignored);
  EXPECT_EQ(lock_handle_key(st, s, lock_classify_key(XK_Escape, 0, ""), 100), LockKeyResult::Ignored);
  EXPECT_EQ(typed(s), "");
  EXPECT_TRUE(st.wrong);
  // True asks for a redraw, since the seconds in the message change while the wait runs.
  EXPECT_TRUE(lock_tick(st, 100, false));
  // At the deadline itself, 101, the wait ends. The deadline goes back to 0 and one last redraw
  // removes the seconds, but wrong stays set until a key is accepted.
  EXPECT_TRUE(lock_tick(st, 101, false));
  EXPECT_EQ(st.deadline, 0);
  EXPECT_EQ(lock_message(st, 101, "").text, "Wrong password");
  EXPECT_FALSE(lock_tick(st, 102, false));
  EXPECT_EQ(lock_handle_key(st, s, text_key("r"), 102), LockKeyResult::Edited);
  EXPECT_EQ(typed(s), "r");
  EXPECT_FALSE(st.wrong);
  // The sixth and later failures wait 30 s.
  const int waits[] = {2, 4, 8, 16, 30, 30};
  time_t now = 200;
  // The failure above still counts, since typing does not reset the number. These six are
  // therefore failures 2 to 7, and the waits start at 2 s.
  for (int w : waits) {
    EXPECT_FALSE(lock_check(st, s, now));
    EXPECT_EQ(st.deadline - now, w);
    // 100 s steps past even the longest wait.
    now += 100;
  }
  EXPECT_EQ(st.failures, 7);
}

TEST(LockRules, CheckAgainstHashes) {
  LockSecret s;
  LockState st;
  ASSERT_TRUE(s.set_hash(""));
  EXPECT_TRUE(lock_check(st, s, 0));  // an empty hash asks for no password
  EXPECT_EQ(st.failures, 0);
  std::string hash = harness::password_hash("sha512", "r1ght pw");
  if (hash.empty()) GTEST_SKIP() << "openssl missing";
  ASSERT_TRUE(s.set_hash(hash.c_str()));
  s.append("wrong");
  EXPECT_FALSE(lock_check(st, s, 0));
  // Works only because the failed check wiped the text; otherwise "wrongr1ght pw" would be
  // compared.
  s.append("r1ght pw");
  // Time 5 lies beyond the 1 s wait that the failure at time 0 started.
  EXPECT_TRUE(lock_check(st, s, 5));
  EXPECT_EQ(s.typed_len(), 0u);
  // kHashSize characters leave no room for the terminating NUL. The hash is refused, not cut, and
  // the earlier one is gone afterwards. Callers must heed the false, because lock_check asks for
  // no password when the hash is empty.
  EXPECT_FALSE(s.set_hash(std::string(LockSecret::kHashSize, 'a').c_str()));
  EXPECT_EQ(s.hash()[0], '\0');
}

TEST(LockRules, BlankAfterThirtySeconds) {
  LockSecret s;
  LockState st;
  st.last_input = 1000;
  st.wrong = true;
  // 29 s after the last input, one short of the limit.
  EXPECT_FALSE(lock_tick(st, 1029, false));
  EXPECT_FALSE(st.blanked);
  // Something typed keeps the prompt.
  EXPECT_FALSE(lock_tick(st, 1040, true));
  EXPECT_FALSE(st.blanked);
  // Exactly 30 s after the last input. The clock steps back from 1040 to hit the limit, which
  // works because the ticks before it changed nothing. Blanking also drops the wrong-password
  // notice.
  EXPECT_TRUE(lock_tick(st, 1030, false));
  EXPECT_TRUE(st.blanked);
  EXPECT_FALSE(st.wrong);
  // Already blank, so there is nothing to redraw.
  EXPECT_FALSE(lock_tick(st, 1100, false));
  // A pointer movement brings it back.
  EXPECT_TRUE(lock_handle_pointer(st, 1101));
  EXPECT_FALSE(st.blanked);
  EXPECT_EQ(st.last_input, 1101);
  // The movement is reported only when it ends the blanking; with the prompt already showing, no
  // redraw is needed.
  EXPECT_FALSE(lock_handle_pointer(st, 1102));
  // A key typed while blank is taken as input.
  EXPECT_TRUE(lock_tick(st, 1132, false));
  EXPECT_EQ(lock_handle_key(st, s, text_key("k"), 1133), LockKeyResult::Edited);
  EXPECT_FALSE(st.blanked);
  EXPECT_EQ(typed(s), "k");
  EXPECT_EQ(st.last_input, 1133);
}

TEST(LockRules, LiveHint) {
  std::string live = harness::password_hash("sha512", "live");
  if (live.empty()) GTEST_SKIP() << "openssl missing";
  // The hint appears only if the flag is set and the name itself, tried as the password, matches
  // the hash.
  EXPECT_EQ(lock_live_hint(true, "live", live.c_str()), "live");
  EXPECT_EQ(lock_live_hint(false, "live", live.c_str()), "");
  EXPECT_EQ(lock_live_hint(true, "other", live.c_str()), "");
  // An empty hash would match any name: it gives no hint.
  EXPECT_EQ(lock_live_hint(true, "live", ""), "");
  std::string long_name(70, 'l');
  std::string long_hash = harness::password_hash("sha512", long_name);
  // The hash was made from all 70 characters, so the match uses the full name and only the
  // returned hint is cut to 63.
  EXPECT_EQ(lock_live_hint(true, long_name, long_hash.c_str()), long_name.substr(0, 63));
}
