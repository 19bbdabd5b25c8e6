// The longhand table, its aliases and the specified-value vectors.
#include <stdlib.h>
#include <string.h>

#include "css/props.h"

// Holds the longhand table with the lookups on it, and manages the memory of specified values. The
// rows come from css/props.inc, which props.h also expands into the PROP_ constants, so a constant
// is the index of its row. prop_lookup resolves table names, longhand_alias is a separate step for
// alternative names, and keyword_at reads the "|"-separated lists. An Svec grows through svec_push
// and shrinks through svec_truncate, which releases each dropped Sval with sval_free.
const PropDef props[PROP_COUNT] = {
#define PROP(id, name, inherited, kind, bits, keywords, initial) \
  {name, inherited, kind, bits, keywords, initial},
#include "css/props.inc"
#undef PROP
};

// Pins two indices, so a row inserted, removed or moved ahead of them stops the build instead of
// silently shifting the slots.
static_assert(PROP_DISPLAY == 45 && PROP_ANIMATION_FILL_MODE == 155, "property table order");
static_assert(sizeof(props) / sizeof(props[0]) == 156, "property table rows");

namespace {

// The target is a name rather than an index, so it still has to go through prop_lookup.
struct Alias {
  const char *name;
  const char *target;
};

// Logical and prefixed names of longhands; logical sides are those of a
// horizontal, left-to-right writing mode.
const Alias longhand_aliases[] = {
    {"margin-inline-start", "margin-left"},
    {"margin-inline-end", "margin-right"},
    {"margin-block-start", "margin-top"},
    {"margin-block-end", "margin-bottom"},
    {"padding-inline-start", "padding-left"},
    {"padding-inline-end", "padding-right"},
    {"padding-block-start", "padding-top"},
    {"padding-block-end", "padding-bottom"},
    {"inset-inline-start", "left"},
    {"inset-inline-end", "right"},
    {"inset-block-start", "top"},
    {"inset-block-end", "bottom"},
    {"inline-size", "width"},
    {"block-size", "height"},
    {"min-inline-size", "min-width"},
    {"min-block-size", "min-height"},
    {"max-inline-size", "max-width"},
    {"max-block-size", "max-height"},
    {"border-inline-start-width", "border-left-width"},
    {"border-inline-end-width", "border-right-width"},
    {"border-block-start-width", "border-top-width"},
    {"border-block-end-width", "border-bottom-width"},
    {"border-inline-start-style", "border-left-style"},
    {"border-inline-end-style", "border-right-style"},
    {"border-block-start-style", "border-top-style"},
    {"border-block-end-style", "border-bottom-style"},
    {"border-inline-start-color", "border-left-color"},
    {"border-inline-end-color", "border-right-color"},
    {"border-block-start-color", "border-top-color"},
    {"border-block-end-color", "border-bottom-color"},
    {"border-start-start-radius", "border-top-left-radius"},
    {"border-start-end-radius", "border-top-right-radius"},
    {"border-end-start-radius", "border-bottom-left-radius"},
    {"border-end-end-radius", "border-bottom-right-radius"},
    {"word-wrap", "overflow-wrap"},
    {"grid-row-gap", "row-gap"},
    {"grid-column-gap", "column-gap"},
    {"-webkit-box-sizing", "box-sizing"},
    {"-webkit-mask-image", "mask-image"},
    {"-webkit-mask-repeat", "mask-repeat"},
    {"-webkit-mask-position", "mask-position"},
    {"-webkit-mask-size", "mask-size"},
    {"-webkit-clip-path", "clip-path"},
    {"-webkit-background-clip", "background-clip"},
    {"-webkit-background-origin", "background-origin"},
    {"-webkit-background-size", "background-size"},
    {"-webkit-transform", "transform"},
    {"-webkit-transform-origin", "transform-origin"},
    {"-webkit-box-shadow", "box-shadow"},
    {"font-variant", "font-variant-caps"},
    {"line-clamp", "-webkit-line-clamp"},
    {"-webkit-flex-direction", "flex-direction"},
    {"-webkit-flex-wrap", "flex-wrap"},
    {"-webkit-justify-content", "justify-content"},
    {"-webkit-align-items", "align-items"},
    {"-webkit-align-self", "align-self"},
    {"-webkit-order", "order"},
    {"-webkit-flex-grow", "flex-grow"},
    {"-webkit-flex-shrink", "flex-shrink"},
    {"-webkit-flex-basis", "flex-basis"},
    {"-webkit-opacity", "opacity"},
    {"-webkit-animation-name", "animation-name"},
    {"-webkit-animation-fill-mode", "animation-fill-mode"},
    {"-webkit-animation-iteration-count", "animation-iteration-count"},
    {"-webkit-animation-direction", "animation-direction"},
    {"-webkit-text-decoration-line", "text-decoration-line"},
};

// This count has to change together with the table above.
static_assert(sizeof(longhand_aliases) / sizeof(longhand_aliases[0]) == 66, "longhand aliases");

}  // namespace

