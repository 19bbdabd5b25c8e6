// Selectors: parsed lists with their specificity, matching against elements,
// the shadow-tree helpers and the queries that choose elements to restyle.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "css/css.h"
#include "document/buf.h"
#include "document/node.h"

#ifdef __cplusplus
extern "C" {
#endif

// SimpleSel.kind
enum {
  SEL_TYPE = 0,
  SEL_UNIVERSAL = 1,
  SEL_ID = 2,
  SEL_CLASS = 3,
  SEL_ATTR = 4,
  SEL_PSEUDO_CLASS = 5,
  SEL_PSEUDO_ELEMENT = 6,
  SEL_NESTING = 7
};

// SimpleSel.op of attribute selectors.
enum {
  ATTR_EXISTS = 0,
  ATTR_EQUALS = 1,
  ATTR_WORD = 2,
  ATTR_DASH = 3,
  ATTR_PREFIX = 4,
  ATTR_SUFFIX = 5,
  ATTR_CONTAINS = 6
};

// Pseudo-class codes.
enum {
  PC_ROOT = 1,  // op 1: :scope
  PC_EMPTY = 2,
  PC_FIRST_CHILD = 3,
  PC_LAST_CHILD = 4,
  PC_ONLY_CHILD = 5,
  PC_FIRST_OF_TYPE = 6,
  PC_LAST_OF_TYPE = 7,
  PC_ONLY_OF_TYPE = 8,
  PC_NTH_CHILD = 9,
  PC_NTH_LAST_CHILD = 10,
  PC_NTH_OF_TYPE = 11,
  PC_NTH_LAST_OF_TYPE = 12,
  PC_NOT = 13,
  PC_IS = 14,
  PC_WHERE = 15,
  PC_HAS = 16,
  PC_LANG = 17,
  PC_DIR = 18,
  PC_LINK = 19,
  PC_VISITED = 20,
  PC_CHECKED = 21,
  PC_DISABLED = 22,
  PC_ENABLED = 23,
  PC_REQUIRED = 24,
  PC_OPTIONAL = 25,
  PC_READ_ONLY = 26,
  PC_READ_WRITE = 27,
  PC_PLACEHOLDER_SHOWN = 28,
  PC_OPEN = 29,
  PC_DEFINED = 30,
  PC_FORM = 31,  // in-range, valid
  PC_HOST = 32,
  PC_HOST_CONTEXT = 33,
  PC_STATE = 34,
  PC_NEVER = 36
};

// Pseudo-element codes.
enum { PE_BEFORE = 1, PE_AFTER = 2, PE_MARKER = 3, PE_OTHER = 4, PE_SLOTTED = 5, PE_PART = 6 };

typedef struct Sellist Sellist;

// One simple selector; owns name, value and arg.
typedef struct SimpleSel {
  uint8_t kind;
  uint8_t code;    // pseudo-class or pseudo-element code
  uint8_t op;      // attribute operator; 1 for :scope
  uint8_t nocase;  // attribute selectors: the i flag
  // :nth-*; type, id, class and attribute selectors: a the key's selector_key_hash,
  // b the tag index (type) or 1 for a name whose values compare without case (attribute)
  int32_t a, b;
  char *name;    // type and attribute selectors: lower-cased
  char *value;   // see the kinds
  Sellist *arg;  // argument list of the functional forms
} SimpleSel;

// Simple selectors without white space between them; owns simples.
typedef struct CompoundSel {
  SimpleSel *simples;
  int32_t count;
  int32_t combinator;  // to the compound on the left: 0 none, 1 descendant, 2 >, 3 +, 4 ~
} CompoundSel;

// Compounds left to right, the last the subject; owns compounds.
typedef struct ComplexSel {
  CompoundSel *compounds;
  int32_t count;
  uint32_t specificity;  // ids << 20 + classes << 10 + types
  uint32_t pseudo;       // pseudo-element code of the subject compound
  uint32_t relative;     // 1 in a :has() argument
} ComplexSel;

// Owns sels; parent (what & stands for) is borrowed and must outlive the list.
struct Sellist {
  ComplexSel *sels;
  int32_t count;
  Sellist *parent;
};

#ifdef __cplusplus
static_assert(sizeof(SimpleSel) == 40 && offsetof(SimpleSel, a) == 4 && offsetof(SimpleSel, name) == 16 &&
                  offsetof(SimpleSel, arg) == 32,
              "SimpleSel layout");
static_assert(sizeof(CompoundSel) == 16 && offsetof(CompoundSel, combinator) == 12, "CompoundSel layout");
static_assert(sizeof(ComplexSel) == 24 && offsetof(ComplexSel, specificity) == 12 &&
                  offsetof(ComplexSel, relative) == 20,
              "ComplexSel layout");
static_assert(sizeof(Sellist) == 24 && offsetof(Sellist, parent) == 16, "Sellist layout");
#endif

// Parsing

// Parses values->items[start, end) as a selector list. parent: the enclosing
// style rule's list for a nested rule, else null. New list (sellist_free),
// or null when invalid; a forgiving list may come back empty.
Sellist *selector_parse(const Cvlist *values, int32_t start, int32_t end, Sellist *parent, int32_t forgiving);
// Frees the list and everything it owns; null is ignored.
void sellist_free(Sellist *list);

// The hash of text's bytes ASCII lower-cased (FNV-1a, never 0): equal for
// texts that are equal with or without case.
uint32_t selector_key_hash(const char *text, size_t length);

// Up to four hashes of the ids, classes and type names that the element's
// ancestors must hold for the complex selector at index to match (0: unused).
void selector_ancestor_hashes(const Sellist *list, int32_t index, uint32_t out[4]);
// A Bloom filter of 512 bits (two per hash) of the keys of an element's ancestors.
typedef struct SelectorFilter {
  uint64_t w[8];
} SelectorFilter;
// While the caches are on (selector_cache_begin): copies the filter of the
// element's ancestors to out and returns 1; 0 when there is none to use.
int selector_ancestor_filter(Node *element, SelectorFilter *out);
// 0 when the filter surely lacks one of the hashes (0 ends them), else 1.
static inline int selector_filter_may_hold(const SelectorFilter *f, const uint32_t hashes[4]) {
  for (int i = 0; i < 4 && hashes[i]; i++) {
    uint32_t h = hashes[i];
    if (!((f->w[(h >> 6) & 7] >> (h & 63)) & 1) || !((f->w[(h >> 15) & 7] >> ((h >> 9) & 63)) & 1)) return 0;
  }
  return 1;
}

// Matching. All state is per thread.

// 1 when the complex selector at index matches the element (its pseudo-element unchecked).
int selector_match(const Sellist *list, int32_t index, Node *element);
int sellist_match(const Sellist *list, Node *element);
// The highest specificity among the matching complex selectors, 0 when none matches.
uint32_t sellist_max_spec(const Sellist *list, Node *element);
// Sibling positions and :has() results are kept from the first begin to the
// last end (calls nest); the tree must not change in between.
void selector_cache_begin(void);
void selector_cache_end(void);
// The element :scope stands for (null: none), on this thread.
void selector_scope(Node *element);
// The shadow root whose style sheets are being matched (null: the document's), on this thread.
void selector_shadow(Node *shadow);

// Shadow trees

// 1 when the selector is one compound holding :host or :host-context().
int selector_has_host(const Sellist *list, int32_t index);
// The ::part() of the last compound when pseudo is 1, 2 or 6; else null. Borrowed.
const SimpleSel *selector_part(const Sellist *list, int32_t index);
// 1 when the last compound holds ::slotted() and the node matches its argument.
int selector_slotted(const Sellist *list, int32_t index, Node *node);
// 1 when every ::part() name is a word of part_names and what follows ::part() matches.
int selector_part_match(const Sellist *list, int32_t index, const char *part_names, Node *element);
// 1 when word is one of list's white-space-separated words; never for an empty word.
int word_in(const char *list, const char *word, int32_t nocase);

// Invalidation

// Dependency bits: 1 earlier siblings, 2 later siblings, 4 children, 8 :has(),
// 0x10 :has() with a sibling start; the same shifted by 8 for non-subject compounds.
uint32_t sellist_flags(const Sellist *list);
int sellist_reads_attr(const Sellist *list, const char *name);
int sellist_has_sibling(const Sellist *list);
int sellist_has_anchor(const Sellist *list, Node *element);
// The node changed (attribute name and old value) or was inserted or removed (name null).
int sellist_has_may_change(const Sellist *list, Node *node, const char *name, const char *old_value);

// velt-dump: appends one line without its line feed ("invalid", or each specificity
// and the flags) for the selector text.
void selector_info_line(Buf *out, const char *text, uint64_t length);
// velt-dump: appends a line per element of the document tree (tree order)
// that the list matches; -1 and nothing appended when the list is invalid.
int selector_match_lines(Buf *out, const char *selectors, Node *document);

#ifdef __cplusplus
}
#endif
