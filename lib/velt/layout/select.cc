// Find in page, selection between two points, and the focus record.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "layout/layout.h"
#include "style/style.h"

namespace {

// One text fragment in fragment order, with the block and line it sits in.
struct TextFrag {
  // Points into the block's own fragment array, so a TextFrag is good only while that layout
  // stands.
  const InlineFragment *f;
  const Box *block;
  int32_t line;  // -1 unknown
};

// One end of a selection: an index into the fragment list and a byte offset counted from the
// fragment's start, not from the start of its text box.
struct SelEnd {
  size_t frag;
  uint32_t offset;
};

void collect(const Box *box, std::vector<TextFrag> &out);

// Floats and out-of-flow boxes are not reached through fragments, so they are looked up in the box
// tree, descending through inline boxes only.
void collect_out_of_flow(const Box *box, std::vector<TextFrag> &out) {
  for (const Box *c = box->first; c; c = c->next) {
    if (c->flags & (BOX_FLOAT | BOX_OUT_OF_FLOW))
      collect(c, out);
    else if (c->kind == BOX_INLINE)
      collect_out_of_flow(c, out);
  }
}

// Finds the line whose half-open range [first_frag, first_frag + frag_count) holds the fragment
// index.
int32_t line_of(const Box *box, int32_t frag) {
  for (int32_t i = 0; i < box->line_count; i++) {
    const LineBox &l = box->lines[i];
    if (frag >= l.first_frag && frag < l.first_frag + l.frag_count) return i;
  }
  return -1;
}

void collect(const Box *box, std::vector<TextFrag> &out) {
  // Without an inline context the box has no fragments to read here, so its children are visited
  // in tree order.
  if (!(box->flags & BOX_INLINE_CTX)) {
    for (const Box *c = box->first; c; c = c->next) collect(c, out);
    return;
  }
  // An atomic fragment is expanded in place, so its inner text falls between the text before and
  // after it on the line, but under its own block.
  for (int32_t i = 0; i < box->frag_count; i++) {
    const InlineFragment &f = box->frags[i];
    if (f.kind == FRAG_TEXT)
      out.push_back({&f, box, line_of(box, i)});
    else if (f.kind == FRAG_ATOMIC && f.box)
      collect(f.box, out);
  }
  // Floated and out-of-flow text follows all the inline text of its block, whatever its place on
  // the page.
  collect_out_of_flow(box, out);
}

// Gives null for a non-document or a document without a layout; the callers then report no matches
// or no selection.
const Box *doc_root(const Node *doc) {
  if (!doc || doc->type != VELT_DOCUMENT || !doc->d1.doc->layout) return nullptr;
  return doc->d1.doc->layout->root_box;
}

std::vector<TextFrag> text_frags(const Box *root) {
  std::vector<TextFrag> all;
  collect(root, all);
  return all;
}

// Also guards frag_text, which reads f->box->text without a check of its own.
bool selectable(const InlineFragment *f) {
  const Box *t = f->box;
  if (!t || !t->text || !f->length) return false;
  // Looks at the direct parent only, to keep generated content and outside markers out of
  // selections.
  if (t->parent && (t->parent->flags & (BOX_GENERATED | BOX_MARKER_OUTSIDE))) return false;
  return t->style && kw(t->style, PROP_VISIBILITY, "visible");
}

// The bytes run on past the fragment into the rest of the box's text, so readers must stop at
// f->length.
const char *frag_text(const InlineFragment *f) {
  return f->box->text + f->offset;
}

float plain_width(const InlineFragment *f, size_t from, size_t n) {
  return text_width(f->box->style, frag_text(f) + from, n);
}

// Width of the fragment's first n bytes with its justification share.
float prefix_width(const InlineFragment *f, uint32_t n) {
  if (n == 0) return 0;
  // The full prefix returns the laid-out width, so a range that reaches the end meets the
  // fragment's right edge exactly.
  if (n >= f->length) return f->w;
  float w = plain_width(f, 0, n);
  if (f->spaces > 0) {
    // Justification is the laid-out width beyond the measured one, split over the spaces: 110 laid
    // out, 100 measured and 5 spaces give 2 each, so a prefix with 3 spaces gains 6.
    float g = (f->w - plain_width(f, 0, f->length)) / static_cast<float>(f->spaces);
    if (g > 0)
      for (uint32_t i = 0; i < n; i++) w += frag_text(f)[i] == ' ' ? g : 0;
  }
  return w;
}

// Bytes from 0x80 up count as word bytes, so widening to words cannot stop inside a multi-byte
// UTF-8 character.
bool word_byte(unsigned char c) {
  return c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// Folds ASCII letters only; other bytes must match exactly.
unsigned char fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// The caller makes sure that n bytes are left in the fragment.
bool matches_at(const char *text, const char *needle, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (fold(static_cast<unsigned char>(text[i])) != fold(static_cast<unsigned char>(needle[i]))) return false;
  return true;
}

// Distance from p to the interval [start, start + size], 0 inside it.
float outside(float p, float start, float size) {
  return p < start ? start - p : p > start + size ? p - (start + size) : 0;
}

// The nearest selectable fragment to the point, or -1.
long nearest_frag(const std::vector<TextFrag> &frags, float x, float y) {
  long best = -1;
  float best_d = 0;
  for (size_t i = 0; i < frags.size(); i++) {
    const InlineFragment *f = frags[i].f;
    if (!selectable(f)) continue;
    // Vertical distance weighs 10000 times more, so the line is chosen before the place on it: 2
    // below and 300 beside scores 20300, and loses to a fragment level with the point but 5000
    // away.
    float d = outside(y, f->y, f->h) * 10000 + outside(x, f->x, f->w);
    // The strict comparison lets the earlier fragment win a tie.
    if (best < 0 || d < best_d) best = static_cast<long>(i), best_d = d;
  }
  return best;
}

// Steps over UTF-8 continuation bytes (10xxxxxx) and stops at f->length at the latest when at
// starts below it.
uint32_t next_boundary(const InlineFragment *f, uint32_t at) {
  const unsigned char *t = reinterpret_cast<const unsigned char *>(frag_text(f));
  do at++;
  while (at < f->length && (t[at] & 0xc0) == 0x80);
  return at;
}

// The code point boundary whose prefix width is nearest to x.
uint32_t nearest_offset(const InlineFragment *f, float x) {
  float want = x - f->x;
  uint32_t best = 0;
  float best_d = fabsf(want);
  for (uint32_t at = next_boundary(f, 0); at <= f->length; at = next_boundary(f, at)) {
    float d = fabsf(prefix_width(f, at) - want);
    // Prefix widths grow with the offset, so the first step away from x ends the search. With
    // widths 0, 8 and 16 and x at 11 the distances are 11, 3 and 5, which picks the second
    // boundary.
    if (d > best_d) break;
    best = at, best_d = d;
    if (at == f->length) break;
  }
  return best;
}

bool before(const SelEnd &a, const SelEnd &b) {
  return a.frag < b.frag || (a.frag == b.frag && a.offset < b.offset);
}

// Each end widens within its own fragment. In "foo bar" with both ends at 5 the result is 4 to 7;
// between two spaces nothing widens and the selection stays empty.
void widen_words(const std::vector<TextFrag> &frags, SelEnd &start, SelEnd &end) {
  const char *s = frag_text(frags[start.frag].f);
  while (start.offset > 0 && word_byte(static_cast<unsigned char>(s[start.offset - 1]))) start.offset--;
  const InlineFragment *f = frags[end.frag].f;
  const char *e = frag_text(f);
  while (end.offset < f->length && word_byte(static_cast<unsigned char>(e[end.offset]))) end.offset++;
}

// Searches the whole list because a block's fragments need not be adjacent: those of an atomic box
// can lie between them. Both ends are already on selectable fragments, so each search finds one.
void widen_blocks(const std::vector<TextFrag> &frags, SelEnd &start, SelEnd &end) {
  const Box *first = frags[start.frag].block;
  for (size_t i = 0; i < frags.size(); i++)
    if (frags[i].block == first && selectable(frags[i].f)) {
      start = {i, 0};
      break;
    }
  const Box *last = frags[end.frag].block;
  for (size_t i = frags.size(); i-- > 0;)
    if (frags[i].block == last && selectable(frags[i].f)) {
      end = {i, frags[i].f->length};
      break;
    }
}

bool select_all(const std::vector<TextFrag> &frags, SelEnd &start, SelEnd &end) {
  for (size_t i = frags.size(); i-- > 0;)
    if (selectable(frags[i].f)) {
      // Fragment 0 may itself be unselectable; each_range skips it.
      start = {0, 0};
      end = {i, frags[i].f->length};
      return true;
    }
  return false;
}

// The ordered ends of the selection; false when there is none.
bool selection(const std::vector<TextFrag> &frags, const float pts[4], int32_t type, SelEnd &start,
               SelEnd &end) {
  // Type 3 ignores the points, 1 widens to words, 2 to blocks, and other values keep the plain
  // ends.
  if (type == 3) return select_all(frags, start, end) && before(start, end);
  long a = nearest_frag(frags, pts[0], pts[1]), b = nearest_frag(frags, pts[2], pts[3]);
  if (a < 0 || b < 0) return false;
  start = {static_cast<size_t>(a), nearest_offset(frags[a].f, pts[0])};
  end = {static_cast<size_t>(b), nearest_offset(frags[b].f, pts[2])};
  // Must come before widening, which moves start backwards and end forwards.
  if (before(end, start)) std::swap(start, end);
  if (type == 1) widen_words(frags, start, end);
  if (type == 2) widen_blocks(frags, start, end);
  return before(start, end);
}

// Calls range(fragment index, d, e) for each non-empty byte range of the selection.
template <typename F>
void each_range(const std::vector<TextFrag> &frags, const SelEnd &start, const SelEnd &end, F &&range) {
  for (size_t i = start.frag; i <= end.frag; i++) {
    const InlineFragment *f = frags[i].f;
    if (!selectable(f)) continue;
    // Only the end fragments are cut: from {2, 3} to {4, 5} this gives fragment 2 from byte 3, all
    // of 3, and bytes 0 to 5 of 4.
    uint32_t d = i == start.frag ? start.offset : 0, e = i == end.frag ? end.offset : f->length;
    if (d < e) range(i, d, e);
  }
}

// An unknown line counts as forced, so its text is followed by a newline.
bool line_forced(const TextFrag &t) {
  return t.line < 0 || t.block->lines[t.line].hard_break;
}

// What goes between the previous range's fragment and this one.
void join(std::string &out, const TextFrag &prev, const TextFrag &cur) {
  char c = out.empty() ? 0 : out.back();
  if (prev.block == cur.block) {
    // Fragments on one line already carry the spaces between them.
    if (prev.line == cur.line && prev.line >= 0) return;
    // A hard break becomes a newline, while a soft wrap becomes one space unless the text already
    // ends in one: "foo" wrapped before "bar" gives "foo bar".
    if (line_forced(prev))
      out += '\n';
    else if (c != ' ')
      out += ' ';
    return;
  }
  // Blocks that share some height stand side by side, like cells in a row, and get a space; others
  // get a newline. With y 10 and h 20, a next block at y 30 only touches and counts as below.
  bool overlap = prev.f->y < cur.f->y + cur.f->h && cur.f->y < prev.f->y + prev.f->h;
  if (overlap && c != ' ' && c != '\n')
    out += ' ';
  else if (!overlap && c != '\n')
    out += '\n';
}

}  // namespace

// Returns the number of matches in the whole document, and fills the outputs, each of which may be
// null, for the match numbered index from 0. An index out of range leaves them untouched. A match
// has to lie within one fragment.
int velt_find(Node *document, const char *needle, int32_t index, float *x, float *y, float *w, float *h) {
  const Box *root = doc_root(document);
  if (!root || !needle || !*needle) return 0;
  size_t n = strlen(needle);
  int32_t count = 0;
  for (const TextFrag &t : text_frags(root)) {
    const InlineFragment *f = t.f;
    if (!f->box || !f->box->text) continue;
    const char *text = frag_text(f);
    for (size_t at = 0; at + n <= f->length;) {
      if (!matches_at(text + at, needle, n)) {
        at++;
        continue;
      }
      if (count++ == index) {
        if (x) *x = f->x + plain_width(f, 0, at);
        if (y) *y = f->y;
        if (w) *w = plain_width(f, at, n);
        if (h) *h = f->h;
      }
      // Matches do not overlap: "aa" occurs twice in "aaaa".
      at += n;
    }
  }
  return count;
}

// Returns the full number of ranges even when it exceeds max, so a call with null rects tells how
// much room is needed: four floats each, as x, y, w, h.
int velt_select(Node *document, const float pts[4], int32_t type, float *rects, int32_t max) {
  const Box *root = doc_root(document);
  if (!root || !pts) return 0;
  std::vector<TextFrag> frags = text_frags(root);
  SelEnd start, end;
  if (!selection(frags, pts, type, start, end)) return 0;
  int32_t count = 0;
  each_range(frags, start, end, [&](size_t i, uint32_t d, uint32_t e) {
    const InlineFragment *f = frags[i].f;
    if (rects && count < max) {
      float *r = rects + 4 * count;
      float pd = prefix_width(f, d);
      // The difference of two prefixes keeps the justification share of the spaces in between.
      r[0] = f->x + pd, r[1] = f->y, r[2] = prefix_width(f, e) - pd, r[3] = f->h;
    }
    count++;
  });
  return count;
}

// Null means no selection. The text is copied at the end because out dies with the call.
char *velt_select_text(Node *document, const float pts[4], int32_t type) {
  const Box *root = doc_root(document);
  if (!root || !pts) return nullptr;
  std::vector<TextFrag> frags = text_frags(root);
  SelEnd start, end;
  if (!selection(frags, pts, type, start, end)) return nullptr;
  std::string out;
  // The last fragment that gave a range, which need not be i - 1 since unselectable ones are
  // skipped.
  long prev = -1;
  each_range(frags, start, end, [&](size_t i, uint32_t d, uint32_t e) {
    if (prev >= 0) join(out, frags[static_cast<size_t>(prev)], frags[i]);
    out.append(frag_text(frags[i].f) + d, e - d);
    prev = static_cast<long>(i);
  });
  return xstrndup(out.data(), out.size());
}

void velt_set_focus_range(Node *document, Node *element, int32_t anchor, int32_t caret) {
  if (!document || document->type != VELT_DOCUMENT) return;
  DocumentData *d = document->d1.doc;
  // Damages the old and the new element, and only on a change; it has to run before d->focused is
  // overwritten.
  if (d->damage && (d->focused != element || d->caret != caret || d->anchor != anchor)) {
    damage_node(document, d->focused);
    damage_node(document, element);
  }
  d->focused = element;
  d->caret = caret;
  d->anchor = anchor;
}

// A single position is a range whose anchor and caret coincide.
void velt_set_focus(Node *document, Node *element, int32_t position) {
  velt_set_focus_range(document, element, position, position);
}

// For a non-document *caret is left as it was.
Node *velt_get_focus(Node *document, int32_t *caret) {
  if (!document || document->type != VELT_DOCUMENT) return nullptr;
  if (caret) *caret = document->d1.doc->caret;
  return document->d1.doc->focused;
}

int32_t velt_get_focus_anchor(Node *document) {
  if (!document || document->type != VELT_DOCUMENT) return 0;
  return document->d1.doc->anchor;
}
