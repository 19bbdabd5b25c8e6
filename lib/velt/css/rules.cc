// CSS Syntax Level 3, section 5, with CSS Nesting: rules, blocks and declarations.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "css/css.h"

// Builds Crule trees from a flat list of component values. A Parser walks the list, and its
// consume methods move the values they keep into rules and declarations, leaving white space
// behind so that the list's owner can still free it. In block contents a declaration is tried
// first, and the same values are read as a nested rule if that fails. When css_raw_blocks is
// nonzero, the block of a qualified rule is stored as values instead of being parsed.
int css_raw_blocks = 0;

namespace {

// A run over borrowed values; the parser moves what it keeps out of them.
struct Parser {
  CssValue *items;
  int32_t pos;
  int32_t end;
  // When set, an unmatched closing curly ends a declaration or prelude; otherwise it is taken as
  // an ordinary value.
  bool nested;
};

bool done(const Parser &p) {
  return p.pos >= p.end;
}
// Does no bounds check, so done must be false.
CssValue &here(Parser &p) {
  return p.items[p.pos];
}
bool is_type(const CssValue &v, int type) {
  return v.type == type;
}
bool is_curly_block(const CssValue &v) {
  return v.type == CSS_BLOCK && v.ch == '{';
}
bool is_ws(const CssValue &v) {
  return v.type == CSS_WHITESPACE;
}

// The value leaves its slot, which becomes white space.
CssValue take(CssValue &slot) {
  // Ownership goes to the returned copy. Blanking the slot keeps the source list from freeing the
  // same text or children again, and later scans pass over it.
  CssValue v = slot;
  memset(&slot, 0, sizeof slot);
  slot.type = CSS_WHITESPACE;
  return v;
}

void move_into(Cvlist *list, CssValue &slot) {
  CssValue v = take(slot);
  cvlist_add(list, &v);
}

// Zero filling gives empty lists and null pointers, so crule_free works on a rule dropped at any
// stage.
Crule *rule_new(int kind) {
  Crule *r = static_cast<Crule *>(xmalloc(sizeof(Crule)));
  memset(r, 0, sizeof *r);
  r->kind = kind;
  return r;
}

// The rule takes over the name and the value list held by d; crule_free releases them.
void add_decl(Crule *r, const CssDecl &d) {
  array_grow(r->decls, r->decl_count, r->decl_cap, 8);
  r->decls[r->decl_count++] = d;
}

void fit_values(Cvlist &list) {
  // An empty list is left as it is, which avoids a realloc to size 0.
  if (list.cap <= list.len || list.len == 0) return;
  list.items =
      static_cast<CssValue *>(xrealloc(list.items, sizeof(CssValue) * static_cast<uint64_t>(list.len)));
  list.cap = list.len;
}

// A finished rule's own lists trimmed to what they hold: sheets keep many rules at once.
void fit_rule(Crule *r) {
  fit_values(r->prelude);
  for (int32_t i = 0; i < r->decl_count; i++) fit_values(r->decls[i].value);
  if (r->decl_cap > r->decl_count && r->decl_count) {
    r->decls =
        static_cast<CssDecl *>(xrealloc(r->decls, sizeof(CssDecl) * static_cast<uint64_t>(r->decl_count)));
    r->decl_cap = r->decl_count;
  }
}

void add_rule(Crule *r, Crule *child) {
  if (child) fit_rule(child);
  array_grow(r->rules, r->rule_count, r->rule_cap, 4);
  r->rules[r->rule_count++] = child;
}

// Declarations after a nested rule go into a nested-declarations rule.
void add_block_decl(Crule *r, const CssDecl &d) {
  // For "color: red; b {} margin: 0; top: 0", color goes to the rule itself, while margin opens a
  // nested-declarations rule after b and top joins it. This keeps source order.
  if (r->rule_count == 0) return add_decl(r, d);
  Crule *last = r->rules[r->rule_count - 1];
  if (!last->nested_decls) {
    last = rule_new(0);
    last->has_block = 1;
    last->nested_decls = 1;
    add_rule(r, last);
  }
  add_decl(last, d);
}

int32_t skip_ws(const CssValue *items, int32_t i, int32_t end) {
  while (i < end && is_ws(items[i])) i++;
  return i;
}

// A prelude "--name:" belongs to a custom property, not a rule.
bool custom_property_prelude(const Cvlist &prelude) {
  int32_t i = skip_ws(prelude.items, 0, prelude.len);
  if (i >= prelude.len || prelude.items[i].type != CSS_IDENT || strncmp(prelude.items[i].text, "--", 2) != 0)
    return false;
  i = skip_ws(prelude.items, i + 1, prelude.len);
  return i < prelude.len && prelude.items[i].type == CSS_COLON;
}

void skip_past_semicolon(Parser &p) {
  for (; !done(p); p.pos++) {
    if (is_type(here(p), CSS_SEMICOLON)) {
      p.pos++;
      return;
    }
    if (p.nested && is_type(here(p), CSS_CLOSE_CURLY)) return;
  }
}

// Section 5.4.3.
Crule *consume_at_rule(Parser &p) {
  Crule *r = rule_new(1);
  // The parser must stand on the at-keyword. Its text becomes the rule's name without being
  // copied.
  CssValue keyword = take(here(p));
  r->name = keyword.text;
  for (p.pos++; !done(p); p.pos++) {
    CssValue &v = here(p);
    if (is_type(v, CSS_SEMICOLON)) {
      p.pos++;
      break;
    }
    // The curly is not consumed; the enclosing parse_contents steps over it.
    if (p.nested && is_type(v, CSS_CLOSE_CURLY)) break;
    if (is_curly_block(v)) {
      // The children are kept as values, and has_block tells "@x {}" from "@x;", since both may
      // have an empty list.
      r->block = take(v).children;
      r->has_block = 1;
      p.pos++;
      break;
    }
    move_into(&r->prelude, v);
  }
  return r;
}

void parse_contents(Parser &p, Crule *rule);

// The block that ends a qualified rule's prelude.
Crule *finish_qualified(Parser &p, Crule *r) {
  // This reference stays valid after pos moves on, because parsing blanks items but does not
  // resize their array.
  CssValue &block = here(p);
  p.pos++;
  if (custom_property_prelude(r->prelude)) {
    crule_free(r);
    skip_past_semicolon(p);
    return nullptr;
  }
  r->has_block = 1;
  if (css_raw_blocks) {
    r->block = take(block).children;
    return r;
  }
  // The inner parser works directly on the block's children and moves out what the rule keeps.
  // Only after that may the block be taken and freed, which releases the leftovers.
  Parser inner = {block.children.items, 0, block.children.len, true};
  parse_contents(inner, r);
  CssValue v = take(block);
  cv_free(&v);
  return r;
}

// Section 5.4.4; null when the rule is dropped.
Crule *consume_qualified_rule(Parser &p) {
  Crule *r = rule_new(0);
  for (; !done(p); p.pos++) {
    CssValue &v = here(p);
    // No block came, so the rule is dropped together with the values already moved into its
    // prelude. The semicolon or curly stays for parse_contents to skip.
    if (p.nested && (is_type(v, CSS_SEMICOLON) || is_type(v, CSS_CLOSE_CURLY))) break;
    if (is_curly_block(v)) return finish_qualified(p, r);
    move_into(&r->prelude, v);
  }
  crule_free(r);
  return nullptr;
}

bool is_important_at(const CssValue *items, int32_t start, int32_t last, int32_t *bang) {
  // Searches backwards from the end, allowing white space after the ident and between it and the
  // "!". On success bang is the index of the "!", where the real value stops.
  int32_t k = last - 1;
  while (k >= start && is_ws(items[k])) k--;
  if (k < start || !cv_ident(&items[k], "important")) return false;
  int32_t m = k - 1;
  while (m >= start && is_ws(items[m])) m--;
  if (m < start || items[m].type != CSS_DELIM || items[m].ch != '!') return false;
  *bang = m;
  return true;
}

// A {} block beside other values is a nested rule, not a declaration value.
bool block_beside_values(const CssValue *items, int32_t start, int32_t last) {
  int32_t blocks = 0, others = 0;
  for (int32_t i = start; i < last; i++) {
    if (is_curly_block(items[i]))
      blocks++;
    else if (!is_ws(items[i]))
      others++;
  }
  // A lone block is a legal value, as in "x: {}", with a sum of 1. In "a:hover {}" the ident and
  // the block make 2, so it is read as a rule.
  return blocks > 0 && blocks + others > 1;
}

// The end of a declaration's value. For a name that is not a custom property it
// gives up (false) as soon as a {} block stands beside more values than an
// !important marker accounts for, which keeps rows of nested rules linear.
bool find_value_end(const Parser &p, int32_t start, bool custom, int32_t *stop) {
  int32_t blocks = 0, others = 0, i = start;
  for (; i < p.end; i++) {
    const CssValue &v = p.items[i];
    if (is_type(v, CSS_SEMICOLON) || (p.nested && is_type(v, CSS_CLOSE_CURLY))) break;
    if (is_curly_block(v))
      blocks++;
    else if (!is_ws(v))
      others++;
    // An ident and its "!" account for two other values, so "{} !important" passes while a block
    // with three others gives up. Custom properties accept any mix and run to the end.
    if (!custom && (blocks > 1 || (blocks && others > 2))) return false;
  }
  *stop = i;
  return true;
}

// Section 5.4.6; the parser stays where it was when this fails.
bool consume_declaration(Parser &p, CssDecl *out) {
  // Works by index alone until all checks have passed. Nothing has been moved on failure, so
  // parse_contents can hand the same values to consume_qualified_rule.
  CssValue *items = p.items;
  if (done(p) || here(p).type != CSS_IDENT) return false;
  int32_t colon = skip_ws(items, p.pos + 1, p.end);
  if (colon >= p.end || items[colon].type != CSS_COLON) return false;
  bool custom = strncmp(here(p).text, "--", 2) == 0;
  int32_t start = colon + 1, stop = start;
  if (!find_value_end(p, start, custom, &stop)) return false;
  int32_t last = stop, bang = 0;
  bool important = is_important_at(items, start, last, &bang);
  // The marker is cut off before the block check, otherwise "{} !important" would count as a block
  // beside other values.
  if (important) last = bang;
  if (!custom && block_beside_values(items, start, last)) return false;
  start = skip_ws(items, start, last);
  while (last > start && is_ws(items[last - 1])) last--;
  // From here the declaration is certain, and values start to leave the list.
  CssValue name = take(here(p));
  *out = CssDecl{name.text, Cvlist{}, important};
  cvlist_reserve(&out->value, last - start);
  for (int32_t i = start; i < last; i++) move_into(&out->value, items[i]);
  // stop lies after any !important marker, so the marker is skipped rather than read again as
  // content.
  p.pos = stop;
  if (!done(p) && is_type(here(p), CSS_SEMICOLON)) p.pos++;
  return true;
}

// Block contents (section 5.4.5 with nesting).
void parse_contents(Parser &p, Crule *rule) {
  // The order of the branches matters: "a:hover {}" starts like a declaration, and only the
  // refusal by consume_declaration makes it a rule. Each pass consumes something, even when a
  // qualified rule is dropped, so the loop ends.
  while (!done(p)) {
    CssValue &v = here(p);
    if (is_ws(v) || is_type(v, CSS_SEMICOLON) || is_type(v, CSS_CLOSE_CURLY)) {
      p.pos++;
    } else if (is_type(v, CSS_AT_KEYWORD)) {
      add_rule(rule, consume_at_rule(p));
    } else if (CssDecl d; consume_declaration(p, &d)) {
      add_block_decl(rule, d);
    } else if (Crule *r = consume_qualified_rule(p)) {
      add_rule(rule, r);
    }
  }
}

// Section 5.4.1; CDO and CDC are skipped for a style sheet.
void parse_rule_list(Parser &p, Crule *into, bool sheet) {
  // Unlike parse_contents, this does not try declarations, so whatever is not an at-rule is read
  // as a qualified rule.
  while (!done(p)) {
    CssValue &v = here(p);
    if (is_ws(v) || (sheet && (is_type(v, CSS_CDO) || is_type(v, CSS_CDC)))) {
      p.pos++;
    } else if (is_type(v, CSS_AT_KEYWORD)) {
      add_rule(into, consume_at_rule(p));
    } else if (Crule *r = consume_qualified_rule(p)) {
      add_rule(into, r);
    }
  }
}

// The caller must have skipped white space and checked that a value is left.
Crule *consume_rule(Parser &p) {
  if (is_type(here(p), CSS_AT_KEYWORD)) return consume_at_rule(p);
  return consume_qualified_rule(p);
}

// Returns null on success, otherwise a static error word. Input after the declaration is not
// reported.
const char *parse_one_declaration(Parser &p, Crule *into) {
  p.pos = skip_ws(p.items, p.pos, p.end);
  if (done(p)) return "empty";
  CssDecl d;
  if (!consume_declaration(p, &d)) return "invalid";
  add_decl(into, d);
  return nullptr;
}

const char *parse_one_rule(Parser &p, Crule *into, bool whole) {
  p.pos = skip_ws(p.items, p.pos, p.end);
  if (done(p)) return "empty";
  Crule *r = consume_rule(p);
  if (!r) return "invalid";
  add_rule(into, r);
  // The rule is already in the container when this error is returned, so css_parse_test frees both
  // together.
  if (whole && skip_ws(p.items, p.pos, p.end) < p.end) return "extra-input";
  return nullptr;
}

// B reads block contents and alone sets nested; L and S read rule lists, with CDO and CDC skipped
// only for S; D reads one declaration. Any other mode reads one rule, and R also rejects input
// after it.
const char *parse_mode(Parser &p, Crule *into, int32_t mode) {
  switch (mode) {
    case 'B':
      p.nested = true;
      parse_contents(p, into);
      return nullptr;
    case 'L':
    case 'S':
      parse_rule_list(p, into, mode == 'S');
      return nullptr;
    case 'D':
      return parse_one_declaration(p, into);
    default:
      return parse_one_rule(p, into, mode == 'R');
  }
}

}  // namespace

