// CSS syntax: component values, rules and declarations, and their text form.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "document/buf.h"
#include "velt.h"

#ifdef __cplusplus
extern "C" {
#endif

// Component value types.
enum {
  CSS_EOF = 0,
  CSS_IDENT = 1,
  CSS_FUNCTION = 2,
  CSS_AT_KEYWORD = 3,
  CSS_HASH = 4,
  CSS_STRING = 5,
  CSS_BAD_STRING = 6,
  CSS_URL = 7,
  CSS_BAD_URL = 8,
  CSS_DELIM = 9,
  CSS_NUMBER = 10,
  CSS_PERCENTAGE = 11,
  CSS_DIMENSION = 12,
  CSS_WHITESPACE = 13,
  CSS_CDO = 14,
  CSS_CDC = 15,
  CSS_COLON = 16,
  CSS_SEMICOLON = 17,
  CSS_COMMA = 18,
  CSS_OPEN_SQUARE = 19,
  CSS_CLOSE_SQUARE = 20,
  CSS_OPEN_PAREN = 21,
  CSS_CLOSE_PAREN = 22,
  CSS_OPEN_CURLY = 23,
  CSS_CLOSE_CURLY = 24,
  CSS_BLOCK = 25
};

typedef struct CssValue CssValue;

// Owns its values; zero-filled is empty.
typedef struct Cvlist {
  CssValue *items;
  int32_t len;
  int32_t cap;
} Cvlist;

// One component value. Owns text, src and children; moved bitwise, never copied deep.
struct CssValue {
  uint8_t type;
  uint8_t integer;  // numbers: written without fraction and exponent
  uint8_t is_id;    // hashes: the name would start an identifier
  uint8_t ch;       // delims: the byte; blocks: the opener
  double num;
  char *text;       // names, string and URL contents, units
  char *src;        // numbers: the source text, sign and exponent included
  Cvlist children;  // function arguments, block contents
};

// A window [pos, end) over borrowed values.
typedef struct CssCursor {
  CssValue *items;
  int32_t pos;
  int32_t end;
} CssCursor;

#ifdef __cplusplus
static_assert(sizeof(Cvlist) == 16, "Cvlist layout");
static_assert(offsetof(Cvlist, len) == 8 && offsetof(Cvlist, cap) == 12, "Cvlist layout");
static_assert(sizeof(CssValue) == 48, "CssValue layout");
static_assert(offsetof(CssValue, integer) == 1 && offsetof(CssValue, is_id) == 2 &&
                  offsetof(CssValue, ch) == 3 && offsetof(CssValue, num) == 8 &&
                  offsetof(CssValue, text) == 16 && offsetof(CssValue, src) == 24 &&
                  offsetof(CssValue, children) == 32,
              "CssValue layout");
static_assert(sizeof(CssCursor) == 16 && offsetof(CssCursor, pos) == 8 && offsetof(CssCursor, end) == 12,
              "CssCursor layout");
#endif

// Tokenizes the text into out (overwritten, not appended to); returns 0.
VELT_EXPORT int css_component_values(const char *text, uint64_t length, Cvlist *out);
// Appends a bitwise copy: the list takes over what the value owns.
VELT_EXPORT void cvlist_add(Cvlist *list, const CssValue *value);
// Room for n more values: the capacity that n calls of cvlist_add would give.
void cvlist_reserve(Cvlist *list, int32_t n);
// Frees every value and the array; the list is left zero-filled.
VELT_EXPORT void cvlist_free(Cvlist *list);
// Frees what the value owns, not the record.
VELT_EXPORT void cv_free(CssValue *value);

// Skips white space; the value at pos, or null at end.
VELT_EXPORT CssValue *cur_peek(CssCursor *cur);
// cur_peek, then steps past the value.
VELT_EXPORT CssValue *cur_next(CssCursor *cur);
// 1 when only white space is left.
VELT_EXPORT int cur_end(CssCursor *cur);
VELT_EXPORT int cv_ident(const CssValue *value, const char *name);
VELT_EXPORT int cv_func(const CssValue *value, const char *name);
// Equal with A-Z folded to a-z.
VELT_EXPORT int ascii_ieq(const char *a, const char *b);

// One declaration; owns name and value.
typedef struct CssDecl {
  char *name;    // as written
  Cvlist value;  // trimmed, without !important
  int32_t important;
} CssDecl;

// One rule; owns everything it points to.
typedef struct Crule {
  int32_t kind;  // 1 at-rule, 0 qualified rule
  char *name;    // at-rules: the name without the at sign
  Cvlist prelude;
  int32_t has_block;
  Cvlist block;  // at-rules (and qualified rules with css_raw_blocks): raw contents
  CssDecl *decls;
  int32_t decl_count;
  int32_t decl_cap;
  struct Crule **rules;
  int32_t rule_count;
  int32_t rule_cap;
  uint32_t nested_decls;  // 1 for a nested-declarations rule
} Crule;

#ifdef __cplusplus
static_assert(sizeof(CssDecl) == 32 && offsetof(CssDecl, value) == 8 && offsetof(CssDecl, important) == 24,
              "CssDecl layout");
static_assert(sizeof(Crule) == 96 && offsetof(Crule, name) == 8 && offsetof(Crule, prelude) == 16 &&
                  offsetof(Crule, has_block) == 32 && offsetof(Crule, block) == 40 &&
                  offsetof(Crule, decls) == 56 && offsetof(Crule, decl_count) == 64 &&
                  offsetof(Crule, rules) == 72 && offsetof(Crule, rule_count) == 80 &&
                  offsetof(Crule, nested_decls) == 88,
              "Crule layout");
#endif

// Non-zero: qualified rules keep their block raw in block.
VELT_EXPORT extern int css_raw_blocks;

// New array of new rules (null when none); count gets their number.
// The caller frees each with crule_free and the array with free.
Crule **css_parse_stylesheet(const char *text, uint64_t length, int32_t *count);
// Parses block contents into rule (appending). Values moved out are left as
// white space; the list stays the caller's.
void css_parse_block(Cvlist *values, Crule *rule);
// Frees the rule, everything it owns and the record.
void crule_free(Crule *rule);
// Appends the values' CSS text; buf holds a string even when nothing is added.
void css_serialize(Buf *buf, const CssValue *values, int32_t count);
// Parses one construct by mode letter B, L, S, D or R. A new container rule,
// or null with *error set to a static "empty", "invalid" or "extra-input".
Crule *css_parse_test(const char *text, uint64_t length, int32_t mode, const char **error);

// Appends the compact JSON form of the text: mode 'V' the component values,
// else the css_parse_test result with raw blocks.
void css_dump_json(Buf *out, int mode, const char *text, uint64_t length);

#ifdef __cplusplus
}
#endif
