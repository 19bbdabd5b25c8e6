// Inline layout: an inline formatting context's items broken into line
// boxes and fragments, aligned and placed vertically; its intrinsic widths.
// Fragments, items and pending floats live in arrays that grow while lines
// are built, so the walk holds indexes into them, never pointers.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "layout/layout.h"
#include "style/style.h"

namespace {

// Lays out inline content by flattening the descendants into a list of items and walking it with a
// cursor that moves along the current line. Fragments are collected on the root box, and finishing
// a line trims it, sets its height, aligns it and moves its contents into place. LineCtx carries
// the state between these steps, including a saved break point to which the walk returns when
// unbreakable content overflows. Texts must be prepared before anything is measured. The same item
// list also yields the intrinsic widths without building lines, and outside markers that got no
// line are placed afterwards.
enum { ITEM_TEXT, ITEM_START, ITEM_END, ITEM_ATOMIC, ITEM_BREAK, ITEM_FLOAT, ITEM_ABS, ITEM_MARKER };

// Owns the array but not the boxes in it. A push may move the array.
struct Items {
  InlineItem *v = nullptr;
  int32_t count = 0, cap = 0;
  ~Items() { free(v); }
  void push(int32_t type, Box *box) {
    if (count == cap) {
      cap = cap ? cap * 2 : 32;
      v = static_cast<InlineItem *>(xrealloc(v, sizeof(InlineItem) * static_cast<size_t>(cap)));
    }
    v[count++] = InlineItem{type, box};
  }
};

void inline_flatten(Box *parent, Items &items) {
  for (Box *c = parent->first; c; c = c->next) {
    // The float and out-of-flow tests precede the kind tests, so a floated inline box becomes one
    // item and is not entered.
    if (c->flags & BOX_FLOAT) {
      items.push(ITEM_FLOAT, c);
    } else if (c->flags & BOX_OUT_OF_FLOW) {
      items.push(ITEM_ABS, c);
    } else if (c->kind == BOX_TEXT) {
      items.push(ITEM_TEXT, c);
    } else if (c->kind == BOX_INLINE && (c->flags & BOX_MARKER_OUTSIDE)) {
      items.push(ITEM_MARKER, c);
    } else if (c->kind == BOX_INLINE) {
      // Start and end bracket the content: a text followed by an inline box holding a text gives
      // TEXT, START, TEXT, END.
      items.push(ITEM_START, c);
      inline_flatten(c, items);
      items.push(ITEM_END, c);
    } else if (c->kind == BOX_BR) {
      items.push(ITEM_BREAK, c);
    } else {
      items.push(ITEM_ATOMIC, c);
    }
  }
}

float font_px(const ComputedStyle *s) {
  return s ? s->slots[PROP_FONT_SIZE].value.len.px : 16 * doc_zoom();
}

float line_height(const ComputedStyle *s) {
  if (!s || kw(s, PROP_LINE_HEIGHT, "normal")) {
    float m[3];
    font_metrics(s, m);
    return m[2];
  }
  const StyleSlot &slot = s->slots[PROP_LINE_HEIGHT];
  // Sub kind 1 is a plain number that multiplies the font size: 1.5 at 16 px gives 24 px.
  // Otherwise the slot holds a length.
  return slot.sub_kind == 1 ? static_cast<float>(slot.value.number) * font_px(s) : slot.value.len.px;
}

bool wraps(const ComputedStyle *s) {
  return !s || !kw(s, PROP_TEXT_WRAP_MODE, "nowrap");
}

float width_of(const ComputedStyle *s, const char *text) {
  return text_width(s, text, strlen(text));
}

// The distance from x (from the root's content x) to the next tab stop.
float tab_advance(const ComputedStyle *s, float x) {
  const StyleSlot &slot = s->slots[PROP_TAB_SIZE];
  float size =
      slot.sub_kind == 1 ? static_cast<float>(slot.value.number) * width_of(s, " ") : slot.value.len.px;
  if (size <= 0) return 0;
  // A stop closer than half a "0" is skipped. With stops every 32 px and a "0" 8 px wide, x 30
  // would advance by 2, so it goes on to 64 and advances by 34.
  float stop = (floorf(x / size) + 1) * size;
  if (stop - x < width_of(s, "0") / 2) stop += size;
  return stop - x;
}

// A length or percentage (of lh) moves up by its value; sub and super by a part of fs.
float valign_shift(const ComputedStyle *s, float fs, float lh) {
  if (!s) return 0;
  const StyleSlot &slot = s->slots[PROP_VERTICAL_ALIGN];
  if (slot.keyword == 0) return -len_val(&slot, lh);
  if (kw(s, PROP_VERTICAL_ALIGN, "sub")) return 0.2f * fs;
  if (kw(s, PROP_VERTICAL_ALIGN, "super")) return -0.4f * fs;
  // Other keywords give no shift here; place_atomic_v handles top, bottom and middle for atomics.
  return 0;
}

float outer_w(const Box *b) {
  return b->w + edges_h(b) + b->margin[1] + b->margin[3];
}
float outer_h(const Box *b) {
  return b->h + edges_v(b) + b->margin[0] + b->margin[2];
}

struct OpenInline {
  Box *box;
  // Where the box's piece on the current line begins; next_line moves it to the start of the new
  // line.
  float start;
};

// A snapshot of the line at a place where it may be broken, taken by break_save and put back by
// break_restore.
struct BreakPoint {
  int32_t valid;
  int32_t item;
  size_t offset;
  int32_t frag_count;
  int32_t open_count;
  OpenInline open[64];
  int32_t has_content;
  float cursor;
  // The last fragment's measures are kept because line_add_text can extend it in place after the
  // save; restoring frag_count alone would leave it too long.
  uint32_t last_length;
  float last_w;
  int32_t last_spaces;
};

struct LineCtx {
  Box *box;
  FloatList *floats;
  // x0 and width span the whole content box, while left and right are what the floats leave free
  // at y.
  float x0, width, y, left, right, cursor, band_h;
  // line_begin is the index of the current line's first fragment. A line with has_content unset is
  // dropped by line_finish unless a hard break ends it.
  int32_t first_line, line_begin, has_content;
  OpenInline open[64];
  int32_t open_count;
  float cbh;
  // Floats that did not fit beside the content already on the line; they wait for the next one.
  Box **pending;
  int32_t pending_count, pending_cap;
  BreakPoint saved;
  // Whether the line may be broken before the next piece of content.
  int32_t break_ok;
};

// The final height of the line is unknown at this point, so the floats are queried with the root's
// line height.
void band(LineCtx &c) {
  c.left = bfc_left(c.floats, c.y, c.band_h, c.x0);
  c.right = bfc_right(c.floats, c.y, c.band_h, c.x0 + c.width);
}

// Puts the cursor back at the line's start, so it must run only while the line holds nothing worth
// keeping.
void line_band(LineCtx &c) {
  band(c);
  c.cursor = c.left;
  if (c.first_line && c.box->style) c.cursor += len_val(&c.box->style->slots[PROP_TEXT_INDENT], c.width);
}

// The reference holds until the next push, which may move the array.
InlineFragment &frag_push(LineCtx &c) {
  Box *b = c.box;
  if (b->frag_count == b->frag_cap) {
    b->frag_cap = b->frag_cap ? b->frag_cap * 2 : 32;
    b->frags = static_cast<InlineFragment *>(
        xrealloc(b->frags, sizeof(InlineFragment) * static_cast<size_t>(b->frag_cap)));
  }
  InlineFragment &f = b->frags[b->frag_count++];
  memset(&f, 0, sizeof f);
  return f;
}

int32_t count_spaces(const char *t, size_t n) {
  int32_t k = 0;
  for (size_t i = 0; i < n; i++) k += t[i] == ' ';
  return k;
}

void line_add_text(LineCtx &c, Box *text, size_t offset, size_t length, float w) {
  Box *b = c.box;
  if (b->frag_count > c.line_begin && length > 0) {
    InlineFragment &last = b->frags[b->frag_count - 1];
    // A tab keeps a fragment of its own, and so does the text after it, since its width depends on
    // where it stands.
    bool tab = text->text[offset] == '\t' || (offset > 0 && text->text[offset - 1] == '\t');
    // Text that directly continues the last fragment extends it, so words added one by one end up
    // in a single fragment per line.
    if (last.kind == FRAG_TEXT && last.box == text && last.offset + last.length == offset && !tab) {
      last.length += static_cast<uint32_t>(length);
      last.w += w;
      last.spaces += count_spaces(text->text + offset, length);
      c.cursor += w;
      return;
    }
  }
  InlineFragment &f = frag_push(c);
  f.box = text, f.kind = FRAG_TEXT;
  f.offset = static_cast<uint32_t>(offset), f.length = static_cast<uint32_t>(length);
  f.x = c.cursor, f.w = w;
  f.spaces = count_spaces(text->text + offset, length);
  c.cursor += w;
}

void pending_push(LineCtx &c, Box *f) {
  if (c.pending_count == c.pending_cap) {
    c.pending_cap = c.pending_cap ? c.pending_cap * 2 : 8;
    c.pending = static_cast<Box **>(xrealloc(c.pending, sizeof(Box *) * static_cast<size_t>(c.pending_cap)));
  }
  c.pending[c.pending_count++] = f;
}

void floats_flush(LineCtx &c) {
  for (int32_t i = 0; i < c.pending_count; i++)
    place_float(c.pending[i], c.floats, c.y, c.x0, c.x0 + c.width, c.width, c.cbh);
  // The new floats may have narrowed the band, so the line's start is computed again.
  if (c.pending_count) line_band(c);
  c.pending_count = 0;
}

// Finishing a line.

// The inline-box pieces around a trimmed text lose the trimmed width.
void trim_pieces(LineCtx &c, float x, float end, float cut) {
  Box *b = c.box;
  for (int32_t k = c.line_begin; k < b->frag_count; k++) {
    InlineFragment &p = b->frags[k];
    // Only a piece that covered the text's whole former range shrinks; the small tolerance absorbs
    // rounding.
    if (p.kind == FRAG_INLINE && p.x <= x + 0.01f && p.x + p.w >= end - 0.01f) p.w = fmaxf(p.w - cut, 0);
  }
}

// Trailing spaces at the end of the line do not take room.
void trim_trailing(LineCtx &c) {
  Box *b = c.box;
  // Walks back over inline pieces and emptied texts, and stops at an atomic or at a text that
  // keeps some characters.
  for (int32_t k = b->frag_count - 1; k >= c.line_begin; k--) {
    InlineFragment &f = b->frags[k];
    if (f.kind == FRAG_INLINE) continue;
    if (f.kind == FRAG_ATOMIC) return;
    const ComputedStyle *s = f.box->style;
    // In mode 'p', values other than "preserve" keep their trailing spaces and the room they take.
    if (ws_mode(s) == 'p' && !kw(s, PROP_WHITE_SPACE_COLLAPSE, "preserve")) return;
    float space = width_of(s, " "), x = f.x, end = f.x + f.w, cut = 0;
    while (f.length > 0 && f.box->text[f.offset + f.length - 1] == ' ') {
      // Each space leaves the text, the cursor and the count used for justifying. A text of two
      // letters and two 4 px spaces, 24 px wide, ends at 16 px.
      f.length--, f.w -= space, c.cursor -= space, cut += space;
      if (f.spaces > 0) f.spaces--;
    }
    bool emptied = f.length == 0;
    // An emptied fragment with pieces after it stays, at zero length, so that those pieces keep
    // their indexes.
    if (emptied && k == b->frag_count - 1) b->frag_count--;
    if (cut > 0) trim_pieces(c, x, end, cut);
    if (!emptied) return;
  }
}

// Boxes still open at the end of the line get a piece up to the cursor but stay open, so they
// continue on the next line. Pieces without width are left out.
void close_open_pieces(LineCtx &c) {
  for (int32_t i = 0; i < c.open_count; i++) {
    if (!(c.open[i].start < c.cursor - 0.01f)) continue;
    InlineFragment &f = frag_push(c);
    f.box = c.open[i].box, f.kind = FRAG_INLINE;
    f.x = c.open[i].start, f.w = c.cursor - c.open[i].start;
  }
}

// The shift of the inline boxes from b up to the root.
float inline_shift(const LineCtx &c, const Box *b) {
  // Shifts add up through nesting: a super box in a 16 px parent moves by -6.4, and another inside
  // it, where the font is 10 px, by a further -4, which makes -10.4.
  float s = 0;
  for (; b && b != c.box; b = b->parent)
    s += valign_shift(b->style, font_px(b->parent ? b->parent->style : nullptr), line_height(b->style));
  return s;
}

// Measured from the line's baseline at 0 with y growing downward, so top is normally negative.
struct Extent {
  float top, bottom;
};

void place_text_like(LineCtx &c, InlineFragment &f, Extent &e) {
  // A text takes its shift from the box around it, an inline piece from its own box.
  const Box *owner = f.kind == FRAG_TEXT ? f.box->parent : f.box;
  const ComputedStyle *s = f.box->style;
  float s_shift = inline_shift(c, owner);
  float m[3];
  font_metrics(s, m);
  // Half of the space that the line height leaves around the font. Height 24 with 12 above and 4
  // below the baseline gives 4, so the extent runs from -16 to 8.
  float t = (line_height(s) - m[0] - m[1]) / 2;
  f.baseline = s_shift;
  f.y = s_shift - m[0];
  f.h = m[0] + m[1];
  // Vertical padding and border enlarge the piece but not the line, since the extent below uses
  // the font measures alone.
  if (f.kind == FRAG_INLINE) {
    f.y -= f.box->padding[0] + f.box->border[0];
    f.h += f.box->padding[0] + f.box->border[0] + f.box->padding[2] + f.box->border[2];
  }
  e.top = fminf(e.top, s_shift - m[0] - t);
  e.bottom = fmaxf(e.bottom, s_shift + m[1] + t);
}

// An atomic's baseline offset sits in f.baseline until here.
void place_atomic_v(LineCtx &c, InlineFragment &f, Extent &e) {
  const Box *a = f.box;
  const ComputedStyle *s = a->style;
  float pfs = font_px(a->parent ? a->parent->style : nullptr);
  // Top and bottom refer to the extent reached so far, which earlier atomics on the line may
  // already have stretched.
  if (s && (kw(s, PROP_VERTICAL_ALIGN, "top") || kw(s, PROP_VERTICAL_ALIGN, "text-top")))
    f.y = e.top;
  else if (s && (kw(s, PROP_VERTICAL_ALIGN, "bottom") || kw(s, PROP_VERTICAL_ALIGN, "text-bottom")))
    f.y = e.bottom - f.h;
  else if (s && kw(s, PROP_VERTICAL_ALIGN, "middle"))
    f.y = -(0.25f * pfs) - f.h / 2;
  else
    f.y = valign_shift(s, pfs, line_height(c.box->style)) - f.baseline;
  e.top = fminf(e.top, f.y);
  e.bottom = fmaxf(e.bottom, f.y + f.h);
}

Extent vertical(LineCtx &c) {
  float m[3];
  font_metrics(c.box->style, m);
  float t = (line_height(c.box->style) - m[0] - m[1]) / 2;
  // The root's own font sets the least extent, so a line of smaller text still gets the root's
  // line height.
  Extent e{-(m[0] + t), m[1] + t};
  Box *b = c.box;
  // Texts and inline pieces go first because top and bottom atomics need the extent they produce.
  for (int32_t k = c.line_begin; k < b->frag_count; k++)
    if (b->frags[k].kind != FRAG_ATOMIC) place_text_like(c, b->frags[k], e);
  for (int32_t k = c.line_begin; k < b->frag_count; k++)
    if (b->frags[k].kind == FRAG_ATOMIC) place_atomic_v(c, b->frags[k], e);
  return e;
}

LineBox &line_push(Box *b) {
  // The capacity is not stored but follows from the count, in steps of 8: lines must be added
  // here, and a freed array needs its count reset to 0.
  if (b->line_count % 8 == 0)
    b->lines =
        static_cast<LineBox *>(xrealloc(b->lines, sizeof(LineBox) * static_cast<size_t>(b->line_count + 8)));
  LineBox &l = b->lines[b->line_count++];
  memset(&l, 0, sizeof l);
  return l;
}

void align(LineCtx &c, LineBox &l, int hard, int no_justify) {
  const ComputedStyle *s = c.box->style;
  if (!s) return;
  Box *b = c.box;
  // An overflowing line has no free room rather than a negative amount, so it is not shifted out
  // to the left.
  float free_w = fmaxf(c.right - c.cursor, 0), shift = 0;
  if (kw(s, PROP_TEXT_ALIGN, "right") || kw(s, PROP_TEXT_ALIGN, "end") ||
      kw(s, PROP_TEXT_ALIGN, "-webkit-right"))
    shift = free_w;
  else if (kw(s, PROP_TEXT_ALIGN, "center") || kw(s, PROP_TEXT_ALIGN, "-webkit-center"))
    shift = free_w / 2;
  if (kw(s, PROP_TEXT_ALIGN, "justify") && !hard && !no_justify) {
    int32_t spaces = 0;
    for (int32_t k = c.line_begin; k < b->frag_count; k++)
      if (b->frags[k].kind == FRAG_TEXT) spaces += b->frags[k].spaces;
    // The free room is shared evenly: 30 px over 5 spaces widens each by 6 px.
    if (spaces > 0) l.justify_gap = free_w / static_cast<float>(spaces);
  }
  if (shift == 0 && l.justify_gap == 0) return;
  // An inline-box piece widens by the spacing inside it and moves by the spacing before it.
  if (l.justify_gap != 0) {
    // This pass must come before the texts move, because it compares their original positions with
    // those of the pieces.
    for (int32_t k = c.line_begin; k < b->frag_count; k++) {
      InlineFragment &p = b->frags[k];
      if (p.kind != FRAG_INLINE) continue;
      int32_t before = 0, inside = 0;
      for (int32_t j = c.line_begin; j < b->frag_count; j++) {
        const InlineFragment &f = b->frags[j];
        if (f.kind != FRAG_TEXT || f.spaces == 0) continue;
        if (f.x < p.x - 0.01f)
          before += f.spaces;
        else if (f.x + f.w <= p.x + p.w + 0.01f)
          inside += f.spaces;
      }
      p.x += static_cast<float>(before) * l.justify_gap;
      p.w += static_cast<float>(inside) * l.justify_gap;
    }
  }
  // shift grows in the loop below with each justified text, while inline pieces have already
  // received their spacing and need just the initial value.
  const float aligned = shift;
  for (int32_t k = c.line_begin; k < b->frag_count; k++) {
    InlineFragment &f = b->frags[k];
    if (f.kind == FRAG_INLINE) {
      f.x += aligned;
      continue;
    }
    f.x += shift;
    if (f.kind != FRAG_TEXT || f.spaces == 0) continue;
    // A text widens by the gaps inside it and pushes what follows by the same amount. With a 6 px
    // gap, a text with 2 spaces grows by 12 and later fragments move 12 further.
    f.w += static_cast<float>(f.spaces) * l.justify_gap;
    shift += static_cast<float>(f.spaces) * l.justify_gap;
  }
}

// The relative offsets of the positioned inline boxes from b up to the root.
void inline_rel(const LineCtx &c, const Box *b, float *dx, float *dy) {
  *dx = *dy = 0;
  for (; b && b != c.box; b = b->parent) {
    if (b->kind != BOX_INLINE) continue;
    float x, y;
    rel_offset(b, &x, &y, c.width);
    *dx += x, *dy += y;
  }
}

void place(LineCtx &c, const LineBox &l) {
  Box *b = c.box;
  for (int32_t k = c.line_begin; k < b->frag_count; k++) {
    InlineFragment &f = b->frags[k];
    // Up to here y is relative to the baseline; adding the line's baseline makes it absolute.
    f.y += l.baseline;
    // For an atomic the field still held its baseline offset, which has served its purpose; for
    // the others it held the vertical shift.
    f.baseline = f.kind == FRAG_ATOMIC ? l.baseline : l.baseline + f.baseline;
    if (f.kind == FRAG_ATOMIC) {
      float dx, dy;
      translate(f.box, f.x, f.y);
      rel_offset(f.box, &dx, &dy, c.width);
      // The atomic's own relative offset moves the box but not its fragment, unlike the offsets of
      // the inline boxes around it, which move both.
      translate(f.box, dx, dy);
    }
    float dx, dy;
    inline_rel(c, f.kind == FRAG_INLINE ? f.box : f.box->parent, &dx, &dy);
    if (dx == 0 && dy == 0) continue;
    f.x += dx, f.y += dy, f.baseline += dy;
    if (f.kind == FRAG_ATOMIC) translate(f.box, dx, dy);
  }
}

void next_line(LineCtx &c, float h) {
  c.line_begin = c.box->frag_count;
  c.first_line = c.has_content = c.break_ok = 0;
  // The saved point refers to fragments of the finished line, so going back to it would damage
  // that line.
  c.saved.valid = 0;
  c.y += h;
  // The band at the new y comes first, then the waiting floats are placed there; open boxes
  // restart last, from the cursor that results.
  line_band(c);
  floats_flush(c);
  for (int32_t i = 0; i < c.open_count; i++) c.open[i].start = c.cursor;
}

void line_finish(LineCtx &c, int hard, int no_justify) {
  // Trimming precedes the closing of open boxes, so their pieces end where the visible text ends.
  trim_trailing(c);
  close_open_pieces(c);
  Box *b = c.box;
  // A line without content leaves no trace: its fragments are dropped, y stays, and no LineBox is
  // made. A hard break keeps even an empty line.
  if (!hard && !c.has_content) {
    b->frag_count = c.line_begin;
    c.saved.valid = 0;
    line_band(c);
    for (int32_t i = 0; i < c.open_count; i++) c.open[i].start = c.left;
    return;
  }
  Extent e = vertical(c);
  LineBox &l = line_push(b);
  l.x = c.left, l.y = c.y, l.w = c.right - c.left, l.h = e.bottom - e.top;
  // e.top is negative, so a line at y 100 with a top of -16 has its baseline at 116.
  l.baseline = c.y - e.top;
  l.first_frag = c.line_begin;
  l.frag_count = b->frag_count - c.line_begin;
  l.hard_break = hard ? 1 : 0;
  // Alignment works on positions along the line and must precede place, which adds relative
  // offsets that would disturb its comparisons.
  align(c, l, hard, no_justify);
  place(c, l);
  if (b->line_count == 1) b->baseline_first = l.baseline;
  b->baseline_last = l.baseline;
  next_line(c, l.h);
}

// Making room for need pixels: a new line, or a band below the floats.
void line_fit(LineCtx &c, int permission, float need) {
  // Without permission the content stays on this line and overflows.
  if (c.cursor + need <= c.right + 0.01f || !permission) return;
  if (c.has_content) return line_finish(c, 0, 0);
  // An empty line beside floats moves down float by float until the need fits or the full width is
  // free. The check on n ends the loop when there is nowhere further down to go.
  while (c.cursor + need > c.right + 0.01f && (c.left > c.x0 || c.right < c.x0 + c.width)) {
    float n = bfc_next(c.floats, c.y);
    if (!(n > c.y)) break;
    c.y = n;
    line_band(c);
  }
}

void break_save(LineCtx &c, int32_t item, size_t offset) {
  BreakPoint &s = c.saved;
  Box *b = c.box;
  s.valid = 1, s.item = item, s.offset = offset;
  s.frag_count = b->frag_count;
  s.open_count = c.open_count;
  memcpy(s.open, c.open, sizeof(OpenInline) * static_cast<size_t>(c.open_count));
  s.has_content = c.has_content;
  s.cursor = c.cursor;
  if (b->frag_count > c.line_begin) {
    const InlineFragment &f = b->frags[b->frag_count - 1];
    s.last_length = f.length, s.last_w = f.w, s.last_spaces = f.spaces;
  }
}

// Back to the saved point, whose line is then finished; the walk resumes there.
void break_restore(LineCtx &c, int32_t *item, size_t *offset) {
  // A copy, because finishing the line below changes c.saved.
  BreakPoint s = c.saved;
  Box *b = c.box;
  b->frag_count = s.frag_count;
  if (s.frag_count > c.line_begin) {
    InlineFragment &f = b->frags[s.frag_count - 1];
    f.length = s.last_length, f.w = s.last_w, f.spaces = s.last_spaces;
  }
  c.open_count = s.open_count;
  memcpy(c.open, s.open, sizeof(OpenInline) * static_cast<size_t>(s.open_count));
  c.has_content = s.has_content;
  c.cursor = s.cursor;
  // Points are saved only when the line has content, so this line is kept and the walk makes
  // progress instead of coming back to the same break.
  line_finish(c, 0, 0);
  *item = s.item, *offset = s.offset;
}

// Text.

bool breaks_words(const ComputedStyle *s) {
  return kw(s, PROP_OVERFLOW_WRAP, "anywhere") || kw(s, PROP_OVERFLOW_WRAP, "break-word") ||
         kw(s, PROP_WORD_BREAK, "break-all") || kw(s, PROP_WORD_BREAK, "break-word");
}

// A word cut at code points where it overflows; every line takes at least one.
void break_word(LineCtx &c, Box *t, size_t p, size_t r) {
  const ComputedStyle *s = t->style;
  size_t piece = p;
  float taken = 0;
  for (size_t i = p; i < r;) {
    size_t j;
    utf8_decode_at(t->text, i, r, &j);
    float cw = text_width(s, t->text + i, j - i);
    // The second condition lets an empty line take a code point wider than itself, without which
    // the loop would not end. With 10 px points and 25 px of room, five points split into 2, 2 and
    // 1.
    if (c.cursor + taken + cw > c.right && (i > piece || c.has_content)) {
      if (i > piece) line_add_text(c, t, piece, i - piece, taken);
      // Marks the line as filled so that line_finish does not discard it.
      c.has_content = 1;
      line_finish(c, 0, 0);
      piece = i, taken = 0;
      // i has not moved, so the same code point is measured again on the new line.
      continue;
    }
    taken += cw;
    i = j;
  }
  line_add_text(c, t, piece, r - piece, taken);
  c.has_content = 1;
}

// Without wrapping, a segment runs to the next tab or newline, inner spaces included, so no break
// is offered within it.
size_t segment_end(const Box *t, size_t p, bool wrap) {
  if (wrap) return next_break(t->text, p, t->text_len);
  size_t r = p;
  while (r < t->text_len && t->text[r] != '\t' && t->text[r] != '\n') r++;
  return r;
}

enum { TEXT_DONE, TEXT_ROLLBACK };

// One segment [p, q) of a text; *p moves past what was taken.
int text_segment(LineCtx &c, int32_t item, Box *t, size_t *at) {
  const ComputedStyle *s = t->style;
  char mode = ws_mode(s);
  bool wrap = wraps(s);
  size_t p = *at, r = segment_end(t, p, wrap), q = r;
  while (q < t->text_len && t->text[q] == ' ') q++;
  // A collapsible space at the start of a line is consumed without a fragment.
  if (p == r && mode != 'p' && !c.has_content) return *at = q, TEXT_DONE;
  float word = text_width(s, t->text + p, r - p), space = text_width(s, t->text + r, q - r);
  int permission = 0;
  // A segment of spaces alone does not cause a new line. A word on an empty line may drop below
  // floats, and one after a break opportunity saves that point first. A word that overflows with
  // no break before it sends the walk back to the last saved point.
  if (p == r) {
    permission = 0;
  } else if (!c.has_content) {
    permission = 1;
  } else if (c.break_ok) {
    break_save(c, item, p);
    permission = 1;
  } else if (c.cursor + word > c.right + 0.01f && c.saved.valid) {
    return TEXT_ROLLBACK;
  }
  line_fit(c, permission, word);
  // line_fit may have begun a new line, where leading spaces vanish and the word has to be
  // measured again.
  if (!c.has_content && mode != 'p') {
    while (p < r && t->text[p] == ' ') p++;
    if (p == r) return *at = q, TEXT_DONE;
    word = text_width(s, t->text + p, r - p);
  }
  if (c.cursor + word > c.right + 0.01f && wrap && r > p && breaks_words(s)) {
    break_word(c, t, p, r);
    if (q > r) line_add_text(c, t, r, q - r, space);
    c.break_ok = wrap;
    return *at = q, TEXT_DONE;
  }
  // The spaces after the word are added without a check for room; trim_trailing takes them off if
  // the line ends here.
  line_add_text(c, t, p, q - p, word + space);
  if (r > p || mode == 'p') c.has_content = 1;
  // A text ending in a word without a space offers no break, so a word that continues in the next
  // inline box stays together.
  c.break_ok = wrap && (q > r || q < t->text_len);
  return *at = q, TEXT_DONE;
}

int walk_text(LineCtx &c, int32_t item, Box *t, size_t start) {
  const ComputedStyle *s = t->style;
  for (size_t p = start; p < t->text_len;) {
    char ch = t->text[p];
    if (ch == '\n') {
      // A newline ends the line even when it is empty, and the line is not justified.
      line_finish(c, 1, 1);
      c.break_ok = 0;
      p++;
    } else if (ch == '\t') {
      // Tab stops count from the content box's left edge, not from the edge left by floats.
      line_add_text(c, t, p, 1, tab_advance(s, c.cursor - c.x0));
      c.has_content = 1;
      c.break_ok = wraps(s);
      p++;
    } else if (text_segment(c, item, t, &p) == TEXT_ROLLBACK) {
      return TEXT_ROLLBACK;
    }
  }
  return TEXT_DONE;
}

// Inline box edges, atomics, floats, out-of-flow boxes and markers.

void inline_start(LineCtx &c, Box *ib) {
  box_edges(ib, c.width);
  if (c.open_count < 64) c.open[c.open_count++] = OpenInline{ib, c.cursor};
  float e = ib->margin[3] + ib->border[3] + ib->padding[3];
  c.cursor += e;
  // Edges count as content, so an empty inline box with padding still produces a line.
  if (e > 0) c.has_content = 1;
}

void inline_end(LineCtx &c, Box *ib) {
  float e = ib->padding[1] + ib->border[1] + ib->margin[1];
  line_fit(c, 0, e);
  c.cursor += e;
  if (e > 0 || (!ib->first && ib->border[3] + ib->padding[3] > 0)) c.has_content = 1;
  // Boxes nested deeper than the open array holds were not recorded, so they get no piece while
  // their content is laid out as usual.
  if (c.open_count == 0 || c.open[c.open_count - 1].box != ib) return;
  float start = c.open[--c.open_count].start;
  InlineFragment &f = frag_push(c);
  f.box = ib, f.kind = FRAG_INLINE;
  f.x = start, f.w = c.cursor - start;
}

// The baseline offset from the margin box's top.
float atomic_baseline(const Box *a) {
  float base = -1e30f;
  bool flexgrid = is_flexgrid(a);
  if (flexgrid)
    base = box_baseline(a, 0);
  else if (a->kind == BOX_INLINE_BLOCK && a->style && kw(a->style, PROP_OVERFLOW_Y, "visible"))
    base = box_baseline(a, 1);
  if (base > -1e29f) return base;
  // Without a baseline inside, the atomic sits on its bottom margin edge, or a flex or grid
  // container on its bottom border edge.
  return flexgrid ? outer_h(a) - a->margin[2] : outer_h(a);
}

int atomic(LineCtx &c, int32_t item, Box *a) {
  bool nowrap = a->parent && !wraps(a->parent->style);
  // In a nowrap parent a break before the atomic needs an opportunity left by earlier content, and
  // none follows it; elsewhere both sides may break.
  bool before = nowrap ? c.break_ok != 0 : true, after = !nowrap;
  // Must come first, as the outer width is known only after layout. After a rollback the atomic is
  // laid out again.
  layout_atomic(a, c.width, c.cbh);
  float d = outer_w(a);
  if (before && c.has_content)
    break_save(c, item, 0);
  else if (c.has_content && c.cursor + d > c.right + 0.01f && c.saved.valid)
    return TEXT_ROLLBACK;
  line_fit(c, before || !c.has_content, d);
  c.break_ok = after;
  InlineFragment &f = frag_push(c);
  f.box = a, f.kind = FRAG_ATOMIC;
  f.x = c.cursor, f.w = d, f.h = outer_h(a);
  // Holds the offset from the margin box's top until place turns it into the line's baseline.
  f.baseline = atomic_baseline(a);
  c.cursor += d;
  c.has_content = 1;
  return TEXT_DONE;
}

void float_item(LineCtx &c, Box *fb) {
  // A rollback past this item would visit the float a second time, so earlier break points are
  // given up.
  c.saved.valid = 0;
  float mn, mx;
  box_sizes(fb, &mn, &mx);
  // Once one float waits, later ones wait too, which keeps them in order.
  if (c.pending_count || (c.has_content && c.cursor + mx > c.right)) return pending_push(c, fb);
  place_float(fb, c.floats, c.y, c.x0, c.x0 + c.width, c.width, c.cbh);
  float old_left = c.left;
  band(c);
  // A left float pushes along what the line already holds: if the left edge goes from 0 to 100,
  // fragments, cursor and open boxes all move by 100. A right float leaves this at 0.
  float d = c.left - old_left;
  if (d == 0) return;
  c.cursor += d;
  for (int32_t k = c.line_begin; k < c.box->frag_count; k++) c.box->frags[k].x += d;
  for (int32_t i = 0; i < c.open_count; i++) c.open[i].start += d;
}

void marker_item(LineCtx &c, Box *m) {
  Box *t = m->first;
  if (!t || t->kind != BOX_TEXT) return;
  int prev_space = 1;
  if (!t->text_done) text_prepare(t, &prev_space);
  float w = text_width(t->style, t->text, t->text_len);
  InlineFragment &f = frag_push(c);
  f.box = t, f.kind = FRAG_TEXT;
  f.length = static_cast<uint32_t>(t->text_len);
  // The marker ends at the line's left edge. Neither cursor nor has_content changes, so a line
  // holding nothing but a marker is dropped, which leaves the marker to marker_settle.
  f.x = c.left - w, f.w = w;
  f.spaces = count_spaces(t->text, t->text_len);
}

// One item from offset; TEXT_ROLLBACK when the walk goes back to the saved point.
int walk_item(LineCtx &c, const InlineItem &it, int32_t index, size_t offset) {
  switch (it.type) {
    case ITEM_TEXT:
      return walk_text(c, index, it.box, offset);
    case ITEM_START:
      inline_start(c, it.box);
      break;
    case ITEM_END:
      inline_end(c, it.box);
      break;
    case ITEM_ATOMIC:
      return atomic(c, index, it.box);
    case ITEM_BREAK:
      line_finish(c, 1, 1);
      break;
    case ITEM_FLOAT:
      float_item(c, it.box);
      break;
    case ITEM_ABS:
      box_edges(it.box, c.width);
      // The box takes no room; the cursor and y just record where it would have stood in the flow.
      abs_static(it.box, c.cursor, c.y);
      break;
    case ITEM_MARKER:
      marker_item(c, it.box);
      break;
  }
  return TEXT_DONE;
}

void free_lines(Box *box) {
  free(box->lines);
  free(box->frags);
  box->lines = nullptr, box->frags = nullptr;
  box->line_count = box->frag_count = box->frag_cap = 0;
}

}  // namespace

