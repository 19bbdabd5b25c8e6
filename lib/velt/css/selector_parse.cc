// Selectors Level 4, CSS Nesting and CSS Scoping: selector lists parsed from
// component values, with the specificity of each complex selector.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "css/selector.h"
#include "css/selector_internal.h"
#include "css/values.h"
#include "document/tags.h"

namespace {

// Turns a range of CSS component values into a heap-allocated selector list with a specificity per
// complex selector. selector_parse enters parse_list, which cuts the range at commas;
// parse_complex then reads each segment as compounds joined by combinators, and functional
// pseudo-classes such as :not() re-enter parse_list for their arguments. Compound and Complex
// collect parts in vectors whose destructors free them on failure, while success moves the raw
// pointers into plain records that sellist_free later walks. The tables map names to the codes
// stored in those records, with 0 meaning an unknown name.
struct NameCode {
  const char *name;
  uint8_t code;
};

// Selectors Level 4, section 3.2: pseudo-classes without arguments.
const NameCode pseudo_classes[] = {
    {"root", PC_ROOT},
    {"scope", PC_ROOT},
    {"empty", PC_EMPTY},
    {"first-child", PC_FIRST_CHILD},
    {"last-child", PC_LAST_CHILD},
    {"only-child", PC_ONLY_CHILD},
    {"first-of-type", PC_FIRST_OF_TYPE},
    {"last-of-type", PC_LAST_OF_TYPE},
    {"only-of-type", PC_ONLY_OF_TYPE},
    {"any-link", PC_LINK},
    {"link", PC_LINK},
    {"visited", PC_VISITED},
    {"checked", PC_CHECKED},
    {"disabled", PC_DISABLED},
    {"enabled", PC_ENABLED},
    {"required", PC_REQUIRED},
    {"optional", PC_OPTIONAL},
    {"read-only", PC_READ_ONLY},
    {"read-write", PC_READ_WRITE},
    {"placeholder-shown", PC_PLACEHOLDER_SHOWN},
    {"open", PC_OPEN},
    {"defined", PC_DEFINED},
    {"in-range", PC_FORM},
    {"valid", PC_FORM},
    {"host", PC_HOST},
    {"active", PC_NEVER},
    {"autofill", PC_NEVER},
    {"default", PC_NEVER},
    {"focus", PC_NEVER},
    {"focus-visible", PC_NEVER},
    {"focus-within", PC_NEVER},
    {"fullscreen", PC_NEVER},
    {"hover", PC_NEVER},
    {"indeterminate", PC_NEVER},
    {"invalid", PC_NEVER},
    {"modal", PC_NEVER},
    {"out-of-range", PC_NEVER},
    {"paused", PC_NEVER},
    {"playing", PC_NEVER},
    {"popover-open", PC_NEVER},
    {"target", PC_NEVER},
    {"target-within", PC_NEVER},
    {"user-invalid", PC_NEVER},
    {"user-valid", PC_NEVER},
};
// Pins the row count at compile time, so adding or dropping a row means changing this number too.
static_assert(sizeof pseudo_classes / sizeof pseudo_classes[0] == 44);

// Reached only from the one-colon function form. Names sharing a code behave alike: :matches() and
// :-webkit-any() get the forgiving parse and the specificity of :is().
const NameCode pseudo_functions[] = {
    {"not", PC_NOT},
    {"is", PC_IS},
    {"matches", PC_IS},
    {"-webkit-any", PC_IS},
    {"where", PC_WHERE},
    {"has", PC_HAS},
    {"nth-child", PC_NTH_CHILD},
    {"nth-last-child", PC_NTH_LAST_CHILD},
    {"nth-of-type", PC_NTH_OF_TYPE},
    {"nth-last-of-type", PC_NTH_LAST_OF_TYPE},
    {"lang", PC_LANG},
    {"dir", PC_DIR},
    {"host", PC_HOST},
    {"host-context", PC_HOST_CONTEXT},
    {"state", PC_STATE},
    {"active-view-transition-type", PC_NEVER},
};

// CSS Pseudo-Elements Level 4: the names without arguments.
const NameCode pseudo_elements[] = {
    {"before", PE_BEFORE},
    {"after", PE_AFTER},
    {"marker", PE_MARKER},
    {"backdrop", PE_OTHER},
    {"checkmark", PE_OTHER},
    {"cue", PE_OTHER},
    {"details-content", PE_OTHER},
    {"file-selector-button", PE_OTHER},
    {"first-letter", PE_OTHER},
    {"first-line", PE_OTHER},
    {"grammar-error", PE_OTHER},
    {"picker-icon", PE_OTHER},
    {"placeholder", PE_OTHER},
    {"scroll-marker", PE_OTHER},
    {"scroll-marker-group", PE_OTHER},
    {"selection", PE_OTHER},
    {"spelling-error", PE_OTHER},
    {"target-text", PE_OTHER},
    {"view-transition", PE_OTHER},
};
static_assert(sizeof pseudo_elements / sizeof pseudo_elements[0] == 19);

// Scans linearly and returns the first match. Callers treat 0 as "not found", so no listed name
// may carry the code 0.
template <size_t N>
int lookup(const NameCode (&table)[N], const char *name) {
  for (const NameCode &row : table)
    if (ascii_ieq(row.name, name)) return row.code;
  return 0;
}

// Only text is folded to lower case, so prefix must already be lower case. A text shorter than
// prefix stops at its terminator, which differs from the prefix character there.
bool starts_with_ci(const char *text, const char *prefix) {
  for (; *prefix; text++, prefix++) {
    char c = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text + 32) : *text;
    if (c != *prefix) return false;
  }
  return true;
}

