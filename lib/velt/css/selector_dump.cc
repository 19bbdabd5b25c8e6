// Text forms of parsed selectors and their matches, for velt-dump.
#include <stdio.h>
#include <string.h>

#include "css/selector.h"

namespace {

void put_text(Buf *out, const char *text) {
  buf_add(out, text, strlen(text));
}

// The component values are freed before the list is returned, so the list must hold nothing that
// points into them. No parent list is passed, so & matches nothing here.
Sellist *parse_text(const char *text, uint64_t length) {
  Cvlist values = {};
  css_component_values(text, length, &values);
  Sellist *list = selector_parse(&values, 0, values.len, nullptr, 0);
  cvlist_free(&values);
  return list;
}

// Pre-order successor below root, not entering shadow trees or template contents.
Node *tree_next(const Node *n, const Node *root) {
  if (n->first_child) return n->first_child;
  // Without a child the walk climbs until a node has a next sibling; it stops at root before
  // looking at root's own siblings, so a root without children ends the walk at once.
  for (; n && n != root; n = n->parent)
    if (n->next_sibling) return n->next_sibling;
  return nullptr;
}

}  // namespace

void selector_info_line(Buf *out, const char *text, uint64_t length) {
  Sellist *list = parse_text(text, length);
  if (!list) return put_text(out, "invalid");
  char num[32];
  for (int32_t i = 0; i < list->count; i++) {
    int n = snprintf(num, sizeof num, "%s%u", i ? " " : "", list->sels[i].specificity);
    buf_add(out, num, static_cast<uint64_t>(n));
  }
  int n = snprintf(num, sizeof num, " flags=0x%x", sellist_flags(list));
  buf_add(out, num, static_cast<uint64_t>(n));
  sellist_free(list);
}

int selector_match_lines(Buf *out, const char *selectors, Node *document) {
  Sellist *list = parse_text(selectors, strlen(selectors));
  if (!list) return -1;
  for (Node *n = document; n; n = tree_next(n, document)) {
    if (n->type != VELT_ELEMENT || !sellist_match(list, n)) continue;
    put_text(out, n->name);
    if (const char *id = velt_element_get_attr(n, "id")) {
      buf_putc(out, '#');
      put_text(out, id);
    }
    buf_putc(out, '\n');
  }
  sellist_free(list);
  return 0;
}

// The node itself is not tried, only what tree_next reaches below it, and a max of 0 or less means
// no limit. Null comes back for a null argument or an invalid list; no match gives an array
// holding just the closing null.
Node **velt_query(Node *node, const char *selectors, int32_t max, int32_t *count) {
  *count = 0;
  Sellist *list = node && selectors ? parse_text(selectors, strlen(selectors)) : nullptr;
  if (!list) return nullptr;
  if (node->type == VELT_ELEMENT) selector_scope(node);
  int32_t cap = 8;
  Node **found = static_cast<Node **>(xmalloc(sizeof(Node *) * static_cast<size_t>(cap)));
  for (Node *n = tree_next(node, node); n && (max <= 0 || *count < max); n = tree_next(n, node)) {
    if (n->type != VELT_ELEMENT || !sellist_match(list, n)) continue;
    // One slot stays free for the closing null: with cap 8, the eighth match finds *count at 7 and
    // doubles the array to 16 first.
    if (*count + 1 >= cap) found = static_cast<Node **>(xrealloc(found, sizeof(Node *) * static_cast<size_t>(cap *= 2)));
    found[(*count)++] = n;
  }
  found[*count] = nullptr;
  if (node->type == VELT_ELEMENT) selector_scope(nullptr);
  sellist_free(list);
  return found;
}

// An invalid or null selector gives -1, while a null node or one that is not an element gives 0.
int velt_element_matches(const Node *node, const char *selectors) {
  Sellist *list = selectors ? parse_text(selectors, strlen(selectors)) : nullptr;
  if (!list) return -1;
  int result = 0;
  if (node && node->type == VELT_ELEMENT) {
    selector_scope(const_cast<Node *>(node));
    result = sellist_match(list, const_cast<Node *>(node)) ? 1 : 0;
    selector_scope(nullptr);
  }
  sellist_free(list);
  return result;
}
