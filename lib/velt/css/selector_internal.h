// Within the selector module: the matching steps the queries share.
#pragma once

#include "css/selector.h"

// The attribute a selector's lower-cased name stands for on the element
// (names of non-HTML elements compared ASCII case-insensitively).
const Attr *sel_find_attr(const Node *element, const char *lower_name);
// One simple selector alone; & against the list's parent.
bool sel_simple_match(const SimpleSel &s, const Sellist *list, Node *element);
// A compound, stopping at ::part().
bool sel_compound_match(const CompoundSel &c, const Sellist *list, Node *element);
// The simple selectors from index from on.
bool sel_match_range(const CompoundSel &c, int32_t from, const Sellist *list, Node *element);
// The relative selector at index matched by element with anchor.
bool sel_match_relative(const Sellist *list, int32_t index, Node *element, Node *anchor);
// :host or :host-context() in the compound, or in the subject of an :is() or :where() argument.
bool sel_compound_has_host(const CompoundSel &c);
Node *sel_shadow_context(void);
void sel_set_shadow_context(Node *shadow);
// 1 for an attribute name whose HTML values compare ASCII case-insensitively.
bool sel_nocase_attr_name(const char *name);