char *dup(const char *text) {
  return xstrndup(text, strlen(text));
}

// Frees what the record owns.
void simple_clear(SimpleSel &s) {
  // Any of these pointers may be null, so a zero-initialised record whose parsing stopped halfway
  // can be cleared too.
  free(s.name);
  free(s.value);
  sellist_free(s.arg);
}

void compound_clear(CompoundSel &c) {
  for (int32_t i = 0; i < c.count; i++) simple_clear(c.simples[i]);
  free(c.simples);
}

// Frees the arrays but not the record itself, which sits inside its owner's array or vector.
void complex_clear(ComplexSel &c) {
  for (int32_t i = 0; i < c.count; i++) compound_clear(c.compounds[i]);
  free(c.compounds);
}

// Owns its parts until they are moved into a record.
// The hashes the matcher compares before any text.
void key_hashes(SimpleSel &s) {
  const char *key = s.kind == SEL_TYPE || s.kind == SEL_ATTR  ? s.name
                    : s.kind == SEL_ID || s.kind == SEL_CLASS ? s.value
                                                              : nullptr;
  // Kinds without a key keep a and b as they are. The :nth-*() forms need this, because parse_nth
  // has already stored their an+b numbers there.
  if (!key) return;
  s.a = static_cast<int32_t>(selector_key_hash(key, strlen(key)));
  if (s.kind == SEL_TYPE) s.b = tag_lookup(s.name, strlen(s.name));
  if (s.kind == SEL_ATTR) s.b = sel_nocase_attr_name(s.name) ? 1 : 0;
}

// One compound under construction. It owns the strings and argument lists of its simples until
// release() hands them over, so an early return on invalid input leaks nothing.
struct Compound {
  std::vector<SimpleSel> simples;
  int32_t combinator = 0;
  int pseudo = 0;  // the last pseudo-element's code
  bool part_follow = false;
  ~Compound() {
    for (SimpleSel &s : simples) simple_clear(s);
  }
  // Copies the record with its pointers, so ownership passes to the compound and the caller must
  // not clear s afterwards.
  void add(const SimpleSel &s) { simples.push_back(s); }
  // Moves the simples into a malloc'd array. The byte copy duplicates the owning pointers, so the
  // vector is emptied afterwards; otherwise the destructor would free strings that the returned
  // record still uses.
  CompoundSel release() {
    for (SimpleSel &s : simples) key_hashes(s);
    CompoundSel c{};
    c.count = static_cast<int32_t>(simples.size());
    c.simples = static_cast<SimpleSel *>(xmalloc(sizeof(SimpleSel) * (simples.empty() ? 1 : simples.size())));
    if (!simples.empty()) memcpy(c.simples, simples.data(), sizeof(SimpleSel) * simples.size());
    c.combinator = combinator;
    simples.clear();
    return c;
  }
};

