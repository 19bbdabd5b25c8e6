// Table layout: anonymous table parts, the slot grid, column widths, row
// heights, captions and cell alignment (CSS 2.1 section 17).
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "layout/layout.h"
#include "style/engine.h"
#include "style/style.h"

namespace {

// Also the row stride of the occupancy grid in grid_cells, so no cell may reach past this column.
constexpr int32_t kMaxColumns = 1024;
// Upper limit for colspan, rowspan and the span of column elements alike.
constexpr int32_t kMaxSpan = 1000;

// Fix-up.

bool is_blank_text(const Box *b) {
  // An empty text box counts as blank too.
  if (b->kind != BOX_TEXT) return false;
  for (size_t i = 0; i < b->text_len; i++)
    if (!strchr(" \t\n\f\r", b->text[i])) return false;
  return true;
}

// The default case is a row, since table_wrap is entered only for tables, row groups and rows.
bool proper_child(const Box *parent, const Box *c) {
  switch (parent->table_role) {
    case ROLE_TABLE:
      return c->table_role == ROLE_CAPTION || c->table_role == ROLE_ROW_GROUP ||
             c->table_role == ROLE_COLUMN_GROUP || c->table_role == ROLE_COLUMN;
    case ROLE_ROW_GROUP:
      return c->table_role == ROLE_ROW;
    default:
      return c->table_role == ROLE_CELL;
  }
}

// Takes the style database from the global font_doc, which therefore has to be set during fix-up.
Box *anon_part(const Box *parent, uint8_t role) {
  Box *b = box_new(BOX_BLOCK, anon_style(font_doc->d1.doc->styledb, parent->style), nullptr);
  b->flags = BOX_ANON;
  b->table_role = role;
  return b;
}

// Goes down one level at a time; table_wrap's recursion supplies the levels below.
uint8_t wrapper_role(const Box *parent) {
  return parent->table_role == ROLE_TABLE       ? ROLE_ROW_GROUP
         : parent->table_role == ROLE_ROW_GROUP ? ROLE_ROW
                                                : ROLE_CELL;
}

// Empties the box and unlinks the children from each other, so that they can be appended anew, to
// this box or to a wrapper, while the caller walks the copy.
std::vector<Box *> take_children(Box *box) {
  std::vector<Box *> kids;
  for (Box *c = box->first; c; c = c->next) kids.push_back(c);
  box->first = box->last = nullptr;
  for (Box *c : kids) c->next = nullptr;
  return kids;
}

// A table, row group or row: every child gets a proper parent.
void table_wrap(Box *box) {
  Box *wrapper = nullptr;
  for (Box *c : take_children(box)) {
    if (proper_child(box, c)) {
      box_append(box, c);
      // Closes the run, so later stray children get a wrapper after this child and the order is
      // kept.
      wrapper = nullptr;
    } else if (is_blank_text(c)) {
      // In a row, a blank between two stray inline pieces separates words and stays in their
      // anonymous cell; elsewhere it is dropped without ending the run.
      if (box->table_role == ROLE_ROW && wrapper)
        box_append(wrapper, c);
      else
        box_drop(c);
    } else {
      if (!wrapper) {
        wrapper = anon_part(box, wrapper_role(box));
        box_append(box, wrapper);
      }
      box_append(wrapper, c);
    }
  }
  // Runs after the list is rebuilt so that new wrappers are fixed up as well: a cell directly in a
  // table first gets a row group, then that group gives it a row.
  for (Box *c = box->first; c; c = c->next)
    if ((c->table_role == ROLE_ROW_GROUP || c->table_role == ROLE_ROW) && !c->reused) table_wrap(c);
}

// A range test on the role values, so it depends on the order in which the roles are declared.
bool gathered(const Box *c) {
  return c->table_role >= ROLE_CAPTION && c->table_role <= ROLE_CELL;
}

// Any other box: runs of captions, row groups, rows and cells go into an anonymous table.
void table_wrap_parts(Box *box) {
  // Boxes without table parts leave here with their child list untouched.
  bool any = false;
  for (const Box *c = box->first; c && !any; c = c->next) any = gathered(c);
  if (!any) return;
  Box *wrapper = nullptr;
  for (Box *c : take_children(box)) {
    if (gathered(c)) {
      if (!wrapper) {
        wrapper = anon_part(box, ROLE_TABLE);
        box_append(box, wrapper);
      }
      box_append(wrapper, c);
    } else if (wrapper && is_blank_text(c)) {
      // Blank text after a part is dropped and the run goes on, so cells separated by white space
      // share one table.
      box_drop(c);
    } else {
      wrapper = nullptr;
      box_append(box, c);
    }
  }
}

}  // namespace

