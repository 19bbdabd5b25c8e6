// The screen locker's rules, apart from X: the display name, the accent
// colour, the delays, the typed text, the prompt's layout and messages, and
// the key and timer steps with the time passed in.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

class LockSecret;

// "Full Name (login)", or the login alone when the full name (the comment
// field up to the first ',') is empty, longer than 63 bytes or the login.
std::string lock_display_name(std::string_view login, std::string_view gecos);

// The live hint: on a live system, the login name (at most 63 bytes) when
// it is the password of hash; else "".
std::string lock_live_hint(bool live, const std::string &login, const char *hash);

// The accent colour of ctrl.conf's text as "#rrggbb", dark colours lightened
// halfway to white; "#fcaf3e" when the text sets none.
std::string lock_accent_parse(std::string_view text);
// The same for <home>/.config/ombel/ctrl.conf.
std::string lock_accent_load(const std::string &home);

// Seconds to wait after the n-th wrong password (n >= 1).
int lock_delay(int failures);

// The length of text without its last UTF-8 character.
size_t lock_utf8_backspace(const char *text, size_t len);
// Characters in text: bytes that are not UTF-8 continuation bytes.
size_t lock_utf8_chars(const char *text, size_t len);
// Dots shown for chars typed characters in room pixels, each dot_width wide.
size_t lock_dot_count(size_t chars, int room, int dot_width);

enum class LockColour { Background, Box, Text, Dim, Accent, Error };
constexpr int kLockColours = 6;

// Rows of the prompt for font heights h1 (large) and h2 (small).
struct LockLayout {
  int width, height;
  int name_y, box_y, box_height, message_y;
  int box_width;
};
LockLayout lock_layout(int h1, int h2, int monitor_width);

struct LockState {
  bool checking = false, wrong = false, blanked = false, caps = false;
  int failures = 0;
  time_t deadline = 0;  // end of the back-off, 0 when none
  time_t last_input = 0;
};
constexpr int kLockBlankSeconds = 30;

LockColour lock_border_colour(const LockState &s, bool typed);

// The message line: empty text when there is none.
struct LockMessage {
  std::string text;
  LockColour colour = LockColour::Dim;
};
LockMessage lock_message(const LockState &s, time_t now, std::string_view live_hint);

enum class LockKeyKind { Clear, Submit, Cancel, Erase, Text };
struct LockKey {
  LockKeyKind kind;
  std::string_view text;  // for Text
};
// A key press by key symbol, modifier state and looked-up text; keypad Enter
// counts as Return and keypad digits as digits.
LockKey lock_classify_key(unsigned long keysym, unsigned modifiers, std::string_view text);

enum class LockKeyResult { Ignored, Edited, Submit };
// A key press at now: wakes the prompt, then edits the typed text unless the
// back-off runs. Submit asks the caller to check the password.
LockKeyResult lock_handle_key(LockState &s, LockSecret &secret, const LockKey &key, time_t now);
// Checks the typed password against the hash and wipes it; a wrong one counts
// as a failure at now. True when it is right.
bool lock_check(LockState &s, LockSecret &secret, time_t now);
// Pointer input at now; true when the prompt must be drawn again.
bool lock_handle_pointer(LockState &s, time_t now);
// One pass of the one-second timer; true when the prompt must be drawn again.
bool lock_tick(LockState &s, time_t now, bool typed);