// Values [pos, end) of one list, with what the list is parsed for.
struct Parser {
  const CssValue *items;
  // Both are indexes into items. A segment's end excludes its comma, and the parser is finished
  // only when pos equals end.
  int32_t pos, end;
  // The list that & stands for; when null, an & makes the selector invalid.
  Sellist *parent;
  bool relative;  // a :has() argument
  // Permits a leading combinator and makes parse_complex put an implied & in front. It is off for
  // function arguments.
  bool nested;    // the top level of a nested rule's list
};

// Returns white space like any other value, because between compounds it is the descendant
// combinator. Null marks the end of the segment.
const CssValue *raw(const Parser &p) {
  return p.pos < p.end ? &p.items[p.pos] : nullptr;
}

bool is_delim(const CssValue *v, char c) {
  return v && v->type == CSS_DELIM && v->ch == c;
}

void skip_ws(Parser &p) {
  while (p.pos < p.end && p.items[p.pos].type == CSS_WHITESPACE) p.pos++;
}

Sellist *parse_list(const CssValue *items, int32_t start, int32_t end, Sellist *parent, bool forgiving,
                    bool relative, bool nested);

// The argument of a function value as a selector list.
Sellist *parse_arg(const CssValue *fn, int32_t from, Sellist *parent, bool forgiving, bool relative) {
  // Passing nested as false keeps "& " from being inserted into arguments, while parent still lets
  // an explicit & appear inside :is() or :not().
  return parse_list(fn->children.items, from, fn->children.len, parent, forgiving, relative, false);
}

// Exactly one complex selector of one compound, or freed and null.
Sellist *one_compound(Sellist *list) {
  // Takes ownership of list. For example .a.b passes, while ".a .b" (two compounds) and ".a, .b"
  // (two selectors) are freed and rejected.
  if (list && list->count == 1 && list->sels[0].count == 1) return list;
  sellist_free(list);
  return nullptr;
}

// Combinators: 2 >, 3 +, 4 ~, 1 descendant, 0 none (white space before a comma or the end).
int read_combinator(Parser &p) {
  int32_t start = p.pos;
  skip_ws(p);
  const CssValue *v = raw(p);
  if (v && v->type == CSS_DELIM && (v->ch == '>' || v->ch == '+' || v->ch == '~')) {
    p.pos++;
    skip_ws(p);
    return v->ch == '>' ? 2 : v->ch == '+' ? 3 : 4;
  }
  // pos has moved past start only if white space was skipped. In "a b" that yields 1; in "a "
  // nothing follows, so the trailing space is no combinator.
  if (p.pos > start && v && v->type != CSS_COMMA) return 1;
  return 0;
}

// Type or universal selector in the first position, namespace prefix discarded.
// 1 read, 0 none there, -1 invalid.
int read_type(Parser &p, Compound &c) {
  const CssValue *v = raw(p);
  if (!v || !(v->type == CSS_IDENT || is_delim(v, '*'))) return 0;
  p.pos++;
  // A bar after the first name makes that name a prefix, so the real name is read again: "svg|a"
  // and "*|a" both come out as "a".
  if (is_delim(raw(p), '|')) {
    p.pos++;
    v = raw(p);
    if (!v || !(v->type == CSS_IDENT || is_delim(v, '*'))) return -1;
    p.pos++;
  }
  SimpleSel s{};
  if (v->type == CSS_IDENT) {
    s.kind = SEL_TYPE;
    // name holds the lower-cased form used for the hash and the tag lookup, while value keeps the
    // spelling of the source.
    s.name = lowdup(v->text);
    s.value = dup(v->text);
  } else {
    s.kind = SEL_UNIVERSAL;
  }
  c.add(s);
  return 1;
}

