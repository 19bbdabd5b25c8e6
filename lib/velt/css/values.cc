// Component value lists, cursors and name tests.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "css/css.h"

void cvlist_add(Cvlist *list, const CssValue *value) {
  if (list->len == list->cap) {
    if (list->cap > INT32_MAX / 2) out_of_memory();
    int32_t cap = list->cap ? list->cap * 2 : 4;
    list->items =
        static_cast<CssValue *>(xrealloc(list->items, sizeof(CssValue) * static_cast<uint64_t>(cap)));
    list->cap = cap;
  }
  list->items[list->len++] = *value;
}

void cvlist_reserve(Cvlist *list, int32_t n) {
  if (n <= 0 || list->cap - list->len >= n) return;
  if (n > INT32_MAX - list->len) out_of_memory();
  int32_t need = list->len + n, cap = list->cap ? list->cap : 4;
  while (cap < need) {
    if (cap > INT32_MAX / 2) out_of_memory();
    cap *= 2;
  }
  list->items = static_cast<CssValue *>(xrealloc(list->items, sizeof(CssValue) * static_cast<uint64_t>(cap)));
  list->cap = cap;
}

// Slots whose values moved on own nothing: they are passed over cheaply.
void cvlist_free(Cvlist *list) {
  if (!list->items) return;
  for (int32_t i = 0; i < list->len; i++) {
    CssValue *v = &list->items[i];
    if (v->text || v->src || v->children.items) cv_free(v);
  }
  free(list->items);
  *list = Cvlist{};
}

void cv_free(CssValue *value) {
  if (value->text) free(value->text);
  if (value->src) free(value->src);
  value->text = nullptr;
  value->src = nullptr;
  cvlist_free(&value->children);
}

CssValue *cur_peek(CssCursor *cur) {
  while (cur->pos < cur->end && cur->items[cur->pos].type == CSS_WHITESPACE) cur->pos++;
  return cur->pos < cur->end ? &cur->items[cur->pos] : nullptr;
}

CssValue *cur_next(CssCursor *cur) {
  CssValue *v = cur_peek(cur);
  if (v) cur->pos++;
  return v;
}

int cur_end(CssCursor *cur) {
  return cur_peek(cur) == nullptr;
}

static int fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

int ascii_ieq(const char *a, const char *b) {
  if (!a || !b) return 0;
  for (;; a++, b++) {
    if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return 0;
    if (!*a) return 1;
  }
}

int cv_ident(const CssValue *value, const char *name) {
  return value && value->type == CSS_IDENT && ascii_ieq(value->text, name);
}

int cv_func(const CssValue *value, const char *name) {
  return value && value->type == CSS_FUNCTION && ascii_ieq(value->text, name);
}