int group_is(const Box *box, const char *keyword) {
  return box->table_role == ROLE_ROW_GROUP && box->style && kw(box->style, PROP_DISPLAY, keyword);
}

// Reads an integer with optional white space and sign and ignores what follows the digits: "3x"
// gives 3. A missing, zero, negative or non-numeric value gives 1.
int32_t span_attr(const Node *node, const char *name) {
  const char *v = node && node->type == VELT_ELEMENT ? velt_element_get_attr(node, name) : nullptr;
  if (!v) return 1;
  while (*v == ' ' || *v == '\t' || *v == '\n' || *v == '\f' || *v == '\r') v++;
  bool negative = *v == '-';
  if (*v == '-' || *v == '+') v++;
  int64_t n = 0;
  // Digits stop adding up once n passes the limit, so a long number cannot overflow; "2500"
  // reaches 2500 and is returned as 1000.
  for (; *v >= '0' && *v <= '9'; v++)
    if (n <= kMaxSpan) n = n * 10 + (*v - '0');
  if (negative || n <= 0) return 1;
  return n > kMaxSpan ? kMaxSpan : static_cast<int32_t>(n);
}

// Cells and captions take the second path: inside they are ordinary boxes that may hold loose
// table parts.
void table_fixup(Box *box) {
  if (box->table_role == ROLE_TABLE || box->table_role == ROLE_ROW_GROUP || box->table_role == ROLE_ROW)
    table_wrap(box);
  else
    table_wrap_parts(box);
}

