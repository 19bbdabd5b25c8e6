// Media Queries 4 and CSS Conditional 3: conditions with three-valued logic
// (1 true, 0 false, -1 unknown), media features and supports tests.
#include "css/conditions.h"

#include <string.h>

#include "css/props.h"
#include "css/selector.h"

namespace {

struct Conditions;
// Evaluates the contents of a block that is not a nested condition.
using LeafFn = int (*)(const Conditions &, CssValue *items, int32_t start, int32_t end);

// Holds what differs between media and supports conditions, so that eval_condition and eval_term
// can serve both.
struct Conditions {
  LeafFn leaf;
  bool functions;  // supports: functions are terms
  const MediaState *media;
};

// Unknown stays unknown, so putting not before an unknown feature does not make it match.
int negate(int r) {
  return r < 0 ? r : !r;
}

// A false operand decides the result even beside an unknown one: 0 and -1 give 0, but 1 and -1
// give -1.
int and3(int a, int b) {
  return a == 0 || b == 0 ? 0 : a < 0 || b < 0 ? -1 : 1;
}

// A true operand decides: -1 or 1 gives 1, but -1 or 0 gives -1.
int or3(int a, int b) {
  return a == 1 || b == 1 ? 1 : a < 0 || b < 0 ? -1 : 0;
}

bool is_paren_block(const CssValue *v) {
  return v && v->type == CSS_BLOCK && v->ch == '(';
}

// Declared early because eval_term and eval_condition call each other for nested blocks.
int eval_condition(const Conditions &c, CssValue *items, int32_t start, int32_t end);

int supports_function(const CssValue *fn) {
  // Other functions are false rather than unknown, so not before one of them gives true.
  if (!ascii_ieq(fn->text, "selector")) return 0;
  Sellist *list = selector_parse(&fn->children, 0, fn->children.len, nullptr, 0);
  sellist_free(list);
  // Only whether parsing produced a list matters; the freed pointer is compared, not followed.
  return list != nullptr;
}

int eval_term(const Conditions &c, CssValue *v) {
  if (v->type == CSS_FUNCTION) return c.functions ? supports_function(v) : -1;
  if (!is_paren_block(v)) return -1;
  CssCursor in = {v->children.items, 0, v->children.len};
  CssValue *first = cur_peek(&in);
  // The first token decides: contents starting with not or another block, as in ((a) and (b)), are
  // a condition of their own. Anything else goes to the leaf, which tests a single feature or
  // declaration.
  bool nested = first && (cv_ident(first, "not") || is_paren_block(first) ||
                          (c.functions && first->type == CSS_FUNCTION));
  if (nested) return eval_condition(c, v->children.items, 0, v->children.len);
  return c.leaf(c, v->children.items, 0, v->children.len);
}

// not TERM, or TERM followed by and/or TERMs (mixed: unknown); the whole
// range must be used.
int eval_condition(const Conditions &c, CssValue *items, int32_t start, int32_t end) {
  CssCursor cur = {items, start, end};
  CssValue *v = cur_next(&cur);
  if (!v) return -1;
  if (cv_ident(v, "not")) {
    CssValue *term = cur_next(&cur);
    int r = term ? negate(eval_term(c, term)) : -1;
    // Only one term may follow not; in "not (a) and (b)" the leftover tokens make the result
    // unknown.
    return cur_end(&cur) ? r : -1;
  }
  int r = eval_term(c, v), joiner = 0;
  bool mixed = false;
  while (CssValue *w = cur_next(&cur)) {
    int j = cv_ident(w, "and") ? 1 : cv_ident(w, "or") ? 2 : 0;
    CssValue *term = cur_next(&cur);
    // A word other than and/or, or a joiner without a term after it, makes the whole condition
    // unknown.
    if (!j || !term) return -1;
    // In "(a) and (b) or (c)" joiner is 1 when j becomes 2, which sets mixed and makes the result
    // -1 whatever the terms gave.
    mixed = mixed || (joiner && j != joiner);
    joiner = j;
    // There is no early exit once the result is decided, so a syntax error in a later term still
    // counts.
    r = j == 1 ? and3(r, eval_term(c, term)) : or3(r, eval_term(c, term));
  }
  return mixed ? -1 : r;
}

// ---- Media features -----------------------------------------------------------

struct Value {
  int kind = 0;  // 0 none (unknown), 1 number, 2 ident
  double number = 0;
  // Borrowed from the parsed tokens or from the static tables, and not freed here.
  const char *ident = nullptr;
};

struct NumericFeature {
  const char *name;
  double (*value)(const MediaState &);
};

double state_width(const MediaState &m) {
  return m.width;
}
double state_height(const MediaState &m) {
  return m.height;
}
double state_ratio(const MediaState &m) {
  // A height of 0 gives the ratio 0 instead of a division by zero; 800 by 600 gives about 1.33.
  return m.height == 0 ? 0 : static_cast<double>(m.width) / static_cast<double>(m.height);
}
double one(const MediaState &) {
  return 1;
}
double eight(const MediaState &) {
  return 8;
}
double zero(const MediaState &) {
  return 0;
}

// Names without their min- and max- prefixes, which colon_feature strips before the lookup. The
// device- variants report the same values as the plain ones.
const NumericFeature numeric_features[] = {
    {"width", state_width},
    {"device-width", state_width},
    {"height", state_height},
    {"device-height", state_height},
    {"aspect-ratio", state_ratio},
    {"device-aspect-ratio", state_ratio},
    {"resolution", one},
    {"-webkit-device-pixel-ratio", one},
    {"color", eight},
    {"color-index", zero},
    {"monochrome", zero},
    {"grid", zero},
};

// Each entry sets either value, for features that follow the media state, or fixed, for constant
// answers.
struct DiscreteFeature {
  const char *name;
  const char *(*value)(const MediaState &);
  const char *fixed;
};

const char *orientation(const MediaState &m) {
  // A square viewport counts as portrait.
  return m.height >= m.width ? "portrait" : "landscape";
}
const char *color_scheme(const MediaState &m) {
  return m.dark ? "dark" : "light";
}
const char *scripting(const MediaState &m) {
  return m.scripting ? "enabled" : "none";
}
const char *update(const MediaState &m) {
  return m.print ? "none" : "fast";
}

const DiscreteFeature discrete_features[] = {
    {"orientation", orientation, nullptr},
    {"prefers-color-scheme", color_scheme, nullptr},
    {"scripting", scripting, nullptr},
    {"update", update, nullptr},
    {"hover", nullptr, "hover"},
    {"any-hover", nullptr, "hover"},
    {"pointer", nullptr, "fine"},
    {"any-pointer", nullptr, "fine"},
    {"prefers-reduced-motion", nullptr, "no-preference"},
    {"prefers-contrast", nullptr, "no-preference"},
    {"prefers-reduced-transparency", nullptr, "no-preference"},
    {"prefers-reduced-data", nullptr, "no-preference"},
    {"forced-colors", nullptr, "none"},
    {"inverted-colors", nullptr, "none"},
    {"display-mode", nullptr, "browser"},
    {"dynamic-range", nullptr, "standard"},
    {"video-dynamic-range", nullptr, "standard"},
    {"color-gamut", nullptr, "srgb"},
    {"overflow-block", nullptr, "scroll"},
    {"overflow-inline", nullptr, "scroll"},
};

// The feature's current value; kind 0 when the name is unknown.
Value feature_value(const char *name, const MediaState &m) {
  Value v;
  for (const NumericFeature &f : numeric_features)
    if (ascii_ieq(name, f.name)) {
      v.kind = 1;
      v.number = f.value(m);
      return v;
    }
  for (const DiscreteFeature &f : discrete_features)
    if (ascii_ieq(name, f.name)) {
      v.kind = 2;
      v.ident = f.value ? f.value(m) : f.fixed;
      return v;
    }
  return v;
}

// Lengths in media values: em and rem 16, ex and ch 8, vw and vh 0.
const UnitContext media_units = {16, 16, 0, 0, 8, 8, 1};

struct Resolution {
  const char *unit;
  double per_dppx;
};

// Units per dppx, by which read_value divides: 192dpi gives 192 / 96 = 2.
const Resolution resolutions[] = {{"dppx", 1}, {"x", 1}, {"dpi", 96}, {"dpcm", 37.79527559055118}};

bool read_length(CssCursor *cur, Value *out) {
  Slen *len = parse_length(cur, LEN_NO_PERCENT);
  if (!len) return false;
  ResolvedLen r;
  // Resolved against the fixed media_units, so 40em is 640 whatever font size the document uses.
  slen_resolve(len, &media_units, &r);
  out->kind = 1;
  out->number = r.px;
  calc_release(r.tree);
  slen_free(len);
  return true;
}

// A media value at the cursor (advanced past it); false when there is none
// or it is unknown (a zero denominator).
bool read_value(CssCursor *cur, Value *out) {
  // On false the cursor may already stand past a number, so callers must give up instead of trying
  // another reading.
  CssValue *v = cur_peek(cur);
  if (!v) return false;
  if (v->type == CSS_IDENT) {
    cur->pos++;
    out->kind = 2;
    out->ident = v->text;
    return true;
  }
  if (v->type == CSS_NUMBER) {
    cur->pos++;
    out->kind = 1;
    out->number = v->num;
    // Looks for a ratio on a copy, so that a number without a slash leaves the cursor right behind
    // itself. 16/9 becomes about 1.78, and only then does the cursor move past the denominator.
    CssCursor after = *cur;
    CssValue *slash = cur_next(&after);
    if (!slash || slash->type != CSS_DELIM || slash->ch != '/') return true;
    CssValue *den = cur_next(&after);
    if (!den || den->type != CSS_NUMBER || den->num == 0) return false;
    out->number /= den->num;
    *cur = after;
    return true;
  }
  // Resolution units are tried first; a dimension with another unit falls through to read_length.
  if (v->type == CSS_DIMENSION)
    for (const Resolution &r : resolutions)
      if (ascii_ieq(v->text, r.unit)) {
        cur->pos++;
        out->kind = 1;
        out->number = v->num / r.per_dppx;
        return true;
      }
  return read_length(cur, out);
}

enum { CMP_NONE, CMP_LT, CMP_LE, CMP_GT, CMP_GE, CMP_EQ };

// <, >, = and <= or >= when = follows directly.
int read_comparison(CssCursor *cur) {
  CssValue *v = cur_peek(cur);
  if (!v || v->type != CSS_DELIM || (v->ch != '<' && v->ch != '>' && v->ch != '=')) return CMP_NONE;
  cur->pos++;
  if (v->ch == '=') return CMP_EQ;
  // Reads the next raw item, so white space between < and = keeps them two separate tokens.
  bool eq = cur->pos < cur->end && cur->items[cur->pos].type == CSS_DELIM && cur->items[cur->pos].ch == '=';
  if (eq) cur->pos++;
  if (v->ch == '<') return eq ? CMP_LE : CMP_LT;
  return eq ? CMP_GE : CMP_GT;
}

int compare(double a, int op, double b) {
  switch (op) {
    case CMP_LT:
      return a < b;
    case CMP_LE:
      return a <= b;
    case CMP_GT:
      return a > b;
    case CMP_GE:
      return a >= b;
    // CMP_NONE would also end up here and test for equality, so callers reject it before
    // comparing.
    default:
      return a == b;
  }
}

// A feature name: an ident that ends the block or is followed directly by
// white space, a delim or a colon.
const CssValue *feature_name(CssCursor *cur) {
  CssValue *v = cur_peek(cur);
  if (!v || v->type != CSS_IDENT) return nullptr;
  // The neighbouring raw item is checked, white space included, so an ident directly followed by
  // something else, such as a block, is not taken as a name.
  int32_t next = cur->pos + 1;
  int t = next < cur->end ? cur->items[next].type : static_cast<int>(CSS_EOF);
  if (t != CSS_EOF && t != CSS_WHITESPACE && t != CSS_DELIM && t != CSS_COLON) return nullptr;
  cur->pos++;
  return v;
}

int boolean_feature(const Value &f) {
  // A bare (color) is true because its value is 8, and (grid) is false because its value is 0.
  if (f.kind == 1) return f.number != 0;
  // The values none and no-preference count as off, so a bare (prefers-reduced-motion) is false
  // while (hover) is true.
  if (f.kind == 2) return !ascii_ieq(f.ident, "none") && !ascii_ieq(f.ident, "no-preference");
  return -1;
}

// name: value, with a case-sensitive min- or max- prefix.
int colon_feature(const char *name, CssCursor *cur, const MediaState &m) {
  Value value;
  if (!read_value(cur, &value) || !cur_end(cur)) return -1;
  int prefix = strncmp(name, "min-", 4) == 0 ? 1 : strncmp(name, "max-", 4) == 0 ? 2 : 0;
  Value f = feature_value(prefix ? name + 4 : name, m);
  if (f.kind == 1 && value.kind == 1) {
    // At a width of 800, min-width: 600px tests 600 <= 800 and is true; max-width: 600px tests 600
    // >= 800 and is false.
    if (prefix == 1) return value.number <= f.number;
    if (prefix == 2) return value.number >= f.number;
    return value.number == f.number;
  }
  // Idents have no order, so min- or max- on such a feature is unknown, as is a value of the wrong
  // kind. An ident that merely differs gives false.
  if (!prefix && f.kind == 2 && value.kind == 2) return ascii_ieq(f.ident, value.ident);
  return -1;
}

int named_feature(const CssValue *name, CssCursor *cur, const MediaState &m) {
  // Looked up with any prefix still on, so a bare (min-width) finds nothing and is unknown.
  Value f = feature_value(name->text, m);
  if (cur_end(cur)) return boolean_feature(f);
  CssValue *v = cur_peek(cur);
  if (v->type == CSS_COLON) {
    cur->pos++;
    return colon_feature(name->text, cur, m);
  }
  int op = read_comparison(cur);
  Value value;
  if (!op || !read_value(cur, &value) || !cur_end(cur) || f.kind != 1 || value.kind != 1) return -1;
  return compare(f.number, op, value.number);
}

// value op feature [op2 value2].
int range_feature(CssCursor *cur, const MediaState &m) {
  Value first, second;
  if (!read_value(cur, &first) || first.kind != 1) return -1;
  int op = read_comparison(cur);
  const CssValue *name = op ? feature_name(cur) : nullptr;
  // A missing comparison or name leaves an empty Value, whose kind 0 makes the next test return
  // unknown.
  Value f = name ? feature_value(name->text, m) : Value{};
  if (f.kind != 1) return -1;
  int r = compare(first.number, op, f.number);
  if (cur_end(cur)) return r;
  int op2 = read_comparison(cur);
  // The second half is parsed before the first result is used, so trailing junk makes the range
  // unknown even when the first comparison failed.
  bool well_formed = op2 && read_value(cur, &second) && second.kind == 1 && cur_end(cur);
  if (!well_formed) return -1;
  // For 400px <= width <= 700px at a width of 500, this joins 400 <= 500 with 500 <= 700.
  return r && compare(f.number, op2, second.number);
}

int media_leaf(const Conditions &c, CssValue *items, int32_t start, int32_t end) {
  CssCursor cur = {items, start, end};
  if (const CssValue *name = feature_name(&cur)) return named_feature(name, &cur, *c.media);
  // Rewinds for the range form, such as 400px < width, which starts with a value instead of a
  // name.
  cur.pos = start;
  return range_feature(&cur, *c.media);
}

// ---- Media query lists --------------------------------------------------------

int media_type(const CssValue *v, const MediaState &m) {
  if (cv_ident(v, "all")) return 1;
  if (cv_ident(v, "screen")) return !m.print;
  if (cv_ident(v, "print")) return m.print != 0;
  // Unrecognised types do not match, so "not" before one of them does.
  return 0;
}

bool query_matches(const Conditions &c, CssValue *items, int32_t start, int32_t end) {
  CssCursor cur = {items, start, end};
  CssValue *v = cur_peek(&cur);
  // An empty query, as between two commas, does not match, unlike a list that is empty as a whole.
  if (!v) return false;
  bool negated = false;
  if (cv_ident(v, "only") || cv_ident(v, "not")) {
    CssCursor after = cur;
    after.pos++;
    CssValue *next = cur_peek(&after);
    // Here not belongs to the condition, so the cursor stays on it and eval_condition applies it.
    // Before a media type it negates the whole query instead.
    if (cv_ident(v, "not") && is_paren_block(next)) return eval_condition(c, items, cur.pos, end) == 1;
    if (!next || next->type != CSS_IDENT) return false;
    negated = cv_ident(v, "not");
    cur = after;
    v = next;
  }
  // A query without a media type is just a condition, and an unknown result counts as no match.
  if (v->type != CSS_IDENT) return eval_condition(c, items, cur.pos, end) == 1;
  cur.pos++;
  int type = media_type(v, *c.media);
  CssValue *w = cur_next(&cur);
  if (cv_ident(w, "and")) {
    type = type && eval_condition(c, items, cur.pos, end) == 1;
  } else if (w) {
    // Junk after the type fails the query outright, even when it is negated.
    return false;
  }
  // The negation covers type and condition together: "not print and (color)" matches on screen.
  return negated ? !type : type;
}

int supports_leaf(const Conditions &, CssValue *items, int32_t start, int32_t end) {
  CssCursor cur = {items, start, end};
  CssValue *name = cur_next(&cur);
  CssValue *colon = cur_next(&cur);
  // Contents that are no declaration are false, not unknown, so not in front of them gives true.
  if (!name || name->type != CSS_IDENT || !colon || colon->type != CSS_COLON) return 0;
  // Custom properties take any value, so the tokens after the colon are not parsed.
  if (strncmp(name->text, "--", 2) == 0) return 1;
  // Borrows the tokens after the colon in place instead of copying them, so only scratch has to be
  // freed.
  Cvlist value = {items + cur.pos, end - cur.pos, 0};
  Svec scratch = {};
  int ok = parse_declaration(name->text, &value, 0, &scratch);
  svec_free(&scratch);
  return ok;
}

}  // namespace

// Returns 1 as soon as one of the comma-separated queries matches; an empty list matches too.
int media_match(const Cvlist *values, int32_t start, int32_t end, const MediaState *state) {
  CssCursor all = {values->items, start, end};
  if (cur_end(&all)) return 1;
  Conditions c = {media_leaf, false, state};
  for (int32_t from = start;;) {
    int32_t comma = find_comma(values->items, from, end);
    if (query_matches(c, values->items, from, comma)) return 1;
    // Reaching end without a comma means that the last query has been tried. A trailing comma
    // leaves one more, empty query, which fails.
    if (comma == end) return 0;
    from = comma + 1;
  }
}

int supports_match(const Cvlist *values, int32_t start, int32_t end) {
  // Only fills the media pointer of Conditions; supports_leaf does not read it.
  static const MediaState none = {};
  Conditions c = {supports_leaf, true, &none};
  // Unknown results are reported as not supported.
  return eval_condition(c, values->items, start, end) == 1;
}
