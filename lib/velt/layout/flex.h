// Flex layout records and the steps that tests reach.
#pragma once

#include "layout/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

// One in-flow child of a flex container. Edge sums are margin + border +
// padding per side; main start is left (row) or top (column).
typedef struct FlexItem {
  Box *box;
  int32_t order;
  int32_t source_index;
  float base, hyp, min_main, max_main, target, cross;
  float main_start, main_end, cross_start, cross_end;
  float grow, shrink;
  int32_t frozen;
  int32_t auto_main_start, auto_main_end, auto_cross_start, auto_cross_end;
  int32_t baseline_mode;  // 0 none, 1 first, 2 last
  float baseline;         // from the margin box's cross start
} FlexItem;

// The baselines of one line: ascent of the first-baseline group, descent of
// the last-baseline group, and the cross size each group needs.
typedef struct FlexBaselines {
  float first_ascent, last_descent, first_size, last_size;
} FlexBaselines;

// qsort order: order, then source index.
int item_order_cmp(const void *a, const void *b);
// 'c', 'e', 's', 'b', 'a', 'v' or 'f' for an alignment value; the fallback
// stands for a missing, "normal" or "auto" value.
int align_char(const char *value, const char *fallback);
int flex_is_row(const ComputedStyle *style);
// The overflow property is neither "visible" nor "clip".
int overflow_scrolls(const ComputedStyle *style, int32_t prop);
// Width of an item of a column container of width W.
float flex_cross_w(FlexItem *it, const char *align_items, float W);
// Resolves the main sizes of one line of n items into target: available
// size A (gaps already taken off).
void flex_resolve(FlexItem *items, int32_t n, float A);
// Start indices of the lines (ending with n) for items laid in avail with gap.
int32_t flex_lines(const FlexItem *items, int32_t n, float avail, float gap, int wrap, int32_t *starts);

#ifdef __cplusplus
}
#endif