namespace {

// Layout.

struct Slot {
  // Row and column are the top left slot, and rowspan is already cut to the rows that exist.
  Box *cell;
  int32_t row, col, rowspan, colspan;
};

// min and max include the cells' padding and borders; used is the final width, and a pct of 0
// means no percentage.
struct Column {
  float min, max, used, pct;
  // Set once a width is given; auto_columns then leaves spare room to the other columns if there
  // are any.
  uint8_t fixed;
};

// h can still grow until row_positions sets y.
struct Row {
  float h, y;
};

// Working state of one layout_table call; each step fills the fields that the next ones read.
struct Table {
  Box *box;
  float s;  // border spacing, both ways
  std::vector<Box *> rows;
  std::vector<Slot> slots;
  int32_t ncols = 0;
  std::vector<Column> cols;
  std::vector<Row> row_geo;
  float width = 0;
  bool keep = false;             // cells may keep their layouts
  std::vector<uint8_t> kept;     // per slot: laid out before, not now
  std::vector<float> xs;         // column edges
};

// which is 0 for header, 1 for body and 2 for footer groups; rows keep document order within each.
void rows_of(const Box *table, int which, std::vector<Box *> &rows) {
  for (Box *g = table->first; g; g = g->next) {
    if (g->table_role != ROLE_ROW_GROUP) continue;
    int kind = group_is(g, "table-header-group") ? 0 : group_is(g, "table-footer-group") ? 2 : 1;
    if (kind != which) continue;
    for (Box *r = g->first; r; r = r->next)
      if (r->table_role == ROLE_ROW) rows.push_back(r);
  }
}

// Header groups, then body groups, then footer groups.
void rows_collect(Table &t) {
  t.rows.reserve(16);
  // Three walks put a footer group last even if it comes before the body in the document.
  for (int which = 0; which < 3; which++) rows_of(t.box, which, t.rows);
}

// The slot grid: each cell at the first free column after the previous one.
void grid_cells(Table &t) {
  // One byte per slot, row by row, grown as rows are reached or spanned into.
  std::vector<uint8_t> occupied;
  t.slots.reserve(64);
  int32_t nrows = static_cast<int32_t>(t.rows.size());
  for (int32_t r = 0; r < nrows; r++) {
    int32_t col = 0;
    for (Box *c = t.rows[r]->first; c; c = c->next) {
      if (c->table_role != ROLE_CELL) continue;
      int32_t cs = span_attr(c->node, "colspan"), rs = span_attr(c->node, "rowspan");
      size_t need = static_cast<size_t>(r + 1) * kMaxColumns;
      if (occupied.size() < need) occupied.resize(need, 0);
      while (col < t.ncols && occupied[static_cast<size_t>(r) * kMaxColumns + col]) col++;
      // A cell that would pass the last allowed column ends its row; neither it nor the cells
      // after it get a slot.
      if (col + cs > kMaxColumns) break;
      if (rs > nrows - r) rs = nrows - r;
      occupied.resize(std::max(occupied.size(), static_cast<size_t>(r + rs) * kMaxColumns), 0);
      for (int32_t i = r; i < r + rs; i++)
        memset(&occupied[static_cast<size_t>(i) * kMaxColumns + col], 1, static_cast<size_t>(cs));
      t.slots.push_back(Slot{c, r, col, rs, cs});
      col += cs;
      if (col > t.ncols) t.ncols = col;
    }
  }
}

// A value with a keyword or a tree is neither a plain length nor a percentage, so cells with one
// are sized by content.
bool plain_length(const StyleSlot *v) {
  return !v->keyword && !v->tree && v->value.len.percent == 0;
}
bool percentage(const StyleSlot *v) {
  return !v->keyword && !v->tree && v->value.len.percent != 0;
}
bool border_boxed(const Box *b) {
  return b->style && kw(b->style, PROP_BOX_SIZING, "border-box");
}

// A cell over [k, k + c) grows the spanned columns by their max-width shares.
void spread(Table &t, const Slot &sl, float mn, float mx) {
  // Starts from the gaps inside the span, which the cell covers as well. With spacing 2, column
  // maxima 30 and 90 and a cell maximum of 182, 60 is lacking, and the shares 1/4 and 3/4 raise
  // them to 45 and 135.
  float smin = t.s * static_cast<float>(sl.colspan - 1), smax = smin, maxes = 0;
  for (int32_t m = sl.col; m < sl.col + sl.colspan; m++) {
    smin += t.cols[m].min;
    smax += t.cols[m].max;
    maxes += t.cols[m].max;
  }
  for (int32_t m = sl.col; m < sl.col + sl.colspan; m++) {
    Column &c = t.cols[m];
    // Columns whose maxima are all 0 give no proportion, so they share equally.
    float share = maxes == 0 ? 1.0f / static_cast<float>(sl.colspan) : c.max / maxes;
    if (smin < mn) c.min += (mn - smin) * share;
    if (smax < mx) c.max += (mx - smax) * share;
  }
}

void cell_widths(Table &t, const Slot &sl, float avail_w) {
  Box *cell = sl.cell;
  // Padding and border must be resolved before edges_h adds them up; fixed_columns relies on this
  // result too.
  box_edges(cell, avail_w);
  float e = edges_h(cell), mn, mx;
  content_sizes(cell, &mn, &mx);
  const StyleSlot *w = &cell->style->slots[PROP_WIDTH];
  Column &first = t.cols[sl.col];
  if (percentage(w)) {
    if (sl.colspan == 1) first.pct = fmaxf(first.pct, w->value.len.percent);
  } else if (plain_length(w)) {
    // Brought to content width because e is added back below: a border-box width of 100 with edges
    // of 20 becomes 80, then 100 again.
    float v = w->value.len.px - (border_boxed(cell) ? e : 0);
    mn = fmaxf(mn, v);
    // A given width replaces the content's maximum, so long text no longer widens the cell, while
    // its minimum still holds.
    mx = fmaxf(mn, v);
    if (sl.colspan == 1) first.fixed = 1;
  }
  mn += e, mx += e;
  if (sl.colspan == 1) {
    first.min = fmaxf(first.min, mn);
    first.max = fmaxf(first.max, mx);
  } else {
    spread(t, sl, mn, mx);
  }
}

// One column element over span columns from *index on.
void col_widths(Table &t, const Box *col, int32_t *index) {
  // Cut to the columns that cells created; a column element adds none.
  int32_t from = *index, to = std::min(from + span_attr(col->node, "span"), t.ncols);
  *index = from + span_attr(col->node, "span");
  const StyleSlot *w = col->style ? &col->style->slots[PROP_WIDTH] : nullptr;
  if (!w || w->keyword || w->tree) return;
  for (int32_t m = from; m < to; m++) {
    Column &c = t.cols[m];
    if (w->value.len.percent != 0) {
      c.pct = fmaxf(c.pct, w->value.len.percent);
      continue;
    }
    c.min = fmaxf(c.min, w->value.len.px);
    // Without a width from a cell, the column element's width replaces the maximum: min 40, max
    // 200 and width 80 give 80 for both. Otherwise the maximum is only raised to the minimum.
    if (c.min > c.max || !c.fixed) c.max = c.min;
    c.fixed = 1;
  }
}

// Column elements in order; a column group without columns counts as one.
template <typename Fn>
void cols_walk(const Table &t, Fn fn) {
  int32_t index = 0;
  for (const Box *c = t.box->first; c; c = c->next) {
    if (c->table_role == ROLE_COLUMN) fn(c, &index);
    if (c->table_role != ROLE_COLUMN_GROUP) continue;
    if (!c->first) fn(c, &index);
    for (const Box *k = c->first; k; k = k->next)
      if (k->table_role == ROLE_COLUMN) fn(k, &index);
  }
}

// Gaps lie between columns and at both outer edges: 3 columns with spacing 2 take 8.
float spacing_total(const Table &t) {
  return static_cast<float>(t.ncols + 1) * t.s;
}

void column_widths(Table &t, float avail_w) {
  t.cols.assign(static_cast<size_t>(t.ncols) + 1, Column{0, 0, 0, 0, 0});
  // Cells in a single column go first, so that spread hands out only what the columns still lack.
  for (int pass = 0; pass < 2; pass++)
    for (const Slot &sl : t.slots)
      if ((sl.colspan == 1) == (pass == 0)) cell_widths(t, sl, avail_w);
  cols_walk(t, [&t](const Box *col, int32_t *index) { col_widths(t, col, index); });
  // A spanning cell can raise a minimum above its maximum; auto_columns needs max to be at least
  // min.
  for (Column &c : t.cols) c.max = fmaxf(c.max, c.min);
}

// The width of a fixed-layout table's columns: column elements, then the first row.
void fixed_columns(Table &t, float W) {
  float u = W - spacing_total(t);
  // -1 marks a column as unset, which tells it apart from a given width of 0.
  for (int32_t m = 0; m < t.ncols; m++) t.cols[m].used = -1;
  cols_walk(t, [&t, u](const Box *col, int32_t *index) {
    int32_t from = *index, to = std::min(from + span_attr(col->node, "span"), t.ncols);
    *index = from + span_attr(col->node, "span");
    if (!col->style || is_auto(col->style, PROP_WIDTH)) return;
    for (int32_t m = from; m < to; m++) t.cols[m].used = len_val(&col->style->slots[PROP_WIDTH], u);
  });
  for (const Slot &sl : t.slots) {
    // Slots are stored row by row, so the first one of another row ends the search.
    if (sl.row != 0) break;
    if (is_auto(sl.cell->style, PROP_WIDTH)) continue;
    float each =
        (edges_h(sl.cell) + len_val(&sl.cell->style->slots[PROP_WIDTH], u)) / static_cast<float>(sl.colspan);
    // Widths from column elements win over those from cells.
    for (int32_t m = sl.col; m < sl.col + sl.colspan; m++)
      if (t.cols[m].used < 0) t.cols[m].used = each;
  }
  float set = 0;
  int32_t unset = 0;
  for (int32_t m = 0; m < t.ncols; m++) {
    if (t.cols[m].used < 0)
      unset++;
    else
      set += t.cols[m].used;
  }
  // Unset columns share what is left, or get 0: with 460 for three columns and one set to 100, the
  // others get 180 each.
  float each = unset ? fmaxf(u - set, 0) / static_cast<float>(unset) : 0;
  for (int32_t m = 0; m < t.ncols; m++)
    if (t.cols[m].used < 0) t.cols[m].used = each;
}

void auto_columns(Table &t) {
  float u = t.width - spacing_total(t);
  for (int32_t m = 0; m < t.ncols; m++) {
    Column &c = t.cols[m];
    if (c.pct == 0) continue;
    // Percentages are taken from the room left after spacing, and the column does not go below its
    // minimum.
    float v = c.pct * u / 100;
    if (v > c.min) c.min = c.max = v;
    c.fixed = 1;
  }
  float mins = 0, maxes = 0, free_max = 0;
  int32_t free_count = 0;
  for (int32_t m = 0; m < t.ncols; m++) {
    const Column &c = t.cols[m];
    mins += c.min, maxes += c.max;
    if (!c.fixed) free_max += c.max, free_count++;
  }
  for (int32_t m = 0; m < t.ncols; m++) {
    Column &c = t.cols[m];
    // When even the minimums fill the room, columns keep them and may add up to more than u.
    if (mins >= u) {
      c.used = c.min;
    } else if (maxes >= u) {
      // All columns go the same part of the way from min to max: sums of 100 and 300 with 200 to
      // fill give each half of its gap. Here mins < u <= maxes, so the divisor is not 0.
      c.used = c.min + (c.max - c.min) * (u - mins) / (maxes - mins);
    } else if (free_count == 0) {
      // With no free column, the surplus goes to all of them by their maxima.
      float n = static_cast<float>(t.ncols);
      c.used = c.max + (u - maxes) * (maxes == 0 ? 1 / n : c.max / maxes);
    } else if (c.fixed) {
      c.used = c.max;
    } else {
      float n = static_cast<float>(free_count);
      // Free columns alone take the surplus: with 400 to fill, a fixed 100 and free maxima of 50
      // and 150, the spare 100 makes them 75 and 225.
      c.used = c.max + (u - maxes) * (free_max == 0 ? 1 / n : c.max / free_max);
    }
  }
}

// The table's width and the columns' used widths.
void table_width(Table &t, float avail_w) {
  const Box *b = t.box;
  float smax = 0, smin = spacing_total(t);
  // smin already holds the spacing while smax does not, so the spacing is added to smax below.
  for (int32_t m = 0; m < t.ncols; m++) smax += t.cols[m].max, smin += t.cols[m].min;
  // Stays -1 for an auto width. The table then shrinks to its maxima: with 300 available, 220
  // stays 220, while 500 becomes 300 or the minimum if that is larger.
  float W = -1;
  if (!is_auto(b->style, PROP_WIDTH))
    W = len_val(&b->style->slots[PROP_WIDTH], avail_w) - (border_boxed(b) ? edges_h(b) : 0);
  if (W >= 0)
    t.width = fmaxf(W, smin);
  else if (smax + spacing_total(t) < avail_w)
    t.width = smax + spacing_total(t);
  else
    t.width = fmaxf(avail_w, smin);
  if (W >= 0 && kw(b->style, PROP_TABLE_LAYOUT, "fixed")) {
    // Fixed layout takes the given width as it is, undoing the raise to the columns' minimum. An
    // auto width uses auto_columns even when fixed layout is asked for.
    t.width = W;
    fixed_columns(t, W);
  } else {
    auto_columns(t);
  }
}

// y is the content's top, so bottom padding, border and margin are added below the height.
float margin_bottom(const Box *b) {
  return b->y + b->h + b->padding[2] + b->border[2] + b->margin[2];
}

// Stacks the captions of one side from y on and returns where they end, or y itself if there are
// none. Needs t.width.
float captions(Table &t, bool bottom, float y) {
  for (Box *c = t.box->first; c; c = c->next) {
    if (c->table_role != ROLE_CAPTION || kw(c->style, PROP_CAPTION_SIDE, "bottom") != bottom) continue;
    layout_cell(c, 0, y, t.width);
    y = margin_bottom(c);
  }
  return y;
}

}  // namespace