float layout_inline(Box *box, FloatList *fl, float x, float y, float w, float cbh) {
  Items items;
  inline_flatten(box, items);
  texts_prepare(items.v, items.count);
  // The context holds two arrays of open boxes; on the heap it does not add to the stack when
  // atomics lay out inline content of their own.
  LineCtx *c = static_cast<LineCtx *>(xmalloc(sizeof(LineCtx)));
  memset(c, 0, sizeof *c);
  c->box = box, c->floats = fl;
  c->x0 = x, c->width = w, c->y = y, c->cbh = cbh;
  c->first_line = 1;
  // Needed before line_band, which queries the floats with this height.
  c->band_h = line_height(box->style);
  free_lines(box);
  line_band(*c);
  int32_t i = 0;
  size_t offset = 0;
  while (i < items.count) {
    if (walk_item(*c, items.v[i], i, offset) == TEXT_ROLLBACK) {
      // Sets both i and offset, so the walk resumes in the middle of an earlier text if the break
      // was there.
      break_restore(*c, &i, &offset);
      continue;
    }
    i++, offset = 0;
  }
  // The last line is finished without justifying, and is dropped if it turns out to hold no
  // content.
  if (c->has_content || box->frag_count > c->line_begin) line_finish(*c, 0, 1);
  floats_flush(*c);
  // Counts lines only: floats placed by the flush above do not add to the height.
  float h = box->line_count > 0 ? c->y - y : 0;
  free(c->pending);
  free(c);
  return h;
}

