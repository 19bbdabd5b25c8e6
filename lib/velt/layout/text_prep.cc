// Text preparation (white space, soft hyphens, text-transform) and the
// break opportunities of line breaking.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "layout/layout.h"
#include "style/style.h"

// Rewrites the raw text of inline boxes into the text that is laid out, and finds where its lines
// may break. texts_prepare walks the items in order and carries one flag, prev_space, from box to
// box, so that spaces collapse across box borders too. A box is rewritten once, white space first
// and letter case second, then marked done. next_break works on plain bytes, sliding a window of
// three code points along and asking is_break at each step.
char ws_mode(const ComputedStyle *style) {
  if (!style || kw(style, PROP_WHITE_SPACE_COLLAPSE, "collapse") ||
      kw(style, PROP_WHITE_SPACE_COLLAPSE, "discard"))
    return 'c';
  return kw(style, PROP_WHITE_SPACE_COLLAPSE, "preserve-breaks") ? 'b' : 'p';
}

// A code point without a partner comes back unchanged. In the alternating Latin ranges parity
// picks the side: 257 goes up to 256, but from 313 on the odd one is the capital, so 314 goes up
// to 313. Final sigma 962 shares the capital 931 with 963, and the way back gives 963.
uint32_t other_case(uint32_t cp, int upper) {
  if (upper) {
    if ((cp >= 224 && cp <= 254 && cp != 247) || (cp >= 945 && cp <= 969 && cp != 962)) return cp - 32;
    if (cp == 255) return 376;
    if (((cp >= 257 && cp <= 311) || (cp >= 331 && cp <= 375)) && (cp & 1)) return cp - 1;
    if (cp == 962) return 931;
    if (cp >= 1072 && cp <= 1103) return cp - 32;
    if (cp >= 1104 && cp <= 1119) return cp - 80;
    if (((cp >= 314 && cp <= 328) || (cp >= 378 && cp <= 382)) && !(cp & 1)) return cp - 1;
    return cp;
  }
  if ((cp >= 192 && cp <= 222 && cp != 215) || (cp >= 913 && cp <= 937 && cp != 930)) return cp + 32;
  if (((cp >= 256 && cp <= 310) || (cp >= 330 && cp <= 374)) && !(cp & 1) && cp != 304) return cp + 1;
  if (cp == 376) return 255;
  if (cp >= 1024 && cp <= 1039) return cp + 80;
  if (cp >= 1040 && cp <= 1071) return cp + 32;
  if (((cp >= 313 && cp <= 327) || (cp >= 377 && cp <= 381)) && (cp & 1)) return cp + 1;
  return cp;
}

