// Key names, modifier bits and the Latin-1 conversions of the X selections.
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.h"
#include "xvelt.h"

namespace {

struct KeyName {
  KeySym sym;
  const char *name;
};

// Searched before any other rule in keysym_to_key_name. Left and right variants share one name,
// and a key without an entry, such as a keypad digit, falls through to the later rules.
const KeyName key_names[] = {
    {XK_BackSpace, "Backspace"},   {XK_Tab, "Tab"},
    {XK_Return, "Enter"},          {XK_KP_Enter, "Enter"},
    {XK_Escape, "Escape"},         {XK_Delete, "Delete"},
    {XK_Insert, "Insert"},         {XK_Home, "Home"},
    {XK_End, "End"},               {XK_Prior, "PageUp"},
    {XK_Next, "PageDown"},         {XK_Left, "ArrowLeft"},
    {XK_Up, "ArrowUp"},            {XK_Right, "ArrowRight"},
    {XK_Down, "ArrowDown"},        {XK_Shift_L, "Shift"},
    {XK_Shift_R, "Shift"},         {XK_Control_L, "Control"},
    {XK_Control_R, "Control"},     {XK_Caps_Lock, "CapsLock"},
    {XK_Num_Lock, "NumLock"},      {XK_Alt_L, "Alt"},
    {XK_Alt_R, "Alt"},             {XK_Meta_L, "Meta"},
    {XK_Meta_R, "Meta"},           {XK_Super_L, "Meta"},
    {XK_Super_R, "Meta"},          {XK_Mode_switch, "AltGraph"},
    {XK_ISO_Level3_Shift, "AltGraph"},
};

const char *const modifier_names[] = {"Shift", "Control", "Alt",      "AltGraph", "Meta",
                                      "Super", "Hyper",   "CapsLock", "NumLock"};

}  // namespace

// No terminator is written; callers add their own or use the count. The caller keeps cp at or
// below 0x10ffff. For example, U+20AC gives e2 82 ac.
size_t utf8_put(uint32_t cp, char *out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xc0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3f));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xe0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out[2] = static_cast<char>(0x80 | (cp & 0x3f));
    return 3;
  }
  out[0] = static_cast<char>(0xf0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
  out[3] = static_cast<char>(0x80 | (cp & 0x3f));
  return 4;
}

// The result is either a string constant or buf itself, so it must not be used after buf is gone
// or reused.
const char *keysym_to_key_name(unsigned long sym, const char *text, char buf[8]) {
  for (const KeyName &k : key_names)
    if (k.sym == sym) return k.name;
  if (sym >= XK_F1 && sym <= XK_F12) {
    snprintf(buf, 8, "F%d", static_cast<int>(sym - XK_F1) + 1);
    return buf;
  }
  // Keysyms in these two ranges equal their Latin-1 code points: 0xe9 becomes the two bytes c3 a9.
  if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) {
    buf[utf8_put(static_cast<uint32_t>(sym), buf)] = 0;
    return buf;
  }
  // Unicode keysyms are 0x01000000 plus the code point, so 0x010020ac stands for U+20AC. Four
  // bytes and the terminator fit in buf.
  if ((sym & 0xff000000UL) == 0x01000000UL && (sym & 0xffffff) <= 0x10ffff) {
    buf[utf8_put(static_cast<uint32_t>(sym & 0xffffff), buf)] = 0;
    return buf;
  }
  size_t n = text ? strlen(text) : 0;
  // Seven bytes plus the terminator just fill buf. A first byte below 32 is a control character,
  // as Ctrl with a letter produces, and is no key name.
  if (n >= 1 && n <= 7 && static_cast<unsigned char>(text[0]) >= 32) {
    memcpy(buf, text, n + 1);
    return buf;
  }
  return "Unidentified";
}

int32_t x_modifiers(unsigned state) {
  return ((state & ShiftMask) ? 1 : 0) | ((state & ControlMask) ? 2 : 0) | ((state & Mod1Mask) ? 4 : 0);
}

bool is_modifier_name(const char *name) {
  for (const char *m : modifier_names)
    if (strcmp(name, m) == 0) return true;
  return false;
}

std::string latin1_to_utf8(const char *bytes, size_t n) {
  std::string out;
  char c[4];
  // The length argument is computed before append reads c, so the bytes are in place by then. Zero
  // bytes are converted too, as n sets the end.
  for (size_t i = 0; i < n; ++i) out.append(c, utf8_put(static_cast<unsigned char>(bytes[i]), c));
  return out;
}

std::string utf8_to_latin1(const char *text) {
  std::string out;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (*p) {
    if (*p < 0x80) {
      out += static_cast<char>(*p++);
      continue;
    }
    // These two lead bytes cover U+0080 to U+00FF: c3 a9 gives 0xc0 | 0x29 = 0xe9. Reading p[1]
    // stays inside the string, because a terminator there fails the continuation test.
    if ((p[0] == 0xc2 || p[0] == 0xc3) && (p[1] & 0xc0) == 0x80) {
      out += static_cast<char>(((p[0] & 0x03) << 6) | (p[1] & 0x3f));
      p += 2;
      continue;
    }
    // Any other sequence: its lead byte and its continuation bytes.
    ++p;
    while ((*p & 0xc0) == 0x80) ++p;
    // One mark stands for the whole sequence, so a three-byte character becomes a single "?".
    out += '?';
  }
  return out;
}

// Bar fields take no control bytes: they become blanks.
std::string bar_text(const char *text) {
  // Bytes above 127 pass unchanged whether char is signed or not, so UTF-8 sequences stay whole.
  std::string out(text);
  for (char &c : out)
    if ((c >= 1 && c <= 31) || c == 127) c = ' ';
  return out;
}

std::string html_escaped(const char *text) {
  char *e = html_escape(text);
  std::string out(e);
  free(e);
  return out;
}