namespace {

// The first in-flow block inside the item, however deep, that has lines.
Box *first_lines(Box *item) {
  Box *c = item->first;
  while (c) {
    // Tables, flex and grid containers, floats and out-of-flow boxes are stepped over together
    // with their content.
    bool plain = !(c->flags & (BOX_FLOAT | BOX_OUT_OF_FLOW)) && c->kind == BOX_BLOCK && !c->table_role &&
                 !is_flexgrid(c);
    if (plain && (c->flags & BOX_INLINE_CTX) && c->line_count > 0) return c;
    if (plain && !(c->flags & BOX_INLINE_CTX) && c->first) {
      c = c->first;
      continue;
    }
    while (c != item && !c->next) c = c->parent;
    // Climbing back to the item means that the whole subtree has been searched.
    if (c == item) return nullptr;
    c = c->next;
  }
  return nullptr;
}

// Shifts the fragments from at onward, so the caller must raise first_frag of the lines behind. f
// must not lie inside b->frags, which may move.
void frag_insert(Box *b, int32_t at, const InlineFragment &f) {
  if (b->frag_count == b->frag_cap) {
    b->frag_cap = b->frag_cap ? b->frag_cap * 2 : 32;
    b->frags = static_cast<InlineFragment *>(
        xrealloc(b->frags, sizeof(InlineFragment) * static_cast<size_t>(b->frag_cap)));
  }
  memmove(b->frags + at + 1, b->frags + at, sizeof(InlineFragment) * static_cast<size_t>(b->frag_count - at));
  b->frags[at] = f;
  b->frag_count++;
}

}  // namespace

