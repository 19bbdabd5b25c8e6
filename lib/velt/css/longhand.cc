// The value grammar of each longhand kind.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "css/props.h"

namespace {

// Turns CSS component values into an Sval for one longhand. parse_longhand_value puts a cursor
// over the whole value, and parse_longhand_at first tries the property's keyword list, then the
// parser that kind_parsers holds for the property's kind. A kind parser returns true with the
// cursor past what it took, or false, after which parse_longhand_at restores the cursor and frees
// what was stored. The Sval must hold null or owned pointers before a parse, because the failure
// path frees them.
const char font_size_keywords[] =
    "xx-small|x-small|small|medium|large|x-large|xx-large|xxx-large|larger|smaller|math";
const char font_weight_keywords[] = "normal|bold|bolder|lighter";
const char border_width_keywords[] = "thin|medium|thick";
// The order fixes the stored bits: the keyword at 1-based position k becomes bit k - 1 in
// parse_decoration_kind, so underline is 1, overline 2, line-through 4 and blink 8.
const char decoration_keywords[] = "underline|overline|line-through|blink";

// Text folded to lower case against n bytes of a lower-case keyword.
bool ascii_lower_eq(const char *text, const char *keyword, size_t n) {
  // Reads n bytes without looking for a terminator, so keyword_in compares the lengths first.
  for (size_t k = 0; k < n; k++) {
    unsigned char a = static_cast<unsigned char>(text[k]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
    if (a != static_cast<unsigned char>(keyword[k])) return false;
  }
  return true;
}

}  // namespace

// One pass over the "|"-separated list; the table's keywords are lower case.
int keyword_in(const char *keywords, const CssValue *v) {
  if (!v || v->type != CSS_IDENT) return 0;
  const char *text = v->text;
  size_t want = strlen(text);
  int index = 1;
  for (const char *p = keywords; *p; index++) {
    const char *end = p;
    while (*end && *end != '|') end++;
    // Equal length is required, so bold cannot match the start of bolder. In thin|medium|thick,
    // medium gives 2; counting from 1 leaves 0 free to mean no match.
    if (static_cast<size_t>(end - p) == want && ascii_lower_eq(text, p, want)) return index;
    // The last keyword ends at the terminator, and stepping over it would read beyond the string.
    if (!*end) break;
    p = end + 1;
  }
  return 0;
}

namespace {

// Takes the ident at the cursor when it is in the list.
bool take_keyword(CssCursor *cur, const char *keywords, Sval *out) {
  int k = keyword_in(keywords, cur_peek(cur));
  if (!k) return false;
  out->keyword = static_cast<uint8_t>(k);
  cur->pos++;
  return true;
}

// A math function whose result is a plain number.
bool math_number(const CssValue *v, double *out) {
  if (!v || v->type != CSS_FUNCTION) return false;
  Slen s = {};
  if (!math_function(v, &s)) return false;
  // Only a result without a tree counts as a number. The tree is released in either case, since
  // nothing but the double leaves this method.
  bool ok = s.is_number && !s.tree;
  calc_release(s.tree);
  if (ok) *out = s.number;
  return ok;
}

// A number token or a number-valued math function; negative tokens are
// rejected and negative results raised to 0 when nonnegative.
bool take_number(CssCursor *cur, bool nonnegative, double *out) {
  CssValue *v = cur_peek(cur);
  if (v && v->type == CSS_NUMBER) {
    if (nonnegative && v->num < 0) return false;
    *out = v->num;
  } else if (math_number(v, out)) {
    if (nonnegative && *out < 0) *out = 0;
  } else {
    return false;
  }
  cur->pos++;
  return true;
}

// The pointer goes straight into the Sval, which owns it from then on and releases it in
// sval_free.
bool take_length(CssCursor *cur, uint32_t flags, Slen **out) {
  *out = parse_length(cur, flags);
  return *out != nullptr;
}

// Keyword lists are matched in parse_longhand_at before the kind parser runs, so a value that gets
// here has already failed.
bool parse_keyword_only(int32_t, CssCursor *, Sval *) {
  return false;
}

// For this kind the table's bits are passed on unchanged as parse_length flags.
bool parse_length_kind(int32_t p, CssCursor *cur, Sval *out) {
  return take_length(cur, props[p].bits, &out->len);
}

bool parse_color_kind(int32_t, CssCursor *cur, Sval *out) {
  return parse_color(cur, &out->colour);
}

// Bit 0 of the table's bits means nonnegative for this kind: a -1 token then fails, while a math
// function that gives -1 is stored as 0.
bool parse_number_kind(int32_t p, CssCursor *cur, Sval *out) {
  return take_number(cur, props[p].bits & 1, &out->number);
}

// A number token must carry the integer flag, whereas a math result is rounded: 2.6 becomes 3.
bool parse_integer_kind(int32_t, CssCursor *cur, Sval *out) {
  CssValue *v = cur_peek(cur);
  if (v && v->type == CSS_NUMBER) {
    if (!v->integer) return false;
    out->number = v->num;
  } else if (math_number(v, &out->number)) {
    out->number = round(out->number);
  } else {
    return false;
  }
  cur->pos++;
  return true;
}

// Percentages are stored as fractions, so 50% becomes 0.5 and shares the number field with plain
// numbers. Nothing is clamped here: 150% is kept as 1.5.
bool parse_alpha_kind(int32_t, CssCursor *cur, Sval *out) {
  CssValue *v = cur_peek(cur);
  if (v && v->type == CSS_PERCENTAGE) {
    out->number = v->num / 100;
    cur->pos++;
    return true;
  }
  return take_number(cur, false, &out->number);
}

bool parse_font_size_kind(int32_t, CssCursor *cur, Sval *out) {
  return take_keyword(cur, font_size_keywords, out) || take_length(cur, LEN_NONNEGATIVE, &out->len);
}

bool parse_font_weight_kind(int32_t, CssCursor *cur, Sval *out) {
  if (take_keyword(cur, font_weight_keywords, out)) return true;
  int32_t start = cur->pos;
  // take_number has already moved past a token such as 1001 when the range check turns it down,
  // hence the saved start. Both ends, 1 and 1000, are accepted.
  if (take_number(cur, false, &out->number) && out->number >= 1 && out->number <= 1000) return true;
  cur->pos = start;
  return false;
}

bool parse_number_or_length_kind(int32_t p, CssCursor *cur, Sval *out) {
  return take_length(cur, props[p].bits | LEN_NONNEGATIVE | LEN_NUMBER, &out->len);
}

// One family name: a string, or a run of idents joined by single spaces.
bool take_family(CssCursor *cur, Buf *text) {
  CssValue *v = cur_peek(cur);
  if (v && v->type == CSS_STRING) {
    css_serialize(text, v, 1);
    cur->pos++;
    return true;
  }
  bool any = false;
  for (; v && v->type == CSS_IDENT; v = cur_peek(cur)) {
    if (any) buf_putc(text, ' ');
    css_serialize(text, v, 1);
    cur->pos++;
    any = true;
  }
  return any;
}

// Rebuilds the list with a comma and one space between names, whatever the source spacing. A comma
// obliges another name to follow, so a trailing comma fails; the partial text stays in the local
// buffer, and out->text is set only on success.
bool parse_family_kind(int32_t, CssCursor *cur, Sval *out) {
  Buf text = {};
  bool ok = take_family(cur, &text);
  while (ok) {
    CssValue *v = cur_peek(cur);
    if (!v || v->type != CSS_COMMA) break;
    cur->pos++;
    buf_add(&text, ", ", 2);
    ok = take_family(cur, &text);
  }
  if (ok) out->text = xstrndup(text.data, text.len);
  buf_free(&text);
  return ok;
}

// Every remaining value as CSS text, without the white space around it.
bool parse_text_kind(int32_t, CssCursor *cur, Sval *out) {
  if (!cur_peek(cur)) return false;
  int32_t end = cur->end;
  while (end > cur->pos && cur->items[end - 1].type == CSS_WHITESPACE) end--;
  Buf text = {};
  css_serialize(&text, cur->items + cur->pos, end - cur->pos);
  bool ok = text.len > 0;
  if (ok) out->text = xstrndup(text.data, text.len);
  buf_free(&text);
  // Jumps to the real end, trailing white space included, so that nothing is left over for the
  // caller.
  if (ok) cur->pos = cur->end;
  return ok;
}

bool parse_border_width_kind(int32_t, CssCursor *cur, Sval *out) {
  return take_keyword(cur, border_width_keywords, out) ||
         take_length(cur, LEN_NONNEGATIVE | LEN_NO_PERCENT, &out->len);
}

bool parse_counter_style_kind(int32_t, CssCursor *cur, Sval *out) {
  CssValue *v = cur_peek(cur);
  if (!v || (v->type != CSS_IDENT && v->type != CSS_STRING)) return false;
  Buf text = {};
  css_serialize(&text, v, 1);
  out->text = xstrndup(text.data, text.len);
  buf_free(&text);
  cur->pos++;
  return true;
}

// Collects the lines as a bit set in number, so their order does not matter: "underline
// line-through" gives 1 | 4 = 5. The keyword none is stored as 0 and ends the value.
bool parse_decoration_kind(int32_t, CssCursor *cur, Sval *out) {
  if (cv_ident(cur_peek(cur), "none")) {
    cur->pos++;
    out->number = 0;
    return true;
  }
  unsigned bits = 0;
  for (int k; (k = keyword_in(decoration_keywords, cur_peek(cur))) != 0;) {
    unsigned bit = 1u << (k - 1);
    // A repeated line stops the loop with the cursor still on it, so parse_longhand_value finds
    // input left over and rejects the whole value.
    if (bits & bit) break;
    bits |= bit;
    cur->pos++;
  }
  out->number = bits;
  return bits != 0;
}

// One row of the display mapping. A result has to be in the keyword list of PROP_DISPLAY, because
// parse_display_kind turns it into an index with prop_keyword, which gives 0 for an absent name.
struct DisplayName {
  const char *a;
  const char *b;  // null for a single ident
  const char *result;
};

// CSS Display 3, section 2: the two-value forms (either order) and legacy names.
const DisplayName display_names[] = {
    {"block", "flow", "block"},
    {"inline", "flow", "inline"},
    {"block", "flow-root", "flow-root"},
    {"inline", "flow-root", "inline-block"},
    {"block", "flex", "flex"},
    {"inline", "flex", "inline-flex"},
    {"block", "grid", "grid"},
    {"inline", "grid", "inline-grid"},
    {"block", "table", "table"},
    {"inline", "table", "inline-table"},
    {"block", "list-item", "list-item"},
    {"flow", "list-item", "list-item"},
    {"inline", "list-item", "list-item"},
    {"run-in", "flow", "inline"},
    {"flow", nullptr, "block"},
    {"run-in", nullptr, "inline"},
    {"-webkit-flex", nullptr, "flex"},
    {"-webkit-inline-flex", nullptr, "inline-flex"},
};

// Tries both orders, so "flex inline" matches the inline and flex row and yields inline-flex. Null
// means that the two values form no pair, which includes a missing second value.
const char *display_pair(const CssValue *x, const CssValue *y) {
  if (!x || !y || x->type != CSS_IDENT || y->type != CSS_IDENT) return nullptr;
  for (const DisplayName &d : display_names) {
    if (!d.b) continue;
    if ((cv_ident(x, d.a) && cv_ident(y, d.b)) || (cv_ident(x, d.b) && cv_ident(y, d.a))) return d.result;
  }
  return nullptr;
}

bool parse_display_kind(int32_t, CssCursor *cur, Sval *out) {
  CssValue *x = cur_peek(cur);
  if (!x || x->type != CSS_IDENT) return false;
  int32_t after_x = cur->pos + 1;
  // A second cursor looks ahead without moving the first, whose position still counts if x turns
  // out to stand alone.
  CssCursor rest = {cur->items, after_x, cur->end};
  if (const char *pair = display_pair(x, cur_peek(&rest))) {
    out->keyword = static_cast<uint8_t>(prop_keyword(PROP_DISPLAY, pair));
    cur->pos = rest.pos + 1;
    return true;
  }
  int k = 0;
  // Legacy single names come before the property's own keywords, so -webkit-flex is stored under
  // the index of flex.
  for (const DisplayName &d : display_names)
    if (!d.b && cv_ident(x, d.a)) k = prop_keyword(PROP_DISPLAY, d.result);
  if (!k) k = keyword_in(props[PROP_DISPLAY].keywords, x);
  out->keyword = static_cast<uint8_t>(k);
  cur->pos = after_x;
  return k != 0;
}

bool parse_radius_kind(int32_t p, CssCursor *cur, Sval *out) {
  if (!take_length(cur, props[p].bits, &out->len)) return false;
  CssValue *v = cur_peek(cur);
  // A slash is left at the cursor for the caller; any other value is tried as the second radius.
  if (v && !(v->type == CSS_DELIM && v->ch == '/')) out->len2 = parse_length(cur, props[p].bits);
  return true;
}

using KindParser = bool (*)(int32_t, CssCursor *, Sval *);

// Indexed by PropDef.kind, so the order must follow the KIND_ constants from 0 to 15. The
// assertion below checks the number of entries, not their order.
const KindParser kind_parsers[] = {
    parse_keyword_only,          parse_length_kind,     parse_color_kind,     parse_number_kind,
    parse_integer_kind,          parse_alpha_kind,      parse_font_size_kind, parse_font_weight_kind,
    parse_number_or_length_kind, parse_family_kind,     parse_text_kind,      parse_border_width_kind,
    parse_counter_style_kind,    parse_decoration_kind, parse_display_kind,   parse_radius_kind,
};

static_assert(sizeof(kind_parsers) / sizeof(kind_parsers[0]) == KIND_RADIUS + 1, "one parser per kind");

}  // namespace

int parse_longhand_at(int32_t p, CssCursor *cur, Sval *out) {
  const PropDef &def = props[p];
  int32_t start = cur->pos;
  // Display is left out because its keywords also begin two-value forms: taking inline from
  // "inline flex" would leave flex unread.
  if (def.kind != KIND_DISPLAY && def.keywords[0] && take_keyword(cur, def.keywords, out)) return 1;
  if (kind_parsers[def.kind](p, cur, out)) return 1;
  // A kind parser may fail halfway, with the cursor moved and a length already stored. Undoing
  // both lets a caller try something else at the same place.
  cur->pos = start;
  sval_free(out);
  out->keyword = 0;
  return 0;
}

int32_t parse_longhand_value(int32_t p, const Cvlist *value, Sval *out) {
  CssCursor cur = {value->items, 0, value->len};
  out->prop = static_cast<int16_t>(p);
  // One valid value is not enough: cur_end must also find nothing after it. When parse_longhand_at
  // itself failed, sval_free runs a second time, which works because it nulls the pointers it
  // frees.
  if (parse_longhand_at(p, &cur, out) && cur_end(&cur)) return 1;
  sval_free(out);
  return 0;
}

// Wraps the name in a temporary ident so that keyword_in does the matching. The cast only
// satisfies the field's type; the text is read, not changed.
int prop_keyword(int32_t p, const char *name) {
  CssValue v = {};
  v.type = CSS_IDENT;
  v.text = const_cast<char *>(name);
  return keyword_in(props[p].keywords, &v);
}

int parse_initial(int32_t p, Sval *out) {
  // Clearing comes first because the failure path frees the pointers in out, which may be
  // uninitialised here. Shorthand then needs -1, since 0 would be an index.
  memset(out, 0, sizeof *out);
  out->shorthand = -1;
  Cvlist values;
  const char *text = props[p].initial;
  css_component_values(text, strlen(text), &values);
  int ok = parse_longhand_value(p, &values, out);
  cvlist_free(&values);
  return ok;
}