// Selectors Level 4, section 6: [name], [name op value flag].
bool parse_attr_block(const CssValue *block, SimpleSel &s) {
  Parser p{block->children.items, 0, block->children.len, nullptr, false, false};
  skip_ws(p);
  const CssValue *v = raw(p);
  const CssValue *next = p.pos + 1 < p.end ? &p.items[p.pos + 1] : nullptr;
  const CssValue *after = p.pos + 2 < p.end ? &p.items[p.pos + 2] : nullptr;
  // Steps over a namespace prefix. The look two values ahead separates [ns|a], where ns is
  // dropped, from [a|=b], where the bar belongs to the operator and a is the name.
  if (is_delim(v, '|')) {
    p.pos++;
  } else if (v && v->type == CSS_IDENT && is_delim(next, '|') && !is_delim(after, '=')) {
    p.pos += 2;
  } else if (is_delim(v, '*') && is_delim(next, '|')) {
    p.pos += 2;
  }
  v = raw(p);
  if (!v || v->type != CSS_IDENT) return false;
  p.pos++;
  s.kind = SEL_ATTR;
  s.name = lowdup(v->text);
  skip_ws(p);
  v = raw(p);
  // A name alone tests for presence, and op stays 0.
  if (!v) return true;
  static const char ops[] = "=~|^$*";
  const char *op = v->type == CSS_DELIM ? strchr(ops, v->ch) : nullptr;
  // strchr also matches the terminator when asked for a zero character, hence the extra test on
  // ch.
  if (!op || !v->ch) return false;
  p.pos++;
  if (*op != '=') {
    if (!is_delim(raw(p), '=')) return false;
    p.pos++;
  }
  // The operator is its position in ops plus one: = is 1, ~= is 2, |= is 3, ^= is 4, $= is 5 and
  // *= is 6.
  s.op = static_cast<uint8_t>(op - ops + 1);
  skip_ws(p);
  v = raw(p);
  if (!v || (v->type != CSS_IDENT && v->type != CSS_STRING)) return false;
  p.pos++;
  s.value = dup(v->text ? v->text : "");
  skip_ws(p);
  v = raw(p);
  if (!v) return true;
  if (v->type != CSS_IDENT || !(ascii_ieq(v->text, "i") || ascii_ieq(v->text, "s"))) return false;
  s.nocase = ascii_ieq(v->text, "i") ? 1 : 0;
  p.pos++;
  skip_ws(p);
  // Anything left after the flag makes the whole block invalid.
  return p.pos == p.end;
}

// ::part(a b): the idents joined by single spaces.
bool parse_part_names(const CssValue *fn, SimpleSel &s) {
  Buf names = {};
  bool ok = true;
  for (int32_t i = 0; i < fn->children.len && ok; i++) {
    const CssValue &v = fn->children.items[i];
    if (v.type == CSS_WHITESPACE) continue;
    if (v.type != CSS_IDENT) {
      ok = false;
      break;
    }
    // The separator is added only once a name is present, so runs of white space and leading
    // blanks collapse.
    if (names.len) buf_putc(&names, ' ');
    buf_add(&names, v.text, strlen(v.text));
  }
  // An empty ::part() is invalid. The buffer is released here because s does not own it yet.
  if (!ok || !names.len) {
    buf_free(&names);
    return false;
  }
  // The buffer's storage becomes the record's value, to be freed by simple_clear.
  s.value = names.data;
  return true;
}

// A compound takes one pseudo-element, except that ::part() may be followed by ::before or
// ::after. So x::part(a)::before passes, while x::before::after and x::part(a)::marker fail.
bool pseudo_element_allowed(const Compound &c, int code) {
  if (!c.pseudo) return true;
  return c.pseudo == PE_PART && !c.part_follow && (code == PE_BEFORE || code == PE_AFTER);
}

// Updates the state that pseudo_element_allowed reads, so callers must do their check before
// calling this.
void add_pseudo_element(Compound &c, SimpleSel &s) {
  if (c.pseudo == PE_PART) c.part_follow = true;
  c.pseudo = s.code;
  c.add(s);
}

// ::name(...) with the compound's pseudo-element state.
bool parse_element_function(const CssValue *fn, Compound &c) {
  // A functional pseudo-element must be the first one in its compound, so ::part(a)::part(b) is
  // rejected.
  if (c.pseudo) return false;
  SimpleSel s{};
  s.kind = SEL_PSEUDO_ELEMENT;
  if (ascii_ieq(fn->text, "slotted")) {
    s.code = PE_SLOTTED;
    // The null parent makes & invalid inside ::slotted().
    s.arg = one_compound(parse_arg(fn, 0, nullptr, false, false));
    if (!s.arg) return false;
  } else if (ascii_ieq(fn->text, "part")) {
    s.code = PE_PART;
    if (!parse_part_names(fn, s)) return false;
  } else if (ascii_ieq(fn->text, "highlight") || ascii_ieq(fn->text, "picker") ||
             starts_with_ci(fn->text, "view-transition")) {
    // The argument is neither examined nor stored for these names.
    s.code = PE_OTHER;
  } else {
    return false;
  }
  add_pseudo_element(c, s);
  return true;
}