void marker_settle(Box *item) {
  if (item->flags & BOX_ANON) return;
  Box *holder = item, *m = item->first;
  // The marker may sit in an anonymous block at the item's start; that block is then the holder of
  // its line.
  if (m && m->kind == BOX_BLOCK && (m->flags & BOX_ANON) && (m->flags & BOX_INLINE_CTX)) holder = m, m = m->first;
  // A holder with lines already got its marker during inline layout.
  if (!m || m->pseudo != 'm' || !(m->flags & BOX_MARKER_OUTSIDE) || holder->line_count > 0) return;
  Box *t = m->first;
  if (!t || t->kind != BOX_TEXT) return;
  int prev_space = 1;
  if (!t->text_done) text_prepare(t, &prev_space);
  float met[3];
  font_metrics(t->style, met);
  InlineFragment f = {};
  f.box = t, f.kind = FRAG_TEXT;
  f.length = static_cast<uint32_t>(t->text_len);
  f.w = text_width(t->style, t->text, t->text_len);
  f.x = item->x - f.w;
  f.h = met[0] + met[1];
  Box *target = holder == item ? nullptr : first_lines(item);
  if (target) {
    LineBox &l = target->lines[0];
    // A repeated call finds the marker in place and adds no second one.
    for (int32_t k = 0; k < l.frag_count; k++)
      if (target->frags[l.first_frag + k].box == t) return;
    f.baseline = l.baseline;
    f.y = f.baseline - met[0];
    frag_insert(target, l.first_frag, f);
    for (Box *b = target; b != item; b = b->parent) b->marker_inside = 1;
    l.frag_count++;
    // The insertion moved every later fragment up by one: a second line that began at 3 now begins
    // at 4.
    for (int32_t i = 1; i < target->line_count; i++) target->lines[i].first_frag++;
    return;
  }
  // No line anywhere: a line of its own at the top of the content box, taking no height.
  float lh = line_height(item->style);
  // Centres the text in the item's line height: with item y 0, line height 24, text height 16 and
  // 12 above the baseline, the baseline is 16.
  f.baseline = item->y + (lh - f.h) / 2 + met[0];
  f.y = f.baseline - met[0];
  frag_insert(holder, holder->frag_count, f);
  LineBox &l = line_push(holder);
  l.x = holder->x, l.y = item->y, l.w = holder->w;
  l.baseline = f.baseline;
  l.first_frag = holder->frag_count - 1;
  l.frag_count = 1;
}

