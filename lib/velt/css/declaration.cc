// Declarations into specified values: aliases, CSS-wide keywords and values
// deferred until var() or light-dark() is resolved.
#include <stdlib.h>

#include "css/props.h"

namespace {

struct WideKeyword {
  const char *name;
  uint8_t code;
};

// CSS Cascade 5, section 7.3; revert-layer counts as revert.
const WideKeyword wide_keywords[] = {
    {"inherit", WIDE_INHERIT}, {"initial", WIDE_INITIAL},     {"unset", WIDE_UNSET},
    {"revert", WIDE_REVERT},   {"revert-layer", WIDE_REVERT},
};

uint8_t wide_code(const Cvlist *value) {
  CssCursor cur = {value->items, 0, value->len};
  CssValue *v = cur_next(&cur);
  if (!v || v->type != CSS_IDENT || !cur_end(&cur)) return 0;
  for (const WideKeyword &w : wide_keywords)
    if (ascii_ieq(v->text, w.name)) return w.code;
  return 0;
}

// The value's longhands: the shorthand's expansion, or the longhand alone.
const int16_t *targets(int32_t prop, int32_t shorthand, int16_t *single, int32_t *count) {
  if (shorthand >= 0) return shorthand_longhands(shorthand, count);
  *single = static_cast<int16_t>(prop);
  *count = 1;
  return single;
}

bool parse_checked(int32_t prop, int32_t shorthand, const Cvlist *value, Svec *out) {
  if (shorthand >= 0) return parse_shorthand_value(static_cast<uint32_t>(shorthand), value, out);
  int32_t count = out->count;
  if (parse_longhand_value(prop, value, svec_push(out, prop))) return true;
  out->count = count;
  return false;
}

// The value as trimmed CSS text.
char *value_text(const Cvlist *value) {
  int32_t start = 0, end = value->len;
  while (start < end && value->items[start].type == CSS_WHITESPACE) start++;
  while (end > start && value->items[end - 1].type == CSS_WHITESPACE) end--;
  Buf text = {};
  css_serialize(&text, value->items + start, end - start);
  char *s = xstrndup(text.data, text.len);
  buf_free(&text);
  return s;
}

void push_deferred(int32_t prop, int32_t shorthand, uint8_t wide, const Cvlist *value, Svec *out) {
  int16_t single;
  int32_t count;
  const int16_t *list = targets(prop, shorthand, &single, &count);
  for (int32_t i = 0; i < count; i++) {
    Sval *v = svec_push(out, list[i]);
    v->wide = wide;
    v->shorthand = static_cast<int16_t>(shorthand);
    if (wide == WIDE_UNPARSED) v->text = value_text(value);
  }
}

}  // namespace

int32_t has_var(const CssValue *values, int32_t count) {
  int32_t bits = 0;
  for (int32_t i = 0; i < count; i++) {
    const CssValue &v = values[i];
    if (cv_func(&v, "var") || cv_func(&v, "env")) {
      bits |= 1;
      continue;
    }
    if (cv_func(&v, "light-dark")) bits |= 2;
    if (v.type == CSS_FUNCTION || v.type == CSS_BLOCK) bits |= has_var(v.children.items, v.children.len);
  }
  return bits;
}

int32_t parse_declaration(const char *name, const Cvlist *value, int32_t important, Svec *out) {
  if (const char *target = longhand_alias(name)) name = target;
  int32_t prop = prop_lookup(name);
  int32_t shorthand = prop < 0 ? shorthand_lookup(name) : -1;
  if (prop < 0 && shorthand < 0) return 0;
  int32_t first = out->count;
  uint8_t wide = wide_code(value);
  if (!wide) {
    int32_t bits = has_var(value->items, value->len);
    if (bits == 2) {
      Svec scratch = {};
      bool ok = parse_checked(prop, shorthand, value, &scratch);
      svec_free(&scratch);
      if (!ok) return 0;
    }
    if (bits) {
      wide = WIDE_UNPARSED;
    } else if (!parse_checked(prop, shorthand, value, out)) {
      return 0;
    }
  }
  if (wide) push_deferred(prop, shorthand, wide, value, out);
  for (int32_t i = first; i < out->count; i++) out->items[i].important = important ? 1 : 0;
  return 1;
}