// The an+b of :nth-*(), then "of S" for the two -child forms.
bool parse_nth(const CssValue *fn, SimpleSel &s, Sellist *parent) {
  CssCursor cur{fn->children.items, 0, fn->children.len};
  if (!parse_anb(&cur, &s.a, &s.b)) return false;
  const CssValue *v = cur_peek(&cur);
  if (!v) return true;
  // s.code must be set before this call, since it decides whether "of S" is allowed: :nth-child(2n
  // of .a) may carry it, :nth-of-type() may not.
  if ((s.code != PC_NTH_CHILD && s.code != PC_NTH_LAST_CHILD) || !cv_ident(v, "of")) return false;
  // Starting one past the cursor skips the "of" itself.
  s.arg = parse_arg(fn, cur.pos + 1, parent, false, false);
  return s.arg != nullptr;
}

// :state(name): exactly one ident.
bool parse_state(const CssValue *fn, SimpleSel &s) {
  CssCursor cur{fn->children.items, 0, fn->children.len};
  const CssValue *v = cur_next(&cur);
  if (!v || v->type != CSS_IDENT || !cur_end(&cur)) return false;
  s.value = dup(v->text);
  return true;
}

// :lang() and :dir(): the first value, an ident or a string.
bool parse_word_arg(const CssValue *fn, SimpleSel &s) {
  CssCursor cur{fn->children.items, 0, fn->children.len};
  const CssValue *v = cur_peek(&cur);
  if (!v || (v->type != CSS_IDENT && v->type != CSS_STRING)) return false;
  s.value = lowdup(v->text ? v->text : "");
  return true;
}

// Builds the record locally and adds it only on success. After a pseudo-element this form is
// refused, so ::before:not(.a) is invalid.
bool parse_class_function(const CssValue *fn, Compound &c, Sellist *parent) {
  if (c.pseudo) return false;
  SimpleSel s{};
  s.kind = SEL_PSEUDO_CLASS;
  s.code = static_cast<uint8_t>(lookup(pseudo_functions, fn->text));
  bool ok = false;
  switch (s.code) {
    case PC_NOT:
    case PC_HAS:
      // Not forgiving: one bad selector in the argument fails the whole pseudo-class. Only :has()
      // gets relative parsing, which admits a leading combinator as in :has(> img).
      s.arg = parse_arg(fn, 0, parent, false, s.code == PC_HAS);
      ok = s.arg != nullptr;
      break;
    case PC_IS:
    case PC_WHERE:
      // Forgiving: invalid selectors are dropped, so even an empty :is() yields a list with no
      // entries rather than null.
      s.arg = parse_arg(fn, 0, parent, true, false);
      ok = s.arg != nullptr;
      break;
    case PC_NTH_CHILD:
    case PC_NTH_LAST_CHILD:
    case PC_NTH_OF_TYPE:
    case PC_NTH_LAST_OF_TYPE:
      ok = parse_nth(fn, s, parent);
      break;
    case PC_HOST:
    case PC_HOST_CONTEXT:
      // One compound only, with no parent, so :host(.a .b) and :host(&) are both rejected.
      s.arg = one_compound(parse_arg(fn, 0, nullptr, false, false));
      ok = s.arg != nullptr;
      break;
    case PC_STATE:
      ok = parse_state(fn, s);
      break;
    case PC_LANG:
    case PC_DIR:
      ok = parse_word_arg(fn, s);
      break;
    case PC_NEVER:
      // The name alone is enough; the argument is not looked at.
      ok = true;
      break;
  }
  if (ok) {
    c.add(s);
  } else {
    // An unknown name has code 0 and ends up here, as does a case that failed after storing
    // something in s.
    simple_clear(s);
  }
  return ok;
}

