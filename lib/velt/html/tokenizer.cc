// HTML tokenization (WHATWG HTML 13.2.5): one function per state, looked up
// by state number; character references are resolved by look-ahead.
#include <stdlib.h>
#include <string.h>

#include "document/scan.h"
#include "document/tags.h"
#include "html/html.h"

static_assert(TS_COUNT == 71, "tokenizer states");
static_assert(TS_BEFORE_ATTR_NAME == 31 && TS_BOGUS_COMMENT == 40 && TS_DOCTYPE == 52 &&
                  TS_CDATA_SECTION_END == 70,
              "state numbers");

namespace {

constexpr int END = -1;  // end of file
const char replacement[] = "\xEF\xBF\xBD";

// ---- Reading -----------------------------------------------------------------

int next(HtmlParser *p) {
  int c = p->pos < p->input_len ? static_cast<unsigned char>(p->input[p->pos]) : END;
  p->pos++;
  return c;
}

void reconsume(HtmlParser *p, int state) {
  p->pos--;
  p->state = state;
}

bool is_ws(int c) {
  return c == '\t' || c == '\n' || c == '\f' || c == ' ';
}
bool is_upper(int c) {
  return c >= 'A' && c <= 'Z';
}
bool is_alpha(int c) {
  return is_upper(c) || (c >= 'a' && c <= 'z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_alnum(int c) {
  return is_alpha(c) || is_digit(c);
}
bool is_hex(int c) {
  return is_digit(c) || ((c | 32) >= 'a' && (c | 32) <= 'f');
}
int lower(int c) {
  return is_upper(c) ? c + 32 : c;
}

// Bytes that end a run copied in one step: up to three, searched sixteen
// bytes at a time.
struct StopBytes {
  char a, b, c;
};

constexpr StopBytes data_stops = {'<', '&', 0};
constexpr StopBytes raw_stops = {'<', 0, 0};
constexpr StopBytes dq_stops = {'"', '&', 0};
constexpr StopBytes sq_stops = {'\'', '&', 0};
constexpr StopBytes comment_stops = {'<', '-', 0};
constexpr StopBytes cdata_stops = {']', ']', ']'};

// Bytes left to read; none once the end of file has been read.
uint64_t room(const HtmlParser *p) {
  return p->pos < p->input_len ? p->input_len - p->pos : 0;
}

// Appends the run up to the next stop byte (or the end) and moves past it.
void copy_run(HtmlParser *p, Buf *to, const StopBytes &set) {
  uint64_t start = p->pos;
  size_t n = find_byte3(p->input + start, room(p), set.a, set.b, set.c);
  if (n) buf_add(to, p->input + start, n);
  p->pos = start + n;
}

// Bytes that end a run of a tag or attribute name or an unquoted value.
struct StopSet {
  bool stop[256] = {};
};

constexpr StopSet stop_set(const char *s, size_t n) {
  StopSet set;
  for (size_t i = 0; i < n; i++) set.stop[static_cast<unsigned char>(s[i])] = true;
  return set;
}

constexpr StopSet unquoted_ends = stop_set("\t\n\f >&\0", 7);

uint64_t run_end(const HtmlParser *p, const StopSet &ends) {
  uint64_t i = p->pos;
  while (i < p->input_len && !ends.stop[static_cast<unsigned char>(p->input[i])]) i++;
  return i;
}

// For each byte that goes on a name, the byte with A-Z lowered; 0 for the
// bytes that end the name (NUL among them).
struct NameMap {
  unsigned char to[256] = {};
};

constexpr NameMap name_map(const char *ends, size_t n) {
  NameMap map;
  for (int c = 1; c < 256; c++) map.to[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (size_t i = 0; i < n; i++) map.to[static_cast<unsigned char>(ends[i])] = 0;
  return map;
}

constexpr NameMap tag_name_map = name_map("\t\n\f />", 6);
constexpr NameMap attr_name_map = name_map("\t\n\f />=", 7);

// Appends the run of a name with A-Z lowered; the byte that ends it is left
// for the state.
void name_run(HtmlParser *p, Buf *to, const NameMap &map) {
  const unsigned char *in = reinterpret_cast<const unsigned char *>(p->input);
  uint64_t start = p->pos, end = start;
  while (end < p->input_len && map.to[in[end]]) end++;
  uint64_t n = end - start;
  if (!n) return;
  if (to->cap - to->len <= n) buf_grow(to, n);
  char *out = to->data + to->len;
  for (uint64_t i = 0; i < n; i++) out[i] = static_cast<char>(map.to[in[start + i]]);
  to->len += n;
  to->data[to->len] = 0;
  p->pos = end;
}

// Appends a run of an unquoted attribute value as it is.
void value_run(HtmlParser *p, Buf *to) {
  uint64_t start = p->pos, end = run_end(p, unquoted_ends);
  if (end > start) buf_add(to, p->input + start, end - start);
  p->pos = end;
}

bool ahead_is(const HtmlParser *p, uint64_t at, const char *text, bool any_case) {
  size_t n = strlen(text);
  if (at > p->input_len || p->input_len - at < n) return false;
  for (size_t i = 0; i < n; i++) {
    int c = static_cast<unsigned char>(p->input[at + i]);
    if ((any_case ? lower(c) : c) != text[i]) return false;
  }
  return true;
}

// ---- Attribute names ---------------------------------------------------------

}  // namespace

// A hash set of attribute indices, used once a tag has many attributes so
// that the duplicate test stays linear in the tag's length.
struct AttrIndex {
  uint32_t *slots;  // attribute index + 1, 0 empty
  uint32_t cap;     // a power of two
  uint32_t count;
  bool active;
};

namespace {

constexpr int32_t linear_attr_limit = 16;

uint32_t name_hash(const Buf &b) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (uint64_t i = 0; i < b.len; i++) h = (h ^ static_cast<unsigned char>(b.data[i])) * 16777619u;
  return h;
}

bool same_name(const Buf &a, const Buf &b) {
  return a.len == b.len && memcmp(a.data, b.data, a.len) == 0;
}

// The slot holding name, or the empty slot where it belongs.
uint32_t *index_slot(AttrIndex *x, const HtmlToken *t, const Buf &name) {
  uint32_t mask = x->cap - 1;
  for (uint32_t i = name_hash(name) & mask;; i = (i + 1) & mask)
    if (!x->slots[i] || same_name(t->attrs[x->slots[i] - 1].name, name)) return &x->slots[i];
}

void index_add(AttrIndex *x, const HtmlToken *t, int32_t attr) {
  if ((x->count + 1) * 2 > x->cap) {
    uint32_t *old = x->slots, old_cap = x->cap;
    x->cap = old_cap ? old_cap * 2 : 64;
    x->slots = static_cast<uint32_t *>(xmalloc(sizeof(uint32_t) * x->cap));
    memset(x->slots, 0, sizeof(uint32_t) * x->cap);
    for (uint32_t i = 0; i < old_cap; i++)
      if (old[i]) *index_slot(x, t, t->attrs[old[i] - 1].name) = old[i];
    free(old);
  }
  *index_slot(x, t, t->attrs[attr].name) = static_cast<uint32_t>(attr) + 1;
  x->count++;
}

void index_reset(AttrIndex *x) {
  if (!x || !x->active) return;
  memset(x->slots, 0, sizeof(uint32_t) * x->cap);
  x->count = 0;
  x->active = false;
}

// ---- Emitting ----------------------------------------------------------------

void deliver(HtmlParser *p) {
  if (p->sink)
    p->sink->token(p->sink->user, p, &p->token);
  else
    tree_token(p, &p->token);
}

// The pending buffer, with a pending slice of the input copied in first.
Buf *pend(HtmlParser *p) {
  if (p->slice_len) {
    buf_add(&p->pending, p->input + p->slice_from, p->slice_len);
    p->slice_len = 0;
  }
  return &p->pending;
}

// A run of text up to the next stop byte: while nothing else is pending it
// stays a slice of the input, so that plain text is handed over uncopied.
void pend_run(HtmlParser *p, const StopBytes &set) {
  uint64_t start = p->pos;
  size_t n = find_byte3(p->input + start, room(p), set.a, set.b, set.c);
  p->pos = start + n;
  if (!n) return;
  if (!p->pending.len && !p->slice_len) {
    p->slice_from = start;
    p->slice_len = n;
  } else if (!p->pending.len && p->slice_from + p->slice_len == start) {
    p->slice_len += n;
  } else {
    buf_add(pend(p), p->input + start, n);
  }
}

void flush_chars(HtmlParser *p) {
  if (p->slice_len) {
    p->token.type = TOKEN_CHARACTERS;
    p->token.text = p->input + p->slice_from;
    p->token.text_len = p->slice_len;
    p->slice_len = 0;
    deliver(p);
    return;
  }
  if (!p->pending.len) return;
  p->token.type = TOKEN_CHARACTERS;
  p->token.text = p->pending.data;
  p->token.text_len = p->pending.len;
  deliver(p);
  buf_reset(&p->pending);
}

// Empty and allocated, so that data is a string.
void clear(Buf *b) {
  if (!b->data) {
    buf_add(b, "", 0);
    return;
  }
  b->len = 0;
  b->data[0] = 0;
}

// Starts a new current token; characters before it are handed over first.
void new_token(HtmlParser *p, int type) {
  flush_chars(p);
  HtmlToken *t = &p->token;
  t->type = type;
  t->tag = 0;
  clear(&t->name);
  clear(&t->data);
  clear(&t->public_id);
  clear(&t->system_id);
  t->has_name = t->has_public = t->has_system = t->force_quirks = t->self_closing = 0;
  t->attr_count = 0;
  index_reset(p->attr_index);
  t->text = nullptr;
  t->text_len = 0;
  p->attr = &p->scratch;
}

void emit(HtmlParser *p) {
  HtmlToken *t = &p->token;
  if (t->type == TOKEN_START_TAG || t->type == TOKEN_END_TAG) t->tag = tag_lookup(t->name.data, t->name.len);
  if (t->type == TOKEN_START_TAG) {
    buf_reset(&p->last_start);
    buf_add(&p->last_start, t->name.data, t->name.len);
  }
  deliver(p);
}

void emit_eof(HtmlParser *p) {
  flush_chars(p);
  p->token.type = TOKEN_EOF;
  deliver(p);
  p->done = 1;
}

// Emits the current token, then the end of file.
void emit_then_eof(HtmlParser *p) {
  emit(p);
  emit_eof(p);
}

void emit_doctype_quirks_eof(HtmlParser *p) {
  p->token.force_quirks = 1;
  emit_then_eof(p);
}

void chars(HtmlParser *p, const char *s, size_t n) {
  buf_add(pend(p), s, n);
}
void put(HtmlParser *p, int c) {
  buf_putc(pend(p), c);
}
void put_replacement(Buf *b) {
  buf_add(b, replacement, 3);
}

// ---- Attributes ----------------------------------------------------------------

void start_attr(HtmlParser *p) {
  HtmlToken *t = &p->token;
  if (t->attr_count == t->attr_cap) {
    int32_t cap = t->attr_cap ? t->attr_cap * 2 : 8;
    t->attrs = static_cast<HtmlAttr *>(xrealloc(t->attrs, sizeof(HtmlAttr) * static_cast<uint64_t>(cap)));
    memset(t->attrs + t->attr_cap, 0, sizeof(HtmlAttr) * static_cast<uint64_t>(cap - t->attr_cap));
    t->attr_cap = cap;
  }
  HtmlAttr *a = &t->attrs[t->attr_count++];
  clear(&a->name);
  clear(&a->value);
  p->attr = a;
}

// Whether the newest attribute repeats an earlier name.
bool repeats_earlier(HtmlParser *p) {
  HtmlToken *t = &p->token;
  int32_t last = t->attr_count - 1;
  const Buf &name = t->attrs[last].name;
  if (last < linear_attr_limit) {
    for (int32_t i = 0; i < last; i++)
      if (same_name(t->attrs[i].name, name)) return true;
    return false;
  }
  if (!p->attr_index) {
    p->attr_index = static_cast<AttrIndex *>(xmalloc(sizeof(AttrIndex)));
    *p->attr_index = AttrIndex{};
  }
  AttrIndex *x = p->attr_index;
  if (!x->active) {
    x->active = true;
    for (int32_t i = 0; i < last; i++) index_add(x, t, i);
  }
  if (*index_slot(x, t, name)) return true;
  index_add(x, t, last);
  return false;
}

// Leaving the attribute name state: a repeated name is dropped, the first wins.
void finish_attr_name(HtmlParser *p) {
  if (p->attr == &p->scratch || !repeats_earlier(p)) return;
  p->token.attr_count--;
  clear(&p->scratch.name);
  clear(&p->scratch.value);
  p->attr = &p->scratch;
}

bool appropriate_end_tag(const HtmlParser *p) {
  const Buf &n = p->token.name;
  return p->last_start.len && n.len == p->last_start.len && memcmp(n.data, p->last_start.data, n.len) == 0;
}

// ---- Character references (HTML 13.2.5.72 onwards, as look-ahead) ------------

uint32_t numeric_value(uint32_t v) {
  if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0xFFFD;
  if (v >= 0x80 && v <= 0x9F) return cp1252_c1[v - 0x80];
  return v;
}

// At "#": false when no digit follows.
bool numeric_ref(HtmlParser *p, Buf *out) {
  uint64_t i = p->pos + 1;
  bool hex = i < p->input_len && (p->input[i] | 32) == 'x';
  if (hex) i++;
  uint64_t start = i;
  uint32_t v = 0;
  for (; i < p->input_len; i++) {
    int c = static_cast<unsigned char>(p->input[i]);
    if (hex ? !is_hex(c) : !is_digit(c)) break;
    int d = is_digit(c) ? c - '0' : (c | 32) - 'a' + 10;
    if (v <= 0x10FFFF) v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  if (i == start) return false;
  if (i < p->input_len && p->input[i] == ';') i++;
  p->pos = i;
  buf_put_utf8(out, numeric_value(v));
  return true;
}

// Longest name of the table at pos: its expansion, *len its length.
const char *find_named(const HtmlParser *p, uint64_t *len) {
  const char *s = p->input + p->pos;
  uint64_t room = p->input_len - p->pos, run = 0;
  while (run < room && run < 40 && is_alnum(static_cast<unsigned char>(s[run]))) run++;
  if (run && run < room && s[run] == ';') {
    if (const char *text = named_ref_lookup(s, run + 1)) {
      *len = run + 1;
      return text;
    }
  }
  for (uint64_t n = run; n >= 1; n--) {
    if (const char *text = named_ref_lookup(s, n)) {
      *len = n;
      return text;
    }
  }
  return nullptr;
}

bool named_ref(HtmlParser *p, Buf *out, bool in_attr) {
  uint64_t len = 0;
  const char *text = find_named(p, &len);
  if (!text) return false;
  if (in_attr && p->input[p->pos + len - 1] != ';' && p->pos + len < p->input_len) {
    int after = static_cast<unsigned char>(p->input[p->pos + len]);
    if (after == '=' || is_alnum(after)) return false;
  }
  p->pos += len;
  buf_add(out, text, strlen(text));
  return true;
}

// After "&": appends the reference's text, or "&" consuming nothing.
void char_ref(HtmlParser *p, Buf *out, bool in_attr) {
  bool done = false;
  if (p->pos < p->input_len) {
    if (p->input[p->pos] == '#')
      done = numeric_ref(p, out);
    else
      done = named_ref(p, out, in_attr);
  }
  if (!done) buf_putc(out, '&');
}

// ---- Text states -------------------------------------------------------------------

void s_data(HtmlParser *p) {
  pend_run(p, data_stops);
  switch (int c = next(p)) {
    case '&':
      char_ref(p, pend(p), false);
      break;
    case '<':
      p->state = TS_TAG_OPEN;
      break;
    case END:
      emit_eof(p);
      break;
    default:
      put(p, c);  // U+0000 goes through to the tree builder
  }
}

void s_rcdata(HtmlParser *p) {
  pend_run(p, data_stops);
  switch (int c = next(p)) {
    case '&':
      char_ref(p, pend(p), false);
      break;
    case '<':
      p->state = TS_RCDATA_LT;
      break;
    case 0:
      put_replacement(pend(p));
      break;
    case END:
      emit_eof(p);
      break;
    default:
      put(p, c);
  }
}

// RAWTEXT, script data and PLAINTEXT; lt_state 0 for PLAINTEXT.
void raw_text(HtmlParser *p, int lt_state) {
  pend_run(p, raw_stops);
  int c = next(p);
  if (c == '<' && lt_state)
    p->state = lt_state;
  else if (c == 0)
    put_replacement(pend(p));
  else if (c == END)
    emit_eof(p);
  else
    put(p, c);
}

void s_rawtext(HtmlParser *p) {
  raw_text(p, TS_RAWTEXT_LT);
}
void s_script_data(HtmlParser *p) {
  raw_text(p, TS_SCRIPT_LT);
}
void s_plaintext(HtmlParser *p) {
  raw_text(p, 0);
}

// ---- Tags ------------------------------------------------------------------------

void s_tag_open(HtmlParser *p) {
  int c = next(p);
  if (c == '!') {
    p->state = TS_MARKUP_DECLARATION_OPEN;
  } else if (c == '/') {
    p->state = TS_END_TAG_OPEN;
  } else if (is_alpha(c)) {
    new_token(p, TOKEN_START_TAG);
    reconsume(p, TS_TAG_NAME);
  } else if (c == '?') {
    new_token(p, TOKEN_COMMENT);
    reconsume(p, TS_BOGUS_COMMENT);
  } else if (c == END) {
    put(p, '<');
    emit_eof(p);
  } else {
    put(p, '<');
    reconsume(p, TS_DATA);
  }
}

void s_end_tag_open(HtmlParser *p) {
  int c = next(p);
  if (is_alpha(c)) {
    new_token(p, TOKEN_END_TAG);
    reconsume(p, TS_TAG_NAME);
  } else if (c == '>') {
    p->state = TS_DATA;
  } else if (c == END) {
    chars(p, "</", 2);
    emit_eof(p);
  } else {
    new_token(p, TOKEN_COMMENT);
    reconsume(p, TS_BOGUS_COMMENT);
  }
}

// Appends to a name: A-Z lowered, U+0000 replaced.
void name_char(Buf *b, int c) {
  if (c == 0)
    put_replacement(b);
  else
    buf_putc(b, lower(c));
}

void s_tag_name(HtmlParser *p) {
  name_run(p, &p->token.name, tag_name_map);
  int c = next(p);
  if (is_ws(c)) {
    p->state = TS_BEFORE_ATTR_NAME;
  } else if (c == '/') {
    p->state = TS_SELF_CLOSING_START_TAG;
  } else if (c == '>') {
    p->state = TS_DATA;
    emit(p);
  } else if (c == END) {
    emit_eof(p);
  } else {
    name_char(&p->token.name, c);
  }
}

// ---- RCDATA, RAWTEXT and script data end tags ----------------------------------

// "<" seen in text: "/" goes on to end_open, else "<" is text again.
void text_lt(HtmlParser *p, int text_state, int end_open) {
  if (next(p) == '/') {
    buf_reset(&p->temp);
    p->state = end_open;
    return;
  }
  put(p, '<');
  reconsume(p, text_state);
}

void text_end_tag_open(HtmlParser *p, int text_state, int end_name) {
  if (is_alpha(next(p))) {
    new_token(p, TOKEN_END_TAG);
    reconsume(p, end_name);
    return;
  }
  chars(p, "</", 2);
  reconsume(p, text_state);
}

void text_end_tag_name(HtmlParser *p, int text_state) {
  int c = next(p);
  bool fits = appropriate_end_tag(p);
  if (is_ws(c) && fits) {
    p->state = TS_BEFORE_ATTR_NAME;
  } else if (c == '/' && fits) {
    p->state = TS_SELF_CLOSING_START_TAG;
  } else if (c == '>' && fits) {
    p->state = TS_DATA;
    emit(p);
  } else if (is_alpha(c)) {
    buf_putc(&p->token.name, lower(c));
    buf_putc(&p->temp, c);
  } else {
    chars(p, "</", 2);
    chars(p, p->temp.data, p->temp.len);
    reconsume(p, text_state);
  }
}

void s_rcdata_lt(HtmlParser *p) {
  text_lt(p, TS_RCDATA, TS_RCDATA_END_TAG_OPEN);
}
void s_rcdata_end_tag_open(HtmlParser *p) {
  text_end_tag_open(p, TS_RCDATA, TS_RCDATA_END_TAG_NAME);
}
void s_rcdata_end_tag_name(HtmlParser *p) {
  text_end_tag_name(p, TS_RCDATA);
}
void s_rawtext_lt(HtmlParser *p) {
  text_lt(p, TS_RAWTEXT, TS_RAWTEXT_END_TAG_OPEN);
}
void s_rawtext_end_tag_open(HtmlParser *p) {
  text_end_tag_open(p, TS_RAWTEXT, TS_RAWTEXT_END_TAG_NAME);
}
void s_rawtext_end_tag_name(HtmlParser *p) {
  text_end_tag_name(p, TS_RAWTEXT);
}

void s_script_lt(HtmlParser *p) {
  int c = next(p);
  if (c == '/') {
    buf_reset(&p->temp);
    p->state = TS_SCRIPT_END_TAG_OPEN;
  } else if (c == '!') {
    chars(p, "<!", 2);
    p->state = TS_SCRIPT_ESCAPE_START;
  } else {
    put(p, '<');
    reconsume(p, TS_SCRIPT_DATA);
  }
}

void s_script_end_tag_open(HtmlParser *p) {
  text_end_tag_open(p, TS_SCRIPT_DATA, TS_SCRIPT_END_TAG_NAME);
}
void s_script_end_tag_name(HtmlParser *p) {
  text_end_tag_name(p, TS_SCRIPT_DATA);
}

// ---- Script data escapes ----------------------------------------------------------

// "-" goes to on_dash and is emitted; anything else is reconsumed in script data.
void escape_start(HtmlParser *p, int on_dash) {
  if (next(p) == '-') {
    put(p, '-');
    p->state = on_dash;
    return;
  }
  reconsume(p, TS_SCRIPT_DATA);
}

void s_script_escape_start(HtmlParser *p) {
  escape_start(p, TS_SCRIPT_ESCAPE_START_DASH);
}
void s_script_escape_start_dash(HtmlParser *p) {
  escape_start(p, TS_SCRIPT_ESCAPED_DASH_DASH);
}

// The shared body of the (double) escaped states; `text` is the state that
// other characters return to, `dash` where "-" goes, `lt` where "<" goes.
void escaped_char(HtmlParser *p, int c, int text, int dash, int lt, bool emit_lt) {
  if (c == '-') {
    put(p, '-');
    p->state = dash;
  } else if (c == '<') {
    if (emit_lt) put(p, '<');
    p->state = lt;
  } else if (c == 0) {
    put_replacement(pend(p));
    p->state = text;
  } else if (c == END) {
    emit_eof(p);
  } else {
    put(p, c);
    p->state = text;
  }
}

void s_script_escaped(HtmlParser *p) {
  escaped_char(p, next(p), TS_SCRIPT_ESCAPED, TS_SCRIPT_ESCAPED_DASH, TS_SCRIPT_ESCAPED_LT, false);
}

void s_script_escaped_dash(HtmlParser *p) {
  escaped_char(p, next(p), TS_SCRIPT_ESCAPED, TS_SCRIPT_ESCAPED_DASH_DASH, TS_SCRIPT_ESCAPED_LT, false);
}

void s_script_escaped_dash_dash(HtmlParser *p) {
  int c = next(p);
  if (c == '>') {
    put(p, '>');
    p->state = TS_SCRIPT_DATA;
    return;
  }
  escaped_char(p, c, TS_SCRIPT_ESCAPED, TS_SCRIPT_ESCAPED_DASH_DASH, TS_SCRIPT_ESCAPED_LT, false);
}

void s_script_escaped_lt(HtmlParser *p) {
  int c = next(p);
  if (c == '/') {
    buf_reset(&p->temp);
    p->state = TS_SCRIPT_ESCAPED_END_TAG_OPEN;
  } else if (is_alpha(c)) {
    buf_reset(&p->temp);
    put(p, '<');
    reconsume(p, TS_SCRIPT_DOUBLE_ESCAPE_START);
  } else {
    put(p, '<');
    reconsume(p, TS_SCRIPT_ESCAPED);
  }
}

void s_script_escaped_end_tag_open(HtmlParser *p) {
  text_end_tag_open(p, TS_SCRIPT_ESCAPED, TS_SCRIPT_ESCAPED_END_TAG_NAME);
}
void s_script_escaped_end_tag_name(HtmlParser *p) {
  text_end_tag_name(p, TS_SCRIPT_ESCAPED);
}

// Double escape start and end: a word ending in white space, "/" or ">"
// switches to on_script when it is "script", else to otherwise.
void double_escape_word(HtmlParser *p, int on_script, int otherwise) {
  int c = next(p);
  if (is_ws(c) || c == '/' || c == '>') {
    bool script = p->temp.len == 6 && memcmp(p->temp.data, "script", 6) == 0;
    p->state = script ? on_script : otherwise;
    put(p, c);
  } else if (is_alpha(c)) {
    buf_putc(&p->temp, lower(c));
    put(p, c);
  } else {
    reconsume(p, otherwise);
  }
}

void s_script_double_escape_start(HtmlParser *p) {
  double_escape_word(p, TS_SCRIPT_DOUBLE_ESCAPED, TS_SCRIPT_ESCAPED);
}

void s_script_double_escaped(HtmlParser *p) {
  escaped_char(p, next(p), TS_SCRIPT_DOUBLE_ESCAPED, TS_SCRIPT_DOUBLE_ESCAPED_DASH,
               TS_SCRIPT_DOUBLE_ESCAPED_LT, true);
}

void s_script_double_escaped_dash(HtmlParser *p) {
  escaped_char(p, next(p), TS_SCRIPT_DOUBLE_ESCAPED, TS_SCRIPT_DOUBLE_ESCAPED_DASH_DASH,
               TS_SCRIPT_DOUBLE_ESCAPED_LT, true);
}

void s_script_double_escaped_dash_dash(HtmlParser *p) {
  int c = next(p);
  if (c == '>') {
    put(p, '>');
    p->state = TS_SCRIPT_DATA;
    return;
  }
  escaped_char(p, c, TS_SCRIPT_DOUBLE_ESCAPED, TS_SCRIPT_DOUBLE_ESCAPED_DASH_DASH,
               TS_SCRIPT_DOUBLE_ESCAPED_LT, true);
}

void s_script_double_escaped_lt(HtmlParser *p) {
  if (next(p) == '/') {
    buf_reset(&p->temp);
    put(p, '/');
    p->state = TS_SCRIPT_DOUBLE_ESCAPE_END;
    return;
  }
  reconsume(p, TS_SCRIPT_DOUBLE_ESCAPED);
}

void s_script_double_escape_end(HtmlParser *p) {
  double_escape_word(p, TS_SCRIPT_ESCAPED, TS_SCRIPT_DOUBLE_ESCAPED);
}

// ---- Attributes ------------------------------------------------------------------

void s_before_attr_name(HtmlParser *p) {
  int c = next(p);
  if (is_ws(c)) return;
  if (c == '/' || c == '>' || c == END) {
    reconsume(p, TS_AFTER_ATTR_NAME);
  } else if (c == '=') {
    start_attr(p);
    buf_putc(&p->attr->name, '=');
    p->state = TS_ATTR_NAME;
  } else {
    start_attr(p);
    reconsume(p, TS_ATTR_NAME);
  }
}

void s_attr_name(HtmlParser *p) {
  name_run(p, &p->attr->name, attr_name_map);
  int c = next(p);
  if (is_ws(c) || c == '/' || c == '>' || c == END) {
    finish_attr_name(p);
    reconsume(p, TS_AFTER_ATTR_NAME);
  } else if (c == '=') {
    finish_attr_name(p);
    p->state = TS_BEFORE_ATTR_VALUE;
  } else {
    name_char(&p->attr->name, c);
  }
}

void s_after_attr_name(HtmlParser *p) {
  int c = next(p);
  if (is_ws(c)) return;
  if (c == '/') {
    p->state = TS_SELF_CLOSING_START_TAG;
  } else if (c == '=') {
    p->state = TS_BEFORE_ATTR_VALUE;
  } else if (c == '>') {
    p->state = TS_DATA;
    emit(p);
  } else if (c == END) {
    emit_eof(p);
  } else {
    start_attr(p);
    reconsume(p, TS_ATTR_NAME);
  }
}

void s_before_attr_value(HtmlParser *p) {
  int c = next(p);
  if (is_ws(c)) return;
  if (c == '"') {
    p->state = TS_ATTR_VALUE_DQ;
  } else if (c == '\'') {
    p->state = TS_ATTR_VALUE_SQ;
  } else if (c == '>') {
    p->state = TS_DATA;
    emit(p);
  } else {
    reconsume(p, TS_ATTR_VALUE_UNQUOTED);
  }
}

void quoted_value(HtmlParser *p, int quote, const StopBytes &set) {
  Buf *v = &p->attr->value;
  copy_run(p, v, set);
  int c = next(p);
  if (c == quote)
    p->state = TS_AFTER_ATTR_VALUE_QUOTED;
  else if (c == '&')
    char_ref(p, v, true);
  else if (c == 0)
    put_replacement(v);
  else if (c == END)
    emit_eof(p);
}

void s_attr_value_dq(HtmlParser *p) {
  quoted_value(p, '"', dq_stops);
}
void s_attr_value_sq(HtmlParser *p) {
  quoted_value(p, '\'', sq_stops);
}

void s_attr_value_unquoted(HtmlParser *p) {
  Buf *v = &p->attr->value;
  value_run(p, v);
  int c = next(p);
  if (is_ws(c)) {
    p->state = TS_BEFORE_ATTR_NAME;
  } else if (c == '&') {
    char_ref(p, v, true);
  } else if (c == '>') {
    p->state = TS_DATA;
    emit(p);
  } else if (c == 0) {
    put_replacement(v);
  } else if (c == END) {
    emit_eof(p);
  } else {
    buf_putc(v, c);
  }
}

void s_after_attr_value_quoted(HtmlParser *p) {
  int c = next(p);
  if (is_ws(c)) {
    p->state = TS_BEFORE_ATTR_NAME;
  } else if (c == '/') {
    p->state = TS_SELF_CLOSING_START_TAG;
  } else if (c == '>') {
    p->state = TS_DATA;
    emit(p);
  } else if (c == END) {
    emit_eof(p);
  } else {
    reconsume(p, TS_BEFORE_ATTR_NAME);
  }
}

void s_self_closing_start_tag(HtmlParser *p) {
  int c = next(p);
  if (c == '>') {
    p->token.self_closing = 1;
    p->state = TS_DATA;
    emit(p);
  } else if (c == END) {
    emit_eof(p);
  } else {
    reconsume(p, TS_BEFORE_ATTR_NAME);
  }
}

// ---- Comments --------------------------------------------------------------------

Buf *comment(HtmlParser *p) {
  return &p->token.data;
}

void s_bogus_comment(HtmlParser *p) {
  int c = next(p);
  if (c == '>') {
    p->state = TS_DATA;
    emit(p);
  } else if (c == END) {
    emit_then_eof(p);
  } else if (c == 0) {
    put_replacement(comment(p));
  } else {
    buf_putc(comment(p), c);
  }
}

int cdata_allowed(HtmlParser *p) {
  if (p->sink) return p->sink->cdata_allowed ? p->sink->cdata_allowed(p->sink->user, p) : 0;
  return tree_cdata_allowed(p);
}

void s_markup_declaration_open(HtmlParser *p) {
  if (ahead_is(p, p->pos, "--", false)) {
    p->pos += 2;
    new_token(p, TOKEN_COMMENT);
    p->state = TS_COMMENT_START;
  } else if (ahead_is(p, p->pos, "doctype", true)) {
    p->pos += 7;
    p->state = TS_DOCTYPE;
  } else if (ahead_is(p, p->pos, "[CDATA[", false)) {
    p->pos += 7;
    flush_chars(p);  // the tree builder answers for the text before it too
    if (cdata_allowed(p)) {
      p->state = TS_CDATA_SECTION;
      return;
    }
    new_token(p, TOKEN_COMMENT);
    buf_add(comment(p), "[CDATA[", 7);
    p->state = TS_BOGUS_COMMENT;
  } else {
    new_token(p, TOKEN_COMMENT);
    p->state = TS_BOGUS_COMMENT;
  }
}

void s_comment_start(HtmlParser *p) {
  int c = next(p);
  if (c == '-') {
    p->state = TS_COMMENT_START_DASH;
  } else if (c == '>') {
    p->state = TS_DATA;
    emit(p);
  } else {
    reconsume(p, TS_COMMENT);
  }
}

void s_comment_start_dash(HtmlParser *p) {
  int c = next(p);
  if (c == '-') {
    p->state = TS_COMMENT_END;
  } else if (c == '>') {
    p->state = TS_DATA;
    emit(p);
  } else if (c == END) {
    emit_then_eof(p);
  } else {
    buf_putc(comment(p), '-');
    reconsume(p, TS_COMMENT);
  }
}

void s_comment(HtmlParser *p) {
  copy_run(p, comment(p), comment_stops);
  int c = next(p);
  if (c == '<') {
    buf_putc(comment(p), '<');
    p->state = TS_COMMENT_LT;
  } else if (c == '-') {
    p->state = TS_COMMENT_END_DASH;
  } else if (c == 0) {
    put_replacement(comment(p));
  } else if (c == END) {
    emit_then_eof(p);
  }
}

void s_comment_lt(HtmlParser *p) {
  int c = next(p);
  if (c == '!') {
    buf_putc(comment(p), '!');
    p->state = TS_COMMENT_LT_BANG;
  } else if (c == '<') {
    buf_putc(comment(p), '<');
  } else {
    reconsume(p, TS_COMMENT);
  }
}

void s_comment_lt_bang(HtmlParser *p) {
  if (next(p) == '-')
    p->state = TS_COMMENT_LT_BANG_DASH;
  else
    reconsume(p, TS_COMMENT);
}

void s_comment_lt_bang_dash(HtmlParser *p) {
  if (next(p) == '-')
    p->state = TS_COMMENT_LT_BANG_DASH_DASH;
  else
    reconsume(p, TS_COMMENT_END_DASH);
}

// ">" and the end of file close the comment; anything else is a nested
// comment error, handled the same way.
void s_comment_lt_bang_dash_dash(HtmlParser *p) {
  next(p);
  reconsume(p, TS_COMMENT_END);
}

void s_comment_end_dash(HtmlParser *p) {
  int c = next(p);
  if (c == '-') {
    p->state = TS_COMMENT_END;
  } else if (c == END) {
    emit_then_eof(p);
  } else {
    buf_putc(comment(p), '-');
    reconsume(p, TS_COMMENT);
  }
}

void s_comment_end(HtmlParser *p) {
  int c = next(p);
  if (c == '>') {
    p->state = TS_DATA;
    emit(p);
  } else if (c == '!') {
    p->state = TS_COMMENT_END_BANG;
  } else if (c == '-') {
    buf_putc(comment(p), '-');
  } else if (c == END) {
    emit_then_eof(p);
  } else {
    buf_add(comment(p), "--", 2);
    reconsume(p, TS_COMMENT);
  }
}

void s_comment_end_bang(HtmlParser *p) {
  int c = next(p);
  if (c == '-') {
    buf_add(comment(p), "--!", 3);
    p->state = TS_COMMENT_END_DASH;
  } else if (c == '>') {
    p->state = TS_DATA;
    emit(p);
  } else if (c == END) {
    emit_then_eof(p);
  } else {
    buf_add(comment(p), "--!", 3);
    reconsume(p, TS_COMMENT);
  }
}

// ---- DOCTYPE -----------------------------------------------------------------------

void new_doctype(HtmlParser *p) {
  new_token(p, TOKEN_DOCTYPE);
}

void s_doctype(HtmlParser *p) {
  int c = next(p);
  if (is_ws(c)) {
    p->state = TS_BEFORE_DOCTYPE_NAME;
  } else if (c == END) {
    new_doctype(p);
    emit_doctype_quirks_eof(p);
  } else {
    reconsume(p, TS_BEFORE_DOCTYPE_NAME);  // ">" included
  }
}

void s_before_doctype_name(HtmlParser *p) {
  int c = next(p);
  if (is_ws(c)) return;
  new_doctype(p);
  if (c == '>') {
    p->token.force_quirks = 1;
    p->state = TS_DATA;
    emit(p);
  } else if (c == END) {
    emit_doctype_quirks_eof(p);
  } else {
    p->token.has_name = 1;
    name_char(&p->token.name, c);
    p->state = TS_DOCTYPE_NAME;
  }
}

void s_doctype_name(HtmlParser *p) {
  int c = next(p);
  if (is_ws(c)) {
    p->state = TS_AFTER_DOCTYPE_NAME;
  } else if (c == '>') {
    p->state = TS_DATA;
    emit(p);
  } else if (c == END) {
    emit_doctype_quirks_eof(p);
  } else {
    name_char(&p->token.name, c);
  }
}

void bogus_doctype_quirks(HtmlParser *p) {
  p->token.force_quirks = 1;
  reconsume(p, TS_BOGUS_DOCTYPE);
}

void s_after_doctype_name(HtmlParser *p) {
  int c = next(p);
  if (is_ws(c)) return;
  if (c == '>') {
    p->state = TS_DATA;
    emit(p);
  } else if (c == END) {
    emit_doctype_quirks_eof(p);
  } else if (ahead_is(p, p->pos - 1, "public", true)) {
    p->pos += 5;
    p->state = TS_AFTER_DOCTYPE_PUBLIC_KEYWORD;
  } else if (ahead_is(p, p->pos - 1, "system", true)) {
    p->pos += 5;
    p->state = TS_AFTER_DOCTYPE_SYSTEM_KEYWORD;
  } else {
    bogus_doctype_quirks(p);
  }
}

// An opening quote of an identifier: starts it empty and moves to dq or sq.
bool open_identifier(HtmlParser *p, int c, bool system) {
  if (c != '"' && c != '\'') return false;
  HtmlToken *t = &p->token;
  clear(system ? &t->system_id : &t->public_id);
  (system ? t->has_system : t->has_public) = 1;
  if (system)
    p->state = c == '"' ? TS_DOCTYPE_SYSTEM_ID_DQ : TS_DOCTYPE_SYSTEM_ID_SQ;
  else
    p->state = c == '"' ? TS_DOCTYPE_PUBLIC_ID_DQ : TS_DOCTYPE_PUBLIC_ID_SQ;
  return true;
}

// After a keyword (with_ws: white space moves to before_id) or before an
// identifier: a quote opens it, ">" and the end are errors.
void before_identifier(HtmlParser *p, bool system, int ws_state) {
  int c = next(p);
  if (is_ws(c)) {
    if (ws_state >= 0) p->state = ws_state;
  } else if (open_identifier(p, c, system)) {
  } else if (c == '>') {
    p->token.force_quirks = 1;
    p->state = TS_DATA;
    emit(p);
  } else if (c == END) {
    emit_doctype_quirks_eof(p);
  } else {
    bogus_doctype_quirks(p);
  }
}

void s_after_doctype_public_keyword(HtmlParser *p) {
  before_identifier(p, false, TS_BEFORE_DOCTYPE_PUBLIC_ID);
}
void s_before_doctype_public_id(HtmlParser *p) {
  before_identifier(p, false, -1);
}
void s_after_doctype_system_keyword(HtmlParser *p) {
  before_identifier(p, true, TS_BEFORE_DOCTYPE_SYSTEM_ID);
}
void s_before_doctype_system_id(HtmlParser *p) {
  before_identifier(p, true, -1);
}

void identifier(HtmlParser *p, int quote, Buf *id, int after) {
  int c = next(p);
  if (c == quote) {
    p->state = after;
  } else if (c == 0) {
    put_replacement(id);
  } else if (c == '>') {
    p->token.force_quirks = 1;
    p->state = TS_DATA;
    emit(p);
  } else if (c == END) {
    emit_doctype_quirks_eof(p);
  } else {
    buf_putc(id, c);
  }
}

void s_doctype_public_id_dq(HtmlParser *p) {
  identifier(p, '"', &p->token.public_id, TS_AFTER_DOCTYPE_PUBLIC_ID);
}
void s_doctype_public_id_sq(HtmlParser *p) {
  identifier(p, '\'', &p->token.public_id, TS_AFTER_DOCTYPE_PUBLIC_ID);
}
void s_doctype_system_id_dq(HtmlParser *p) {
  identifier(p, '"', &p->token.system_id, TS_AFTER_DOCTYPE_SYSTEM_ID);
}
void s_doctype_system_id_sq(HtmlParser *p) {
  identifier(p, '\'', &p->token.system_id, TS_AFTER_DOCTYPE_SYSTEM_ID);
}

// After the public identifier (ws_state set) or between the identifiers.
void after_public_id(HtmlParser *p, int ws_state) {
  int c = next(p);
  if (is_ws(c)) {
    if (ws_state >= 0) p->state = ws_state;
  } else if (c == '>') {
    p->state = TS_DATA;
    emit(p);
  } else if (open_identifier(p, c, true)) {
  } else if (c == END) {
    emit_doctype_quirks_eof(p);
  } else {
    bogus_doctype_quirks(p);
  }
}

void s_after_doctype_public_id(HtmlParser *p) {
  after_public_id(p, TS_BETWEEN_DOCTYPE_PUBLIC_AND_SYSTEM);
}
void s_between_doctype_public_and_system(HtmlParser *p) {
  after_public_id(p, -1);
}

void s_after_doctype_system_id(HtmlParser *p) {
  int c = next(p);
  if (is_ws(c)) return;
  if (c == '>') {
    p->state = TS_DATA;
    emit(p);
  } else if (c == END) {
    emit_doctype_quirks_eof(p);
  } else {
    reconsume(p, TS_BOGUS_DOCTYPE);  // force-quirks stays as it is
  }
}

void s_bogus_doctype(HtmlParser *p) {
  int c = next(p);
  if (c == '>') {
    p->state = TS_DATA;
    emit(p);
  } else if (c == END) {
    emit_then_eof(p);
  }
}

// ---- CDATA sections ----------------------------------------------------------------

void s_cdata_section(HtmlParser *p) {
  pend_run(p, cdata_stops);
  int c = next(p);
  if (c == ']')
    p->state = TS_CDATA_SECTION_BRACKET;
  else if (c == END)
    emit_eof(p);
}

void s_cdata_section_bracket(HtmlParser *p) {
  if (next(p) == ']') {
    p->state = TS_CDATA_SECTION_END;
    return;
  }
  put(p, ']');
  reconsume(p, TS_CDATA_SECTION);
}

void s_cdata_section_end(HtmlParser *p) {
  int c = next(p);
  if (c == ']') {
    put(p, ']');
  } else if (c == '>') {
    p->state = TS_DATA;
  } else {
    chars(p, "]]", 2);
    reconsume(p, TS_CDATA_SECTION);
  }
}

using StateFn = void (*)(HtmlParser *);

// clang-format off
const StateFn states[TS_COUNT] = {
    s_data, s_rcdata, s_rawtext, s_script_data, s_plaintext,
    s_tag_open, s_end_tag_open, s_tag_name,
    s_rcdata_lt, s_rcdata_end_tag_open, s_rcdata_end_tag_name,
    s_rawtext_lt, s_rawtext_end_tag_open, s_rawtext_end_tag_name,
    s_script_lt, s_script_end_tag_open, s_script_end_tag_name,
    s_script_escape_start, s_script_escape_start_dash,
    s_script_escaped, s_script_escaped_dash, s_script_escaped_dash_dash,
    s_script_escaped_lt, s_script_escaped_end_tag_open, s_script_escaped_end_tag_name,
    s_script_double_escape_start, s_script_double_escaped, s_script_double_escaped_dash,
    s_script_double_escaped_dash_dash, s_script_double_escaped_lt, s_script_double_escape_end,
    s_before_attr_name, s_attr_name, s_after_attr_name, s_before_attr_value,
    s_attr_value_dq, s_attr_value_sq, s_attr_value_unquoted, s_after_attr_value_quoted,
    s_self_closing_start_tag, s_bogus_comment, s_markup_declaration_open,
    s_comment_start, s_comment_start_dash, s_comment, s_comment_lt, s_comment_lt_bang,
    s_comment_lt_bang_dash, s_comment_lt_bang_dash_dash, s_comment_end_dash, s_comment_end,
    s_comment_end_bang,
    s_doctype, s_before_doctype_name, s_doctype_name, s_after_doctype_name,
    s_after_doctype_public_keyword, s_before_doctype_public_id, s_doctype_public_id_dq,
    s_doctype_public_id_sq, s_after_doctype_public_id, s_between_doctype_public_and_system,
    s_after_doctype_system_keyword, s_before_doctype_system_id, s_doctype_system_id_dq,
    s_doctype_system_id_sq, s_after_doctype_system_id, s_bogus_doctype,
    s_cdata_section, s_cdata_section_bracket, s_cdata_section_end,
};
// clang-format on

void free_attr(HtmlAttr *a) {
  buf_free(&a->name);
  buf_free(&a->value);
}

}  // namespace

extern "C" void tokenize(HtmlParser *p) {
  if (!p->attr) p->attr = &p->scratch;
  while (!p->done) {
    int s = p->state >= 0 && p->state < TS_COUNT ? p->state : TS_DATA;
    states[s](p);
  }
}

extern "C" void tokenizer_free(HtmlParser *p) {
  HtmlToken *t = &p->token;
  buf_free(&t->name);
  buf_free(&t->data);
  buf_free(&t->public_id);
  buf_free(&t->system_id);
  for (int32_t i = 0; i < t->attr_cap; i++) free_attr(&t->attrs[i]);
  free(t->attrs);
  t->attrs = nullptr;
  t->attr_count = t->attr_cap = 0;
  free_attr(&p->scratch);
  if (p->attr_index) free(p->attr_index->slots);
  free(p->attr_index);
  p->attr_index = nullptr;
  buf_free(&p->pending);
  p->slice_len = 0;
  buf_free(&p->temp);
  buf_free(&p->last_start);
  p->attr = nullptr;
}
