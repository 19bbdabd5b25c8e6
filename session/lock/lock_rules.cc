/*
 * Decides how the lock screen reacts and what it shows, from a LockState, a LockSecret and the
 * time the caller passes in. A key goes through lock_classify_key to lock_handle_key; on Submit
 * the caller runs lock_check, whose failure count and deadline then steer the key handling, the
 * message and the timer. lock_tick sets blanked, and key or pointer input clears it.
 */
#include "lock_rules.h"

#include <X11/keysym.h>
#include <libintl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "files.h"
#include "lock_secret.h"
#include "password.h"

// Names the text domain in each call, so the result does not depend on the program's current
// domain.
#define _(text) dgettext("ombel-lock", text)

namespace {

constexpr std::string_view kDefaultAccent = "#fcaf3e";
constexpr size_t kAccentLineMax = 127;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#rrggbb" into its three channels; false when it is not one.
bool parse_hex_colour(std::string_view text, int rgb[3]) {
  // On failure rgb may be partly written, so use it only after true.
  if (text.size() != 7 || text[0] != '#') return false;
  for (int i = 0; i < 3; i++) {
    int hi = hex_value(text[1 + 2 * i]), lo = hex_value(text[2 + 2 * i]);
    if (hi < 0 || lo < 0) return false;
    rgb[i] = hi * 16 + lo;
  }
  return true;
}

// The weights add up to 1000, so the limit is a brightness just under 120 of 255. #204a87 gives
// 68396 and becomes #8fa4c3; #fcaf3e gives 185141 and stays.
std::string lighten_if_dark(int rgb[3]) {
  if (299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] <= 119999)
    for (int i = 0; i < 3; i++) rgb[i] = (rgb[i] + 255) / 2;
  char out[8];
  snprintf(out, sizeof out, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return out;
}

std::string_view without_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::string lock_display_name(std::string_view login, std::string_view gecos) {
  std::string_view full = gecos.substr(0, gecos.find(','));
  std::string name(login);
  if (!full.empty() && full.size() <= 63 && full != login) {
    char buf[256];
    // At most 63 + 2 + 32 + 1 = 98 bytes, so only a login shown alone can reach the cut below.
    snprintf(buf, sizeof buf, "%.*s (%.32s)", static_cast<int>(full.size()), full.data(), name.c_str());
    name = buf;
  }
  if (name.size() > 127) name.resize(127);
  return name;
}

std::string lock_live_hint(bool live, const std::string &login, const char *hash) {
  if (!live || hash[0] == '\0' || !password_hash_matches(hash, login.c_str())) return "";
  // The hash was tested with the whole login; only the shown text is cut.
  return login.substr(0, 63);
}

std::string lock_accent_parse(std::string_view text) {
  std::string_view accent = kDefaultAccent;
  bool in_theme = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = without_line_end(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // An overlong line is skipped before the group test, so it does not end the current group
    // either.
    if (line.size() > kAccentLineMax) continue;
    if (line.starts_with('[')) {
      in_theme = line == "[theme]";
    } else if (in_theme && line.size() == 14 && line.starts_with("accent=#")) {
      // 14 characters are "accent=" and "#rrggbb", 7 each. A valid later line replaces an earlier
      // one, a bad one leaves it.
      int rgb[3];
      if (parse_hex_colour(line.substr(7), rgb)) accent = line.substr(7);
    }
  }
  int rgb[3];
  // Cannot fail: accent is the default or has been parsed before.
  parse_hex_colour(accent, rgb);
  return lighten_if_dark(rgb);
}

std::string lock_accent_load(const std::string &home) {
  std::optional<std::string> text = read_file(home + "/.config/ombel/ctrl.conf");
  return lock_accent_parse(text ? *text : "");
}

// Gives 1, 2, 4, 8 and 16 seconds for the first five failures, then 30.
int lock_delay(int failures) {
  if (failures < 1) return 0;
  if (failures > 5) return 30;
  return 1 << (failures - 1);
}

size_t lock_utf8_backspace(const char *text, size_t len) {
  while (len > 0 && (static_cast<unsigned char>(text[len - 1]) & 0xc0) == 0x80) len--;
  // The loop has dropped the continuation bytes, and this drops the lead byte: "a" and a two-byte
  // character, length 3, give 1.
  return len > 0 ? len - 1 : 0;
}

size_t lock_utf8_chars(const char *text, size_t len) {
  size_t n = 0;
  for (size_t i = 0; i < len; i++)
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) n++;
  return n;
}

size_t lock_dot_count(size_t chars, int room, int dot_width) {
  // Only whole dots count: 100 pixels at 8 each hold 12. No room or no width gives 0 and avoids a
  // division by zero.
  size_t fit = room > 0 && dot_width > 0 ? static_cast<size_t>(room / dot_width) : 0;
  return std::min({chars, fit, size_t{256}});
}