namespace {

bool collapsible(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// One byte of mode 'c' or 'b' into out.
void collapse_byte(std::string &out, char c, char mode, int &prev_space) {
  // The newline takes the spaces around it away: those already written are popped, and prev_space
  // drops those that follow, so "a  \n  b" becomes "a\nb".
  if (mode == 'b' && c == '\n') {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
    prev_space = 1;
  } else if (collapsible(c)) {
    if (!prev_space) out += ' ';
    prev_space = 1;
  } else {
    out += c;
    prev_space = 0;
  }
}

std::string white_space(const Box *text, char mode, int &prev_space) {
  std::string out;
  out.reserve(text->text_len);
  const char *t = text->text;
  for (size_t i = 0; i < text->text_len; i++) {
    // A soft hyphen is the bytes C2 AD; dropping it without touching prev_space lets the spaces on
    // either side still collapse into one.
    if (t[i] == '\xc2' && i + 1 < text->text_len && t[i + 1] == '\xad') {
      i++;
      continue;
    }
    if (mode != 'p') {
      collapse_byte(out, t[i], mode, prev_space);
      continue;
    }
    out += t[i] == '\r' || t[i] == '\f' ? ' ' : t[i];
    prev_space = t[i] == '\n';
  }
  return out;
}

uint32_t map_case(uint32_t cp, int upper) {
  if (cp < 0x80) {
    if (upper && cp >= 'a' && cp <= 'z') return cp - 32;
    if (!upper && cp >= 'A' && cp <= 'Z') return cp + 32;
    return cp;
  }
  return other_case(cp, upper);
}

// text-transform; 'u' upper, 'l' lower, 'c' capitalize. Two-byte sequences
// are mapped only when their second byte is a continuation byte.
void transform(std::string &s, char how) {
  auto *t = reinterpret_cast<unsigned char *>(s.data());
  for (size_t i = 0; i < s.size(); i++) {
    bool start = i == 0 || t[i - 1] == ' ';
    int upper = how == 'u' || (how == 'c' && start);
    if (how == 'c' && !start) continue;
    unsigned char c = t[i];
    if (c < 0x80) {
      t[i] = static_cast<unsigned char>(map_case(c, upper));
    } else if (c >= 0xc0 && c <= 0xdf && i + 1 < s.size() && (t[i + 1] & 0xc0) == 0x80) {
      uint32_t cp = (uint32_t{c} & 0x1f) << 6 | (t[i + 1] & 0x3f);
      uint32_t m = map_case(cp, upper);
      // The result must again fit two bytes, since the string is changed in place: 233 (C3 A9)
      // goes up to 201 (C3 89).
      if (m >= 0x80 && m < 0x800) {
        t[i] = static_cast<unsigned char>(0xc0 | (m >> 6));
        t[i + 1] = static_cast<unsigned char>(0x80 | (m & 0x3f));
      }
      i++;
    }
  }
}

char transform_of(const ComputedStyle *style) {
  if (!style) return 0;
  if (kw(style, PROP_TEXT_TRANSFORM, "uppercase")) return 'u';
  if (kw(style, PROP_TEXT_TRANSFORM, "lowercase")) return 'l';
  if (kw(style, PROP_TEXT_TRANSFORM, "capitalize")) return 'c';
  return 0;
}

}  // namespace

// White space goes first because transform takes only ' ' as a word boundary, and collapsing has
// by then turned tabs into spaces. The old buffer is freed, so pointers into it end here.
void text_prepare(Box *text, int *prev_space) {
  std::string out = white_space(text, ws_mode(text->style), *prev_space);
  if (char how = transform_of(text->style)) transform(out, how);
  free(text->text);
  text->text = xstrndup(out.data(), out.size());
  text->text_len = out.size();
  text->text_done = 1;
}

void texts_prepare(const InlineItem *items, int32_t count) {
  // Starting at 1 drops the spaces that open the content.
  int prev_space = 1;
  for (int32_t i = 0; i < count; i++) {
    Box *b = items[i].box;
    if (items[i].type == 3) {
      prev_space = 0;
    } else if (items[i].type == 4) {
      prev_space = 1;
    } else if (items[i].type == 0 && b->text_done) {
      // A box prepared earlier is not rewritten; its last byte restores the flag, and an empty one
      // leaves it alone.
      if (b->text_len) prev_space = b->text[b->text_len - 1] == ' ' || b->text[b->text_len - 1] == '\n';
    } else if (items[i].type == 0) {
      text_prepare(b, &prev_space);
    }
  }
}

// Break opportunities.

uint32_t utf8_decode_at(const char *text, size_t pos, size_t len, size_t *next) {
  const auto *t = reinterpret_cast<const unsigned char *>(text);
  unsigned char c = t[pos];
  // pos must lie below len. A sequence ends early at a byte that is not a continuation byte, so
  // next moves at least one byte and the following character is not swallowed.
  size_t want = c >= 240 ? 3 : c >= 224 ? 2 : c >= 192 ? 1 : 0;
  uint32_t cp = want == 3 ? c & 0x07 : want == 2 ? c & 0x0f : want == 1 ? c & 0x1f : c;
  size_t i = pos + 1;
  for (; want > 0 && i < len && (t[i] & 0xc0) == 0x80; want--, i++) cp = cp << 6 | (t[i] & 0x3f);
  *next = i;
  return cp;
}

int is_cjk(uint32_t cp) {
  return (cp >= 0x2e80 && cp <= 0xa4cf) || (cp >= 0xac00 && cp <= 0xd7af) || (cp >= 0xf900 && cp <= 0xfaff) ||
         (cp >= 0xff00 && cp <= 0xff60) || (cp >= 0xffe0 && cp <= 0xffe6) || (cp >= 0x20000 && cp <= 0x3ffff);
}

int is_word_cp(uint32_t cp) {
  return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp >= 192;
}

namespace {

// Code points that may not begin a line.
const uint32_t no_line_start[20] = {0x3001, 0x3002, 0xff0c, 0xff0e, 0xff1a, 0xff1b, 0xff1f,
                                    0xff01, 0xff09, 0x300d, 0x300f, 0x3011, 0x3015, 0x3009,
                                    0x300b, 0x30fc, 0x30fb, 0x3005, 0xff3d, 0xff5d};
const uint32_t opening_brackets[] = {0x3008, 0x300a, 0x300c, 0x300e, 0x3010, 0x3014, 0xff08, 0xff3b, 0xff5b};

template <size_t N>
bool in(const uint32_t (&set)[N], uint32_t cp) {
  for (uint32_t c : set)
    if (c == cp) return true;
  return false;
}

bool run_end(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Code points from pos up to a space or newline, stopping at two.
int word_ahead(const char *text, size_t pos, size_t len) {
  int n = 0;
  for (size_t i = pos; i < len && n < 2 && text[i] != ' ' && text[i] != '\n'; n++)
    utf8_decode_at(text, i, len, &i);
  return n;
}

// The window around a candidate break, which lies between p and c; before_p is 0 while p is the
// first code point of the run.
struct Between {
  uint32_t before_p, p, c;
  int run_count;  // code points of the run before c
  size_t c_pos;
};

// "well-known" breaks before the k, with five code points behind it and at least two ahead;
// "e-mail" has only two behind and stays whole, as does a hyphen before a digit.
bool hyphen_break(const Between &b, const char *text, size_t len) {
  if (b.before_p != '-' && !is_word_cp(b.before_p)) return false;
  bool digit = b.c >= '0' && b.c <= '9';
  return !digit && b.run_count >= 3 && word_ahead(text, b.c_pos, len) >= 2;
}

bool is_break(const Between &b, const char *text, size_t len) {
  uint32_t p = b.p, c = b.c;
  if (p < 0x80 && c < 0x80 && is_word_cp(p) && is_word_cp(c)) return false;
  if (p == 0x200b) return true;
  if (p == 0x2014 || c == 0x2014) return p != c;
  if ((is_cjk(p) || is_cjk(c)) && !in(opening_brackets, p) && !in(no_line_start, c))
    return p != 0xa0 && c != 0xa0;
  if ((p == ')' || p == ']' || p == '}') && (c == '(' || c == '[' || c == '{')) return true;
  // The rules below need a word character next; the bracket pairs had to come first, as '(' is not
  // one.
  if (!is_word_cp(c)) return false;
  if (p == '/') return !(c >= '0' && c <= '9');
  if (p == '-') return hyphen_break(b, text, len);
  return p == '?' || p == '!' || p == '|' || p == 0x2013 || p == 0x2026;
}

}  // namespace

// Gives the first break after pos or the end of the run, but pos itself when white space is there,
// so a caller must step over that to get on. In "and/or now" a call at 0 gives 4, at 4 gives 6,
// and at 6 gives 6 again. Nothing before pos is looked at.
size_t next_break(const char *text, size_t pos, size_t len) {
  if (pos >= len || run_end(text[pos])) return pos;
  size_t i;
  Between b{0, utf8_decode_at(text, pos, len, &i), 0, 1, 0};
  while (i < len && !run_end(text[i])) {
    size_t next;
    b.c = utf8_decode_at(text, i, len, &next);
    b.c_pos = i;
    if (is_break(b, text, len)) return i;
    b.before_p = b.p, b.p = b.c, b.run_count++;
    i = next;
  }
  return i;
}