// The caller receives the array and the rules in it: each rule goes to crule_free and the array to
// free. Without rules the result is null and count is 0.
Crule **css_parse_stylesheet(const char *text, uint64_t length, int32_t *count) {
  Cvlist values;
  css_component_values(text, length, &values);
  Crule sheet = {};
  Parser p = {values.items, 0, values.len, false};
  parse_rule_list(p, &sheet, true);
  // Frees only what was not moved into rules, since the moved slots are now white space.
  cvlist_free(&values);
  *count = sheet.rule_count;
  if (sheet.rule_count == 0) {
    free(sheet.rules);
    return nullptr;
  }
  return sheet.rules;
}

// Adds to the given rule. The caller still owns the values, but those that were kept have been
// moved out, so the same list cannot be parsed twice.
void css_parse_block(Cvlist *values, Crule *rule) {
  Parser p = {values->items, 0, values->len, true};
  parse_contents(p, rule);
}

// Frees the whole tree, including the Crule itself, so it suits heap rules such as those from
// rule_new. Null is accepted.
void crule_free(Crule *rule) {
  if (!rule) return;
  free(rule->name);
  cvlist_free(&rule->prelude);
  cvlist_free(&rule->block);
  for (int32_t i = 0; i < rule->decl_count; i++) {
    free(rule->decls[i].name);
    cvlist_free(&rule->decls[i].value);
  }
  free(rule->decls);
  for (int32_t i = 0; i < rule->rule_count; i++) crule_free(rule->rules[i]);
  free(rule->rules);
  free(rule);
}

// Results are collected in a container rule that the caller frees with crule_free. On an error the
// container is freed here, null is returned and error points to a static word.
Crule *css_parse_test(const char *text, uint64_t length, int32_t mode, const char **error) {
  Cvlist values;
  css_component_values(text, length, &values);
  Crule *container = rule_new(0);
  Parser p = {values.items, 0, values.len, false};
  *error = parse_mode(p, container, mode);
  cvlist_free(&values);
  if (*error) {
    crule_free(container);
    return nullptr;
  }
  return container;
}