float cell_outer_h(const Box *cell) {
  float h = cell->h + edges_v(cell);
  const StyleSlot *hs = &cell->style->slots[PROP_HEIGHT];
  // The given height acts as a minimum: content of 40 with edges of 10 and a height of 60 gives
  // 70, or 60 for border-box.
  if (plain_length(hs)) h = fmaxf(h, hs->value.len.px + (border_boxed(cell) ? 0 : edges_v(cell)));
  return h;
}

namespace {

// With spacing 2 and widths 50 and 30, the columns start at 2 and 54; asking for column 2 gives
// 86.
float column_x(const Table &t, int32_t col) {
  float x = t.s;
  for (int32_t m = 0; m < col; m++) x += t.cols[m].used + t.s;
  return x;
}

float span_width(const Table &t, const Slot &sl) {
  float w = t.s * static_cast<float>(sl.colspan - 1);
  for (int32_t m = sl.col; m < sl.col + sl.colspan; m++) w += t.cols[m].used;
  return w;
}

// Includes the gaps between the spanned rows, and is final only once the row heights are.
float rows_extent(const Table &t, const Slot &sl) {
  float h = t.s * static_cast<float>(sl.rowspan - 1);
  for (int32_t r = sl.row; r < sl.row + sl.rowspan; r++) h += t.row_geo[r].h;
  return h;
}

// A cell keeps its last layout (kept_valid, with its slot's left edge and
// width in kept_at and kept_w, its own height in kept_h and its row's height
// in kept_cbh) while its row is taken over unchanged, when no cell spans
// rows and the table's height does not stretch them: its row then gets the
// same height again.
bool cells_keepable(const Table &t) {
  // Layouts made while measure_depth is set are not kept either.
  if (measure_depth || plain_length(&t.box->style->slots[PROP_HEIGHT])) return false;
  for (const Slot &sl : t.slots)
    if (sl.rowspan != 1) return false;
  return true;
}

void lay_cell(Table &t, const Slot &sl, float x, float w) {
  Box *cell = sl.cell;
  int32_t abs_before = abs_recent_count;
  // Laid out at y 0 because the row positions are not known yet; place_cells moves the cell down.
  layout_cell(cell, x, 0, w);
  // A cell whose layout changed abs_recent_count is not kept, since skipping that layout next time
  // would skip the change as well.
  cell->kept_valid = t.keep && abs_recent_count == abs_before;
  cell->kept_w = w, cell->kept_at = x, cell->kept_h = cell_outer_h(cell);
}

void layout_cells(Table &t) {
  std::vector<float> &xs = t.xs;
  xs.resize(static_cast<size_t>(t.ncols) + 1);
  for (int32_t m = 0; m <= t.ncols; m++) xs[m] = column_x(t, m);
  t.keep = cells_keepable(t);
  t.kept.assign(t.slots.size(), 0);
  for (size_t i = 0; i < t.slots.size(); i++) {
    const Slot &sl = t.slots[i];
    Box *cell = sl.cell;
    float w = span_width(t, sl);
    // Compared exactly: a different width or left edge means a new layout.
    if (t.keep && cell->kept_valid && cell->kept_w == w && cell->kept_at == xs[sl.col])
      t.kept[i] = 1;
    else
      lay_cell(t, sl, xs[sl.col], w);
    // A kept cell still counts through its stored height. Cells over several rows wait for
    // row_heights, which needs the heights of the others first.
    if (sl.rowspan == 1) t.row_geo[sl.row].h = fmaxf(t.row_geo[sl.row].h, cell->kept_h);
  }
}

void row_heights(Table &t) {
  for (size_t r = 0; r < t.rows.size(); r++) {
    const StyleSlot *h = &t.rows[r]->style->slots[PROP_HEIGHT];
    if (plain_length(h)) t.row_geo[r].h = fmaxf(t.row_geo[r].h, h->value.len.px);
  }
  for (const Slot &sl : t.slots) {
    if (sl.rowspan < 2) continue;
    float need = cell_outer_h(sl.cell) - rows_extent(t, sl);
    // With spacing 2, rows of 20 and 30 and a cell of 70, the rows cover 52 and the last one grows
    // by 18 to 48.
    if (need > 0) t.row_geo[sl.row + sl.rowspan - 1].h += need;  // the last spanned row takes it
  }
}

// The table's own height shared out over the rows in proportion to theirs.
void distribute_height(Table &t, float top) {
  const Box *b = t.box;
  const StyleSlot *hs = &b->style->slots[PROP_HEIGHT];
  if (!plain_length(hs) || t.rows.empty()) return;
  float H = hs->value.len.px - (kw(b->style, PROP_BOX_SIZING, "content-box") ? 0 : edges_v(b));
  float used = t.s, sum = 0;
  for (const Row &r : t.row_geo) used += r.h + t.s, sum += r.h;
  // Captions above count against the table's height. With 100 left over, rows of 30 and 70 become
  // 60 and 140; rows that are all 0 share equally.
  float extra = H - used - top;
  if (extra <= 0) return;
  float n = static_cast<float>(t.rows.size());
  for (size_t r = 0; r < t.rows.size(); r++)
    t.row_geo[r].h += extra * (sum == 0 ? 1 / n : t.row_geo[r].h / sum);
}

// Moves the cell's content down by dy inside its box.
void move_content(Box *cell, float dy) {
  // Cleared because the content no longer lies where the layout put it.
  cell->cache_valid = 0;
  for (Box *c = cell->first; c; c = c->next) translate_flow(c, 0, dy);
  for (int32_t i = 0; i < cell->line_count; i++) cell->lines[i].y += dy, cell->lines[i].baseline += dy;
  for (int32_t i = 0; i < cell->frag_count; i++) cell->frags[i].y += dy, cell->frags[i].baseline += dy;
}

// A kept cell whose row has its last height moves, as it was placed then,
// to its place; one whose row changed is laid out again.
bool place_kept(Table &t, const Slot &sl) {
  Box *cell = sl.cell;
  float w = cell->kept_w;
  if (t.row_geo[sl.row].h != cell->kept_cbh) {
    // The new layout is again at y 0, and false sends the cell through the same placing as a fresh
    // one.
    lay_cell(t, sl, t.xs[sl.col], w);
    return false;
  }
  box_edges(cell, w);
  memset(cell->margin, 0, sizeof cell->margin);
  // Moves the border box's corner to the slot, so x and y, which are the content's corner, have
  // padding and border taken off. Height and vertical alignment stay from last time.
  translate(cell, t.xs[sl.col] - (cell->x - cell->padding[3] - cell->border[3]),
            t.row_geo[sl.row].y - (cell->y - cell->padding[0] - cell->border[0]));
  return true;
}

void place_cells(Table &t) {
  for (size_t i = 0; i < t.slots.size(); i++) {
    const Slot &sl = t.slots[i];
    Box *cell = sl.cell;
    if (t.kept[i] && place_kept(t, sl)) continue;
    // Remembers the row height this placement is made for; place_kept compares against it next
    // time.
    cell->kept_cbh = t.row_geo[sl.row].h;
    float border_top = cell->y - cell->padding[0] - cell->border[0];
    translate(cell, 0, t.row_geo[sl.row].y - border_top);
    // The content height that makes the cell fill its rows. With an extent of 100, edges of 10 and
    // content of 50, room is 40 and "middle" moves the content by 20; values other than middle and
    // bottom leave it at the top.
    float h = rows_extent(t, sl) - edges_v(cell), room = h - cell->h;
    if (room > 0) {
      float dy = kw(cell->style, PROP_VERTICAL_ALIGN, "middle")   ? room / 2
                 : kw(cell->style, PROP_VERTICAL_ALIGN, "bottom") ? room
                                                                  : 0;
      if (dy != 0) move_content(cell, dy);
    }
    // Set after the alignment, which needs the content's own height.
    cell->h = h;
  }
}

void zero_edges(Box *b) {
  memset(b->padding, 0, sizeof b->padding);
  memset(b->border, 0, sizeof b->border);
}

void place_rows(Table &t) {
  for (size_t r = 0; r < t.rows.size(); r++) {
    Box *row = t.rows[r];
    zero_edges(row);
    // Rows lie inside the outer gaps on the left and right.
    row->x = t.s, row->w = t.width - 2 * t.s;
    row->y = t.row_geo[r].y, row->h = t.row_geo[r].h;
  }
}

void place_groups(Table &t, float end) {
  for (Box *g = t.box->first; g; g = g->next) {
    if (g->table_role != ROLE_ROW_GROUP) continue;
    // Starts reversed, so y0 > y1 afterwards means that the group has no rows; it then gets height
    // 0 at the end of the rows.
    float y0 = 1e30f, y1 = -1e30f;
    for (const Box *r = g->first; r; r = r->next) {
      if (r->table_role != ROLE_ROW) continue;
      y0 = fminf(y0, r->y), y1 = fmaxf(y1, r->y + r->h);
    }
    zero_edges(g);
    g->x = t.s, g->w = t.width - 2 * t.s;
    g->y = y0 <= y1 ? y0 : end;
    g->h = y0 <= y1 ? y1 - y0 : 0;
  }
}

// Row positions from top; the end of the rows (top when there are none).
float row_positions(Table &t, float top) {
  // With top 20, spacing 2 and rows of 10 and 30, the rows start at 22 and 34 and end at 66.
  float y = top + t.s;
  for (Row &r : t.row_geo) {
    r.y = y;
    y += r.h + t.s;
  }
  return t.rows.empty() ? top : y;
}

void shift_relative(Box *b, float basis) {
  float dx, dy;
  rel_offset(b, &dx, &dy, basis);
  if (dx != 0 || dy != 0) translate(b, dx, dy);
}

// Relatively positioned row groups, rows and cells move, with what they hold, once placed.
void place_relative(const Table &t) {
  float basis = t.width - 2 * t.s;
  for (Box *g = t.box->first; g; g = g->next) {
    if (g->table_role != ROLE_ROW_GROUP) continue;
    // A group's offset carries its rows and cells along, and theirs add to it. This must follow
    // place_groups, which reads the rows' unshifted positions.
    shift_relative(g, basis);
    for (Box *r = g->first; r; r = r->next) {
      if (r->table_role != ROLE_ROW) continue;
      shift_relative(r, basis);
      for (Box *c = r->first; c; c = c->next)
        if (c->table_role == ROLE_CELL) shift_relative(c, basis);
    }
  }
}

}  // namespace

// The order matters: the grid gives the columns, the columns the table width, the width the cell
// layouts, and those the row heights. Only then are positions known and cells, rows and groups
// placed.
void layout_table(Box *box, float avail_w) {
  Table t;
  t.box = box;
  // Collapsed borders leave no gaps; otherwise one value serves both directions.
  t.s = kw(box->style, PROP_BORDER_COLLAPSE, "collapse")
            ? 0
            : box->style->slots[PROP_BORDER_SPACING].value.len.px;
  rows_collect(t);
  grid_cells(t);
  column_widths(t, avail_w);
  table_width(t, avail_w);
  box->w = t.width;
  box->x = box->y = 0;
  float top = captions(t, false, 0);
  // Has to be sized before layout_cells, which records heights in it.
  t.row_geo.assign(t.rows.size(), Row{0, 0});
  layout_cells(t);
  row_heights(t);
  distribute_height(t, top);
  float end = row_positions(t, top);
  place_cells(t);
  place_rows(t);
  place_groups(t, end);
  place_relative(t);
  // Captions below start where the rows end, and the end of the last one is the table's height.
  box->h = captions(t, true, end);
}