// Intrinsic widths.

namespace {

// a is the width of the current run without a break, b that of the current line. Runs feed min and
// lines feed max; brk tells whether a break may come before the next content.
struct Sizes {
  float min = 0, max = 0, a = 0, b = 0;
  bool brk = false;
  void end_line() {
    min = fmaxf(min, a), max = fmaxf(max, b);
    a = b = 0;
  }
};

void text_sizes(Sizes &z, const Box *t) {
  const ComputedStyle *s = t->style;
  bool wrap = wraps(s);
  for (size_t p = 0; p < t->text_len;) {
    char ch = t->text[p];
    if (ch == '\n') {
      z.end_line();
      z.brk = false;
      p++;
      continue;
    }
    if (ch == '\t') {
      float adv = tab_advance(s, z.b);
      z.b += adv;
      // Where text wraps, a tab allows a break, so it adds to the line but not to the run.
      if (!wrap) z.a += adv;
      z.brk = wrap;
      p++;
      continue;
    }
    size_t r = segment_end(t, p, wrap), q = r;
    while (q < t->text_len && t->text[q] == ' ') q++;
    // A break is possible here, so the run ends and competes for the minimum.
    if (r > p && z.brk) z.min = fmaxf(z.min, z.a), z.a = 0;
    float word = text_width(s, t->text + p, r - p);
    z.a += word;
    // Spaces after a word count for the line but not for the run. Words of 20 and 30 px with a 5
    // px space give a minimum of 30 and a maximum of 55.
    z.b += word + text_width(s, t->text + r, q - r);
    z.brk = wrap && (q > r || q < t->text_len);
    p = q;
  }
}

void item_sizes(Sizes &z, const InlineItem &it) {
  Box *b = it.box;
  float m, M;
  switch (it.type) {
    case ITEM_TEXT:
      return text_sizes(z, b);
    case ITEM_ATOMIC: {
      box_sizes(b, &m, &M);
      bool parent_wraps = !b->parent || wraps(b->parent->style);
      // As in atomic, a break before it needs a wrapping parent or an opportunity left by earlier
      // content.
      if (z.brk || parent_wraps) z.min = fmaxf(z.min, z.a), z.a = 0;
      z.brk = parent_wraps;
      z.a += m, z.b += M;
      return;
    }
    case ITEM_BREAK:
      z.end_line();
      z.brk = false;
      return;
    case ITEM_FLOAT:
      box_sizes(b, &m, &M);
      // A float can stand below the text, so it competes for the minimum on its own, while the
      // maximum assumes that it fits beside the line.
      z.min = fmaxf(z.min, m);
      z.b += M;
      return;
    case ITEM_START:
      // The available width is not known while sizing, so the edges are resolved against 0.
      box_edges(b, 0);
      z.a += b->margin[3] + b->border[3] + b->padding[3];
      z.b += b->margin[3] + b->border[3] + b->padding[3];
      return;
    case ITEM_END:
      box_edges(b, 0);
      z.a += b->margin[1] + b->border[1] + b->padding[1];
      z.b += b->margin[1] + b->border[1] + b->padding[1];
      return;
    default:
      return;
  }
}

}  // namespace

void inline_sizes(Box *box, float *min, float *max) {
  Items items;
  inline_flatten(box, items);
  texts_prepare(items.v, items.count);
  Sizes z;
  for (int32_t i = 0; i < items.count; i++) item_sizes(z, items.v[i]);
  // The last line has no break item after it and is folded in here.
  z.end_line();
  *min = z.min, *max = z.max;
}