// A linear search of the table alone. Aliases are not tried here, so a caller that accepts them
// must ask longhand_alias as well.
int32_t prop_lookup(const char *name) {
  for (int32_t i = 0; i < PROP_COUNT; i++)
    if (ascii_ieq(name, props[i].name)) return i;
  return -1;
}

const char *longhand_alias(const char *name) {
  for (const Alias &a : longhand_aliases)
    if (ascii_ieq(name, a.name)) return a.target;
  return nullptr;
}

int keyword_at(const char *keywords, int32_t n, const char **start, size_t *len) {
  const char *p = keywords;
  // Skips n bars. With n = 1 in thin|medium|thick, p lands on medium and len becomes 6; with n = 3
  // the bars run out and the result is 0. Sval.keyword counts from 1, so it needs 1 subtracted
  // before it is used as n.
  for (; n > 0; n--) {
    p = strchr(p, '|');
    if (!p) return 0;
    p++;
  }
  // An empty list has no keyword even for n = 0.
  if (!*p) return 0;
  // The result points into the list and is not terminated after the keyword, so callers need the
  // length.
  const char *bar = strchr(p, '|');
  *start = p;
  *len = bar ? static_cast<size_t>(bar - p) : strlen(p);
  return 1;
}

Sval *svec_push(Svec *out, int32_t prop) {
  if (out->count == out->cap) {
    // Stops before doubling could overflow int32_t. Otherwise the capacity goes 8, 16, 32 and so
    // on.
    if (out->cap > INT32_MAX / 2) out_of_memory();
    int32_t cap = out->cap ? out->cap * 2 : 8;
    out->items = static_cast<Sval *>(xrealloc(out->items, sizeof(Sval) * static_cast<uint64_t>(cap)));
    out->cap = cap;
  }
  // The returned pointer holds only until the next push, which may move the array. Clearing the
  // slot matters because sval_free will later free whatever its pointers contain.
  Sval *v = &out->items[out->count++];
  memset(v, 0, sizeof *v);
  v->prop = static_cast<int16_t>(prop);
  v->shorthand = -1;
  return v;
}

// Frees from the end backwards and keeps the capacity. A count at or above the current one changes
// nothing.
void svec_truncate(Svec *vec, int32_t count) {
  while (vec->count > count) sval_free(&vec->items[--vec->count]);
}

// Releases what the value owns, not the Sval itself. Nulling the pointers makes a repeated call
// harmless; keyword, number and the other plain fields keep their contents.
void sval_free(Sval *value) {
  slen_free(value->len);
  slen_free(value->len2);
  free(value->text);
  value->len = nullptr;
  value->len2 = nullptr;
  value->text = nullptr;
}

// The vector ends up empty with no storage, and svec_push can fill it again.
void svec_free(Svec *vec) {
  svec_truncate(vec, 0);
  free(vec->items);
  *vec = Svec{};
}