// :name with one colon: before, after, first-line and first-letter are
// pseudo-elements; the rest are pseudo-classes or custom states.
bool parse_class_ident(const char *name, Compound &c) {
  // Checked before the pseudo-class table so that the single-colon spellings produce the same
  // records as the double-colon ones.
  int element = lookup(pseudo_elements, name);
  if (element == PE_BEFORE || element == PE_AFTER || ascii_ieq(name, "first-line") ||
      ascii_ieq(name, "first-letter")) {
    if (!pseudo_element_allowed(c, element)) return false;
    SimpleSel s{};
    s.kind = SEL_PSEUDO_ELEMENT;
    s.code = static_cast<uint8_t>(element);
    add_pseudo_element(c, s);
    return true;
  }
  SimpleSel s{};
  s.kind = SEL_PSEUDO_CLASS;
  if (name[0] == '-' && name[1] == '-') {
    s.code = PC_STATE;
    // The leading dashes stay in the value, so :--x stores "--x", whereas :state(x) stores "x".
    s.value = dup(name);
  } else {
    s.code = static_cast<uint8_t>(lookup(pseudo_classes, name));
    if (!s.code) return false;
    // :scope shares its code with :root; op set to 1 is what tells them apart.
    s.op = ascii_ieq(name, "scope") ? 1 : 0;
  }
  c.add(s);
  return true;
}

// At a colon: a pseudo-class or pseudo-element.
bool parse_pseudo(Parser &p, Compound &c) {
  // Steps over the first colon; an adjacent second one selects the pseudo-element forms. White
  // space is not skipped, so ": hover" is invalid.
  p.pos++;
  bool two = raw(p) && raw(p)->type == CSS_COLON;
  if (two) p.pos++;
  const CssValue *v = raw(p);
  if (!v) return false;
  p.pos++;
  if (v->type == CSS_FUNCTION)
    return two ? parse_element_function(v, c) : parse_class_function(v, c, p.parent);
  if (v->type != CSS_IDENT) return false;
  if (!two) return parse_class_ident(v->text, c);
  int code = lookup(pseudo_elements, v->text);
  if (!code || !pseudo_element_allowed(c, code)) return false;
  SimpleSel s{};
  s.kind = SEL_PSEUDO_ELEMENT;
  s.code = static_cast<uint8_t>(code);
  add_pseudo_element(c, s);
  return true;
}

SimpleSel named(uint8_t kind, const char *text) {
  SimpleSel s{};
  s.kind = kind;
  s.value = dup(text);
  return s;
}

// One simple selector after the first position: 1 read, 0 the compound ends, -1 invalid.
int read_simple(Parser &p, Compound &c) {
  const CssValue *v = raw(p);
  if (!v) return 0;
  // After a pseudo-element only another colon can continue the compound. In ::before.x the .x is
  // left unread, and parse_compounds then rejects the selector.
  if (c.pseudo && v->type != CSS_COLON) return 0;
  if (v->type == CSS_COLON) return parse_pseudo(p, c) ? 1 : -1;
  if (is_delim(v, '&')) {
    if (!p.parent) return -1;
    p.pos++;
    c.add(SimpleSel{SEL_NESTING, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr});
    return 1;
  }
  // A hash that is not a valid identifier, such as #1a, falls through and ends the compound.
  if (v->type == CSS_HASH && v->is_id) {
    p.pos++;
    c.add(named(SEL_ID, v->text));
    return 1;
  }
  if (is_delim(v, '.')) {
    p.pos++;
    const CssValue *n = raw(p);
    if (!n || n->type != CSS_IDENT) return -1;
    p.pos++;
    c.add(named(SEL_CLASS, n->text));
    return 1;
  }
  if (v->type == CSS_BLOCK && v->ch == '[') {
    p.pos++;
    SimpleSel s{};
    bool ok = parse_attr_block(v, s);
    if (ok)
      c.add(s);
    else
      simple_clear(s);
    return ok ? 1 : -1;
  }
  // Unknown values end the compound instead of failing here. In ".a*" the * stays unread, so pos
  // never reaches end and parse_compounds returns false.
  return 0;
}

// A compound; false when invalid or empty.
bool parse_compound(Parser &p, Compound &c) {
  // The type selector must come first, so it is tried once before the loop: "div&" parses, "&div"
  // does not.
  if (read_type(p, c) < 0) return false;
  for (int r; (r = read_simple(p, c)) != 0;)
    if (r < 0) return false;
  return !c.simples.empty();
}

// Selectors Level 4, section 14; nesting's relative form.
struct Complex {
  std::vector<CompoundSel> compounds;
  // The combinator written before the first compound, or 0.
  int lead = 0;
  ~Complex() {
    for (CompoundSel &c : compounds) compound_clear(c);
  }
};

