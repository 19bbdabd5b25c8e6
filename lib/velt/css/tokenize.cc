// CSS Syntax Level 3, section 4: tokenization, then the component-value tree (section 5.4.7-5.4.9).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "css/css.h"
#include "document/scan.h"
#include "document/utf8.h"

namespace {

constexpr uint32_t replacement = 0xFFFD;
constexpr int max_depth = 64;

struct Lexer {
  const uint8_t *s;
  size_t n;
  size_t pos;
  Buf scratch;  // the text of the token being read
  CssValue tok;  // the token read last, until the builder takes it
  // A name of plain ASCII name bytes stays a slice of the input in place of
  // the scratch text: from, length.
  size_t name_from, name_len;
  bool name_plain;
};

int at(const Lexer &lx, size_t k) {
  size_t i = lx.pos + k;
  return i < lx.n ? lx.s[i] : -1;
}

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_hex(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(int c) {
  return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
constexpr bool is_ws(int c) {
  return c == ' ' || c == '\t' || c == '\n';
}
constexpr bool name_start(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
constexpr bool name_byte(int c) {
  return name_start(c) || (c >= '0' && c <= '9') || c == '-';
}
bool valid_escape(int c1, int c2) {
  return c1 == '\\' && c2 != '\n';
}

bool starts_ident(int c1, int c2, int c3) {
  if (c1 == '-') return name_start(c2) || c2 == '-' || valid_escape(c2, c3);
  return name_start(c1) || valid_escape(c1, c2);
}

bool starts_number(int c1, int c2, int c3) {
  if (is_digit(c1)) return true;
  if (c1 == '.') return is_digit(c2);
  if (c1 == '+' || c1 == '-') return is_digit(c2) || (c2 == '.' && is_digit(c3));
  return false;
}

bool url_forbidden(int c) {
  return (c >= 0 && c <= 8) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

// UTF-8 as the encoding decoder reads it: a valid sequence gives its code
// point, an invalid one U+FFFD for its maximal subpart. Returns the bytes read.
size_t utf8_next(const uint8_t *p, size_t n, uint32_t *cp) {
  size_t good;
  bool cut;
  size_t len = utf8_decode(p, n, cp, &good, &cut);
  if (len) return len;
  *cp = replacement;
  return good;
}

uint32_t read_utf8(Lexer &lx) {
  uint32_t cp;
  lx.pos += utf8_next(lx.s + lx.pos, lx.n - lx.pos, &cp);
  return cp;
}

// CR, CR LF and FF to LF; NUL to U+FFFD. Runs of other bytes are copied whole.
void preprocess(const char *text, uint64_t n, Buf *out) {
  buf_grow(out, n);
  buf_add(out, "", 0);
  for (uint64_t i = 0; i < n; i++) {
    size_t run = find_byte3(text + i, n - i, '\r', '\f', 0);
    if (run) buf_add(out, text + i, run);
    i += run;
    if (i == n) break;
    char c = text[i];
    if (c == '\r') {
      buf_putc(out, '\n');
      if (i + 1 < n && text[i + 1] == '\n') i++;
    } else if (c == '\f') {
      buf_putc(out, '\n');
    } else {
      buf_put_utf8(out, replacement);
    }
  }
}

CssValue &push(Lexer &lx, int type) {
  CssValue &v = lx.tok;
  memset(&v, 0, sizeof v);
  v.type = static_cast<uint8_t>(type);
  return v;
}

void scratch_reset(Lexer &lx) {
  buf_reset(&lx.scratch);
  lx.name_plain = false;
}

// The token's text: the plain name, else the scratch text.
char *take_scratch(Lexer &lx) {
  char *t = lx.name_plain ? xstrndup(reinterpret_cast<const char *>(lx.s) + lx.name_from, lx.name_len)
                          : xstrndup(lx.scratch.data ? lx.scratch.data : "", lx.scratch.len);
  scratch_reset(lx);
  return t;
}

bool scratch_is(const Lexer &lx, const char *name) {
  if (!lx.name_plain) return ascii_ieq(lx.scratch.data ? lx.scratch.data : "", name);
  size_t n = strlen(name);
  if (lx.name_len != n) return false;
  for (size_t i = 0; i < n; i++)
    if ((lx.s[lx.name_from + i] | 0x20) != name[i]) return false;  // name: lower-case letters
  return true;
}

void push_text(Lexer &lx, int type) {
  char *t = take_scratch(lx);
  push(lx, type).text = t;
}

// After the backslash (section 4.3.7).
uint32_t consume_escape(Lexer &lx) {
  int c = at(lx, 0);
  if (c < 0) return replacement;
  if (!is_hex(c)) {
    if (c >= 0x80) return read_utf8(lx);
    lx.pos++;
    return static_cast<uint32_t>(c);
  }
  uint32_t v = 0;
  for (int k = 0; k < 6 && is_hex(at(lx, 0)); k++, lx.pos++)
    v = v * 16 + static_cast<uint32_t>(hex_value(at(lx, 0)));
  if (is_ws(at(lx, 0))) lx.pos++;
  if (v == 0 || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return replacement;
  return v;
}

// ASCII name bytes, looked up by value.
struct NameBytes {
  bool yes[128] = {};
  constexpr NameBytes() {
    for (int c = 0; c < 128; c++) yes[c] = name_byte(c);
  }
};
constexpr NameBytes ascii_name;

// Section 4.3.11, into the scratch buffer; runs of ASCII name bytes go in whole.
void consume_name(Lexer &lx) {
  if (!lx.scratch.len) {
    size_t end = lx.pos;
    while (end < lx.n && lx.s[end] < 0x80 && ascii_name.yes[lx.s[end]]) end++;
    if (end == lx.n || (lx.s[end] < 0x80 && !valid_escape(lx.s[end], at(lx, end - lx.pos + 1)))) {
      lx.name_from = lx.pos;
      lx.name_len = end - lx.pos;
      lx.name_plain = true;
      lx.pos = end;
      return;
    }
  }
  for (;;) {
    size_t end = lx.pos;
    while (end < lx.n && lx.s[end] < 0x80 && ascii_name.yes[lx.s[end]]) end++;
    if (end > lx.pos) {
      buf_add(&lx.scratch, lx.s + lx.pos, end - lx.pos);
      lx.pos = end;
    }
    int c = at(lx, 0);
    if (c >= 0x80) {
      buf_put_utf8(&lx.scratch, read_utf8(lx));
    } else if (valid_escape(c, at(lx, 1))) {
      lx.pos++;
      buf_put_utf8(&lx.scratch, consume_escape(lx));
    } else {
      return;
    }
  }
}

// Section 4.3.5.
void consume_string(Lexer &lx, int quote) {
  lx.pos++;
  for (;;) {
    int c = at(lx, 0);
    if (c < 0) break;
    if (c == quote) {
      lx.pos++;
      break;
    }
    if (c == '\n') {
      scratch_reset(lx);
      push(lx, CSS_BAD_STRING);
      return;
    }
    lx.pos++;
    if (c != '\\') {
      buf_putc(&lx.scratch, c);
    } else if (at(lx, 0) == '\n') {
      lx.pos++;
    } else if (at(lx, 0) >= 0) {
      buf_put_utf8(&lx.scratch, consume_escape(lx));
    }
  }
  push_text(lx, CSS_STRING);
}

// 10^n by repeated squaring; past 400 it is infinite anyway.
double power_of_ten(int64_t n) {
  if (n > 400) n = 400;
  double result = 1, base = 10;
  for (; n; n >>= 1, base *= base)
    if (n & 1) result *= base;
  return result;
}

struct Mantissa {
  double m = 0;
  int sig = 0;    // significant digits taken
  int64_t p = 0;  // power of ten to apply
};

void integer_digits(Lexer &lx, Mantissa &a) {
  for (int c; is_digit(c = at(lx, 0)); lx.pos++) {
    int d = c - '0';
    if (a.sig == 0 && d == 0) continue;
    if (a.sig < 19) {
      a.m = a.m * 10 + d;
      a.sig++;
    } else {
      a.p++;
    }
  }
}

void fraction_digits(Lexer &lx, Mantissa &a) {
  for (int c; is_digit(c = at(lx, 0)); lx.pos++) {
    int d = c - '0';
    if (a.sig >= 19) continue;
    a.m = a.m * 10 + d;
    a.p--;
    if (a.sig || d) a.sig++;
  }
}

void exponent_digits(Lexer &lx, Mantissa &a) {
  int64_t sign = 1, e = 0;
  if (at(lx, 0) == '+' || at(lx, 0) == '-') sign = at(lx, 0) == '-' ? -1 : 1, lx.pos++;
  for (int c; is_digit(c = at(lx, 0)); lx.pos++)
    if (e <= 9999) e = e * 10 + (c - '0');
  a.p += sign * e;
}

// Section 4.3.3 and 4.3.12, with at most 19 significant digits.
void consume_numeric(Lexer &lx) {
  size_t start = lx.pos;
  double sign = 1;
  if (at(lx, 0) == '+' || at(lx, 0) == '-') sign = at(lx, 0) == '-' ? -1 : 1, lx.pos++;
  Mantissa a;
  bool integer = true;
  integer_digits(lx, a);
  if (at(lx, 0) == '.' && is_digit(at(lx, 1))) {
    integer = false;
    lx.pos++;
    fraction_digits(lx, a);
  }
  int e = at(lx, 0), e1 = at(lx, 1);
  if ((e == 'e' || e == 'E') && (is_digit(e1) || ((e1 == '+' || e1 == '-') && is_digit(at(lx, 2))))) {
    integer = false;
    lx.pos++;
    exponent_digits(lx, a);
  }
  // A zero mantissa stays zero: 0 times an infinite power would be NaN.
  double v = a.m;
  if (v != 0 && a.p > 0) v *= power_of_ten(a.p);
  if (v != 0 && a.p < 0) v /= power_of_ten(-a.p);
  char *src = xstrndup(reinterpret_cast<const char *>(lx.s) + start, lx.pos - start);
  int type = CSS_NUMBER;
  if (starts_ident(at(lx, 0), at(lx, 1), at(lx, 2))) {
    consume_name(lx);
    type = CSS_DIMENSION;
  } else if (at(lx, 0) == '%') {
    lx.pos++;
    type = CSS_PERCENTAGE;
  }
  char *unit = type == CSS_DIMENSION ? take_scratch(lx) : nullptr;
  CssValue &t = push(lx, type);
  t.num = sign * v;
  t.integer = integer;
  t.src = src;
  t.text = unit;
}

// Section 4.3.14.
void consume_bad_url_remnants(Lexer &lx) {
  scratch_reset(lx);
  for (;;) {
    int c = at(lx, 0);
    if (c < 0) break;
    lx.pos++;
    if (c == ')') break;
    if (valid_escape(c, at(lx, 0))) consume_escape(lx);
  }
  push(lx, CSS_BAD_URL);
}

// Section 4.3.6, after "url(" and its white space.
void consume_url(Lexer &lx) {
  while (is_ws(at(lx, 0))) lx.pos++;
  for (;;) {
    int c = at(lx, 0);
    if (c < 0) break;
    lx.pos++;
    if (c == ')') break;
    if (is_ws(c)) {
      while (is_ws(at(lx, 0))) lx.pos++;
      if (at(lx, 0) < 0) break;
      if (at(lx, 0) == ')') {
        lx.pos++;
        break;
      }
      return consume_bad_url_remnants(lx);
    }
    if (c == '"' || c == '\'' || c == '(' || url_forbidden(c)) return consume_bad_url_remnants(lx);
    if (c == '\\') {
      if (!valid_escape(c, at(lx, 0))) return consume_bad_url_remnants(lx);
      buf_put_utf8(&lx.scratch, consume_escape(lx));
      continue;
    }
    buf_putc(&lx.scratch, c);
  }
  push_text(lx, CSS_URL);
}

// Section 4.3.4.
void consume_ident_like(Lexer &lx) {
  consume_name(lx);
  if (at(lx, 0) != '(') return push_text(lx, CSS_IDENT);
  lx.pos++;
  if (!scratch_is(lx, "url")) return push_text(lx, CSS_FUNCTION);
  while (is_ws(at(lx, 0)) && is_ws(at(lx, 1))) lx.pos++;
  int c = at(lx, 0), c1 = at(lx, 1);
  if (c == '"' || c == '\'' || (is_ws(c) && (c1 == '"' || c1 == '\''))) return push_text(lx, CSS_FUNCTION);
  scratch_reset(lx);
  consume_url(lx);
}

int punctuation_type(int c) {
  switch (c) {
    case '(':
      return CSS_OPEN_PAREN;
    case ')':
      return CSS_CLOSE_PAREN;
    case ',':
      return CSS_COMMA;
    case ':':
      return CSS_COLON;
    case ';':
      return CSS_SEMICOLON;
    case '[':
      return CSS_OPEN_SQUARE;
    case ']':
      return CSS_CLOSE_SQUARE;
    case '{':
      return CSS_OPEN_CURLY;
    case '}':
      return CSS_CLOSE_CURLY;
    default:
      return CSS_EOF;
  }
}

void consume_other(Lexer &lx, int c) {
  if (c == '#' && (name_byte(at(lx, 1)) || valid_escape(at(lx, 1), at(lx, 2)))) {
    lx.pos++;
    bool id = starts_ident(at(lx, 0), at(lx, 1), at(lx, 2));
    consume_name(lx);
    push_text(lx, CSS_HASH);
    lx.tok.is_id = id;
    return;
  }
  if (c == '<' && at(lx, 1) == '!' && at(lx, 2) == '-' && at(lx, 3) == '-') {
    lx.pos += 4;
    push(lx, CSS_CDO);
    return;
  }
  if (c == '@' && starts_ident(at(lx, 1), at(lx, 2), at(lx, 3))) {
    lx.pos++;
    consume_name(lx);
    push_text(lx, CSS_AT_KEYWORD);
    return;
  }
  lx.pos++;
  if (int type = punctuation_type(c)) {
    push(lx, type);
    return;
  }
  push(lx, CSS_DELIM).ch = static_cast<uint8_t>(c);
}

// Section 4.3.2: any number of comments, unterminated ones to the end.
void skip_comments(Lexer &lx) {
  while (at(lx, 0) == '/' && at(lx, 1) == '*') {
    const uint8_t *close = nullptr;
    for (size_t i = lx.pos + 2; i + 1 < lx.n && !close;) {
      const void *star = memchr(lx.s + i, '*', lx.n - 1 - i);
      if (!star) break;
      i = static_cast<size_t>(static_cast<const uint8_t *>(star) - lx.s);
      if (lx.s[i + 1] == '/') close = lx.s + i;
      i++;
    }
    lx.pos = close ? static_cast<size_t>(close - lx.s) + 2 : lx.n;
  }
}

// Section 4.3.1: the next token, into lx.tok. The builder takes each token
// as it is read, which gives the tree a token array would give.
void lex(Lexer &lx) {
  skip_comments(lx);
  // The common first bytes, whose tokens the general tests below would give.
  if (lx.pos < lx.n) {
    uint8_t b = lx.s[lx.pos];
    if (b >= 0x80 || (ascii_name.yes[b] && !is_digit(b) && b != '-')) return consume_ident_like(lx);
    if (is_digit(b)) return consume_numeric(lx);
    if (int type = punctuation_type(b)) {
      lx.pos++;
      push(lx, type);
      return;
    }
  }
  int c = at(lx, 0), c1 = at(lx, 1), c2 = at(lx, 2);
  if (c < 0) {
    push(lx, CSS_EOF);
  } else if (is_ws(c)) {
    while (is_ws(at(lx, 0))) lx.pos++;
    push(lx, CSS_WHITESPACE);
  } else if (c == '"' || c == '\'') {
    consume_string(lx, c);
  } else if (c == '-' && c1 == '-' && c2 == '>') {
    lx.pos += 3;
    push(lx, CSS_CDC);
  } else if (starts_number(c, c1, c2)) {
    consume_numeric(lx);
  } else if (starts_ident(c, c1, c2)) {
    consume_ident_like(lx);
  } else {
    consume_other(lx, c);
  }
}

bool opens(int type) {
  return type == CSS_FUNCTION || type == CSS_OPEN_PAREN || type == CSS_OPEN_SQUARE || type == CSS_OPEN_CURLY;
}

bool closes(int type) {
  return type == CSS_CLOSE_PAREN || type == CSS_CLOSE_SQUARE || type == CSS_CLOSE_CURLY;
}

int closer_of(int type) {
  if (type == CSS_OPEN_SQUARE) return CSS_CLOSE_SQUARE;
  if (type == CSS_OPEN_CURLY) return CSS_CLOSE_CURLY;
  return CSS_CLOSE_PAREN;
}

uint8_t opener_char(int type) {
  return type == CSS_OPEN_SQUARE ? '[' : type == CSS_OPEN_CURLY ? '{' : '(';
}

// The values of the open blocks wait in held, innermost last, until their
// block closes; then each list is made in one allocation.
struct Builder {
  Lexer *lx;
  std::vector<CssValue> held;
};

int next_type(const Builder &b) {
  return b.lx->tok.type;
}

// The token read last moves out, and the one after it is read.
CssValue take(Builder &b) {
  CssValue v = b.lx->tok;
  lex(*b.lx);
  return v;
}

// Past the nesting limit: drops (and frees) the contents up to a closer at
// this level.
void skip_contents(Builder &b) {
  int level = 0;
  for (int t; (t = next_type(b)) != CSS_EOF;) {
    CssValue v = take(b);
    cv_free(&v);
    if (opens(t)) {
      level++;
    } else if (closes(t)) {
      if (level == 0) return;
      level--;
    }
  }
}

// Moves the held values from mark on into the list.
void settle(Builder &b, size_t mark, Cvlist *list) {
  int32_t n = static_cast<int32_t>(b.held.size() - mark);
  if (!n) return;
  cvlist_reserve(list, n);
  memcpy(list->items + list->len, &b.held[mark], sizeof(CssValue) * static_cast<size_t>(n));
  list->len += n;
  b.held.resize(mark);
}

// Section 5.4.7: one component value moves from the tokens to held.
void take_value(Builder &b, int depth) {
  CssValue v = take(b);
  if (opens(v.type)) {
    int closer = closer_of(v.type);
    if (v.type != CSS_FUNCTION) {
      v.ch = opener_char(v.type);
      v.type = CSS_BLOCK;
    }
    if (depth >= max_depth) {
      skip_contents(b);
    } else {
      size_t mark = b.held.size();
      for (int t; (t = next_type(b)) != CSS_EOF;) {
        if (t == closer) {
          take(b);  // a closer owns nothing
          break;
        }
        take_value(b, depth + 1);
      }
      settle(b, mark, &v.children);
    }
  }
  b.held.push_back(v);
}

}  // namespace

int css_component_values(const char *text, uint64_t length, Cvlist *out) {
  Buf pre = {};
  // Text without CR, FF or NUL reads the same preprocessed: it is read in place.
  if (!text) text = "", length = 0;
  bool plain = find_byte3(text, length, '\r', '\f', 0) == length;
  if (!plain) preprocess(text, length, &pre);
  const char *in = plain ? text : pre.data;
  Lexer lx = {reinterpret_cast<const uint8_t *>(in), plain ? length : pre.len, 0, {}, {}, 0, 0, false};
  lex(lx);
  *out = Cvlist{};
  Builder b = {&lx, {}};
  while (next_type(b) != CSS_EOF) take_value(b, 0);
  settle(b, 0, out);
  // Every token moved on or was freed where it was dropped; the end-of-input
  // token owns nothing.
  buf_free(&lx.scratch);
  buf_free(&pre);
  return 0;
}