// For h1 = 30, h2 = 16 and a monitor 1920 wide: width 600, box_y 46, box_height 40, message_y 94,
// height 110, box_width 360.
LockLayout lock_layout(int h1, int h2, int monitor_width) {
  LockLayout l;
  l.width = std::min(20 * h1, monitor_width);
  l.name_y = 0;
  l.box_y = h1 + h2;
  l.box_height = 2 * h2 + 8;
  l.message_y = l.box_y + l.box_height + h2 / 2;
  l.height = l.message_y + h2;
  l.box_width = std::min(12 * h1, l.width);
  return l;
}

LockColour lock_border_colour(const LockState &s, bool typed) {
  if (s.wrong) return LockColour::Error;
  return typed ? LockColour::Accent : LockColour::Dim;
}

// The first state that applies wins: checking, wrong password, Caps Lock, live hint.
LockMessage lock_message(const LockState &s, time_t now, std::string_view live_hint) {
  char buf[160];
  if (s.checking) return {_("Checking..."), LockColour::Dim};
  if (s.wrong) {
    if (s.deadline <= now) return {_("Wrong password"), LockColour::Error};
    snprintf(buf, sizeof buf, _("Wrong password, wait %d s"), static_cast<int>(s.deadline - now));
    return {buf, LockColour::Error};
  }
  if (s.caps) return {_("Caps Lock is on"), LockColour::Accent};
  if (!live_hint.empty()) {
    std::string hint(live_hint);
    snprintf(buf, sizeof buf, _("Live system: the password is %s"), hint.c_str());
    return {buf, LockColour::Dim};
  }
  return {};
}

LockKey lock_classify_key(unsigned long keysym, unsigned modifiers, std::string_view text) {
  static const char *const kDigits = "0123456789";
  constexpr unsigned kControl = 1u << 2;  // ControlMask
  if (keysym == XK_KP_Enter) keysym = XK_Return;
  // Sets the text from the key symbol, whatever the lookup gave; the digits are static, so the
  // view stays valid.
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) text = std::string_view(kDigits + (keysym - XK_KP_0), 1);
  // Has to come before the switch, where u would count as text.
  if ((modifiers & kControl) && (keysym == XK_u || keysym == XK_U)) return {LockKeyKind::Clear, {}};
  switch (keysym) {
    case XK_Return:
      return {LockKeyKind::Submit, {}};
    case XK_Escape:
      return {LockKeyKind::Cancel, {}};
    case XK_BackSpace:
      return {LockKeyKind::Erase, {}};
    default:
      return {LockKeyKind::Text, text};
  }
}

LockKeyResult lock_handle_key(LockState &s, LockSecret &secret, const LockKey &key, time_t now) {
  s.blanked = false;
  s.last_input = now;
  // Even an ignored key has woken the prompt. At the deadline itself keys count again.
  if (s.deadline > now) return LockKeyResult::Ignored;
  switch (key.kind) {
    case LockKeyKind::Clear:
      secret.clear_typed();
      break;
    case LockKeyKind::Submit:
      return LockKeyResult::Submit;
    case LockKeyKind::Cancel:
      secret.clear_typed();
      s.wrong = false;
      break;
    case LockKeyKind::Erase:
      secret.erase_last_char();
      break;
    case LockKeyKind::Text:
      // Control characters such as Tab are not typed, and the error stays until append accepts
      // some text.
      if (!key.text.empty() && !iscntrl(static_cast<unsigned char>(key.text[0])) && secret.append(key.text))
        s.wrong = false;
      break;
  }
  return LockKeyResult::Edited;
}

bool lock_check(LockState &s, LockSecret &secret, time_t now) {
  bool right = password_hash_matches(secret.hash(), secret.typed());
  // Wiped only after the comparison, and whatever its result.
  secret.clear_typed();
  s.checking = false;
  if (right) return true;
  s.failures++;
  s.wrong = true;
  // A third failure at time 100 blocks keys until 104.
  s.deadline = now + lock_delay(s.failures);
  return false;
}

bool lock_handle_pointer(LockState &s, time_t now) {
  s.last_input = now;
  if (!s.blanked) return false;
  s.blanked = false;
  return true;
}

bool lock_tick(LockState &s, time_t now, bool typed) {
  bool redraw = false;
  // Redraws on each tick while the message counts the seconds down.
  if (s.wrong && s.deadline > now) redraw = true;
  if (s.deadline != 0 && s.deadline <= now) {
    s.deadline = 0;
    redraw = true;  // the countdown gives way to "Wrong password"
  }
  // Typed text keeps the prompt visible. With none and the last input at 100, it blanks from 130
  // on.
  if (!s.blanked && !typed && now - s.last_input >= kLockBlankSeconds) {
    s.blanked = true;
    s.wrong = false;
    redraw = true;
  }
  return redraw;
}