bool compound_has_nesting(const CompoundSel &c) {
  for (int32_t i = 0; i < c.count; i++)
    if (c.simples[i].kind == SEL_NESTING) return true;
  return false;
}

// CSS Nesting, section 3.1: a selector with a leading combinator or without & gets "& " in front.
void insert_nesting(Complex &x) {
  bool has = false;
  for (const CompoundSel &c : x.compounds) has = has || compound_has_nesting(c);
  // A leading combinator forces the insertion even if & occurs later, because the combinator needs
  // a left side: "> .b &" becomes "& > .b &".
  if (has && !x.lead) return;
  // Each compound stores the combinator to its left, so the former first one now needs a value.
  // ".b" becomes "& .b" with 1; "> .b" keeps its 2.
  x.compounds.front().combinator = x.lead ? x.lead : 1;
  Compound amp;
  amp.add(SimpleSel{SEL_NESTING, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr});
  x.compounds.insert(x.compounds.begin(), amp.release());
}

// The compounds of one complex selector, up to the segment's end.
bool parse_compounds(Parser &p, Complex &x) {
  skip_ws(p);
  x.lead = read_combinator(p);
  if (x.lead == 1) x.lead = 0;  // white space only
  // Only :has() arguments and nested rules may start with a combinator.
  if (x.lead && !(p.relative || p.nested)) return false;
  // A relative selector without a leading combinator means descendant, so :has(img) stores 1 on
  // img. Elsewhere the first compound stores 0.
  int comb = x.lead ? x.lead : p.relative ? 1 : 0;
  for (;;) {
    Compound c;
    // This also rejects a dangling combinator such as "a >", since the compound after it is empty.
    if (!parse_compound(p, c)) return false;
    c.combinator = comb;
    bool has_pseudo = c.pseudo != 0;
    x.compounds.push_back(c.release());
    comb = read_combinator(p);
    if (!comb) break;
    // Another compound follows, but a pseudo-element may appear only in the last one, so
    // "a::before b" is invalid.
    if (has_pseudo) return false;
  }
  skip_ws(p);
  return p.pos == p.end;
}

// A null or empty list gives 0, so callers can pass an absent argument directly.
uint32_t max_spec(const Sellist *list) {
  uint32_t best = 0;
  for (int32_t i = 0; list && i < list->count; i++)
    if (list->sels[i].specificity > best) best = list->sels[i].specificity;
  return best;
}

// Ten bits each for classes and types, below the ids, so one integer comparison orders two
// selectors. "#a .b.c p" gives 1048576 + 2 * 1024 + 1 = 1050625.
constexpr uint32_t spec_id = 1u << 20, spec_class = 1u << 10, spec_type = 1;

uint32_t pseudo_class_spec(const SimpleSel &s) {
  switch (s.code) {
    case PC_WHERE:
      return 0;
    case PC_NOT:
    case PC_IS:
    case PC_HAS:
      // The most specific entry counts, whichever one matches: :not(.a, #b) weighs as much as #b.
      return max_spec(s.arg);
    case PC_NTH_CHILD:
    case PC_NTH_LAST_CHILD:
      // Without "of S" the list is null and only the class weight remains. :nth-child(2n of .a)
      // gives 1024 + 1024 = 2048.
      return spec_class + max_spec(s.arg);
    case PC_HOST:
    case PC_HOST_CONTEXT:
      return spec_class + max_spec(s.arg);
    default:
      return spec_class;
  }
}

uint32_t simple_spec(const SimpleSel &s, const Sellist *parent) {
  switch (s.kind) {
    case SEL_TYPE:
      return spec_type;
    case SEL_PSEUDO_ELEMENT:
      // ::slotted(.x) weighs 1 + 1024 = 1025; other pseudo-elements weigh 1.
      return spec_type + (s.code == PE_SLOTTED ? max_spec(s.arg) : 0);
    case SEL_ID:
      return spec_id;
    case SEL_CLASS:
    case SEL_ATTR:
      return spec_class;
    case SEL_PSEUDO_CLASS:
      return pseudo_class_spec(s);
    case SEL_NESTING:
      // & weighs as much as the heaviest selector of the parent list. Under the parent ".a, #b",
      // "& p" gives 1048576 + 1 = 1048577.
      return max_spec(parent);
    default:
      return 0;
  }
}

// Selectors Level 4, section 17: summed as plain integers.
uint32_t complex_specificity(const Complex &x, const Sellist *parent) {
  uint32_t specificity = 0;
  for (const CompoundSel &c : x.compounds)
    for (int32_t i = 0; i < c.count; i++) specificity += simple_spec(c.simples[i], parent);
  return specificity;
}

// The last pseudo-element wins, so ::part(a)::before reports the code of ::before. Without one the
// result is 0.
uint32_t subject_pseudo(const CompoundSel &c) {
  uint32_t code = 0;
  for (int32_t i = 0; i < c.count; i++)
    if (c.simples[i].kind == SEL_PSEUDO_ELEMENT) code = c.simples[i].code;
  return code;
}

// One complex selector over [start, end); false when invalid.
bool parse_complex(Parser p, ComplexSel &out) {
  Complex x;
  if (!parse_compounds(p, x)) return false;
  // Must precede the specificity sum and the array copy, because the inserted & adds both weight
  // and a compound.
  if (p.nested) insert_nesting(x);
  out = ComplexSel{};
  out.count = static_cast<int32_t>(x.compounds.size());
  out.compounds = static_cast<CompoundSel *>(xmalloc(sizeof(CompoundSel) * x.compounds.size()));
  memcpy(out.compounds, x.compounds.data(), sizeof(CompoundSel) * x.compounds.size());
  out.specificity = complex_specificity(x, p.parent);
  out.pseudo = subject_pseudo(x.compounds.back());
  out.relative = p.relative ? 1 : 0;
  // The copied records now belong to out, so the vector is emptied to keep the destructor from
  // freeing them. out is written only on success.
  x.compounds.clear();
  return true;
}

Sellist *new_list(std::vector<ComplexSel> &sels, Sellist *parent) {
  // The list and its selectors in one block.
  size_t n = sels.empty() ? 1 : sels.size();
  // A single allocation means one free() in sellist_free releases the list together with its
  // array.
  Sellist *list = static_cast<Sellist *>(xmalloc(sizeof(Sellist) + sizeof(ComplexSel) * n));
  list->count = static_cast<int32_t>(sels.size());
  list->sels = reinterpret_cast<ComplexSel *>(list + 1);
  if (!sels.empty()) memcpy(list->sels, sels.data(), sizeof(ComplexSel) * sels.size());
  // Stored as given and left alone by sellist_free, so the parent list stays with its owner.
  list->parent = parent;
  return list;
}

// The list's complex selectors are the comma-separated segments of [start, end).
Sellist *parse_list(const CssValue *items, int32_t start, int32_t end, Sellist *parent, bool forgiving,
                    bool relative, bool nested) {
  std::vector<ComplexSel> sels;
  bool ok = true;
  for (int32_t from = start; from <= end && ok;) {
    int32_t to = from;
    while (to < end && items[to].type != CSS_COMMA) to++;
    ComplexSel c;
    if (parse_complex(Parser{items, from, to, parent, relative, nested}, c)) {
      sels.push_back(c);
    } else if (!forgiving) {
      ok = false;
    }
    // Steps over the comma. For "a," with end 2, from becomes 2 and the loop runs once more on an
    // empty segment, which is invalid. Hence the <= in the loop condition.
    from = to + 1;
  }
  // A forgiving list may end up empty and is still a valid result; otherwise null reports the
  // error.
  if (ok && (forgiving || !sels.empty())) return new_list(sels, parent);
  // Selectors parsed before the bad one are not owned by any list yet, so they are freed here.
  for (ComplexSel &c : sels) complex_clear(c);
  return nullptr;
}

}  // namespace

// Returns a list that the caller releases with sellist_free, or null for a bad range or an invalid
// selector. A non-null parent marks a nested rule, which turns on leading combinators and the
// implied &.
Sellist *selector_parse(const Cvlist *values, int32_t start, int32_t end, Sellist *parent,
                        int32_t forgiving) {
  if (!values || start < 0 || end > values->len || start > end) return nullptr;
  return parse_list(values->items, start, end, parent, forgiving != 0, false, parent != nullptr);
}

// Accepts null. It recurses through the compounds into the argument lists of functions such as
// :is(), so freeing the outermost list is enough.
void sellist_free(Sellist *list) {
  if (!list) return;
  for (int32_t i = 0; i < list->count; i++) complex_clear(list->sels[i]);
  free(list);
}
