// The cascade of one element's declarations into an interned computed style
// (CSS Cascade 5, section 6), the fix-ups after it and anonymous box styles.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "style/engine.h"

namespace {

// Strength of a context for normal declarations, indexed by its number: 1 is weakest, then 0, 2
// and 3. cascade_key turns the order round for important ones.
const uint8_t context_weight[4] = {1, 0, 2, 3};

// Saturates instead of wrapping, so a large value cannot spill into the neighbouring bit field of
// a cascade key.
uint64_t capped(uint64_t v, uint64_t cap) {
  return v > cap ? cap : v;
}

// Stores the pointer, not a copy, so the declarations must outlive the winners. With >= the later
// of two equal keys wins, which gives source order within one rule.
void enter(CascadeWinners *w, const Sval *v, uint64_t key) {
  int32_t p = v->prop;
  if (p < 0 || p >= PROP_COUNT) return;
  if (!w->decl[p] || key >= w->key[p]) {
    w->decl[p] = v;
    w->key[p] = key;
  }
  // The top three bits are the origin rank from cascade_key. The best declaration of ranks 0 and 1
  // is kept beside the overall winner, as compute_row needs something to fall back on when the
  // winner says revert.
  if ((key >> 61) < 2 && (!w->revert[p] || key >= w->revert_key[p])) {
    w->revert[p] = v;
    w->revert_key[p] = key;
  }
}

// Keyword numbers of the fix-up's own names, remembered by the literal's
// address: the fix-up asks for the same few dozen on every element.
int32_t keyword(int32_t prop, const char *name) {
  // Comparing addresses is valid for string literals, which never move or change. The same text at
  // two addresses merely takes two entries, but a reused buffer would return a stale number.
  struct Memo {
    const char *name;
    int32_t prop, value;
  };
  static Memo memo[256];  // styling runs on one thread
  uintptr_t h = reinterpret_cast<uintptr_t>(name);
  h = (h ^ (h >> 9) ^ static_cast<uintptr_t>(prop) * 0x9e3779b1u) & 255;
  for (int probe = 0; probe < 256; probe++, h = (h + 1) & 255) {
    Memo &m = memo[h];
    if (m.name == name && m.prop == prop) return m.value;
    // A null name marks a free entry, so the search ends here and the looked-up number is stored.
    // Nothing is ever evicted; with all 256 entries taken, further names are looked up directly.
    if (!m.name) return (m = {name, prop, prop_keyword(prop, name)}).value;
  }
  return prop_keyword(prop, name);
}

bool is_display(const StyleSlot &s, const char *name) {
  return s.keyword == keyword(PROP_DISPLAY, name);
}

void set_display(StyleSlot &s, const char *name) {
  s.keyword = static_cast<uint8_t>(keyword(PROP_DISPLAY, name));
}

// Section 2.7 of CSS Display 3: the block-level form of a display value.
const char *const blockified[][2] = {
    {"inline", "block"},
    {"inline-block", "block"},
    {"inline-flex", "flex"},
    {"inline-grid", "grid"},
    {"inline-table", "table"},
    {"table-row-group", "block"},
    {"table-header-group", "block"},
    {"table-footer-group", "block"},
    {"table-row", "block"},
    {"table-cell", "block"},
    {"table-column-group", "block"},
    {"table-column", "block"},
    {"table-caption", "block"},
    {"ruby", "block"},
    {"ruby-text", "block"},
};

// Out of flow is passed in because fixup_style has already reset the float of such boxes to none.
// The parent test reads the parent's display after its own fix-up, so a -webkit-box parent counts
// as flex here.
bool blockifies(const ComputedStyle *style, const ComputedStyle *parent, bool root, bool out_of_flow) {
  if (root || out_of_flow || style->slots[PROP_FLOAT].keyword != keyword(PROP_FLOAT, "none")) return true;
  if (!parent) return false;
  const StyleSlot &d = parent->slots[PROP_DISPLAY];
  return is_display(d, "flex") || is_display(d, "inline-flex") || is_display(d, "grid") ||
         is_display(d, "inline-grid");
}

// Maps the old box values to current ones: vertical -webkit-box becomes flow-root and horizontal
// becomes flex, with inline-block and inline-flex for the inline form. It must run before
// blockification, whose table has no -webkit- entries.
void webkit_box(ComputedStyle *style) {
  StyleSlot &d = style->slots[PROP_DISPLAY];
  bool inline_form = is_display(d, "-webkit-inline-box");
  if (!inline_form && !is_display(d, "-webkit-box")) return;
  uint8_t orient = style->slots[PROP_WEBKIT_BOX_ORIENT].keyword;
  bool vertical = orient == keyword(PROP_WEBKIT_BOX_ORIENT, "vertical") ||
                  orient == keyword(PROP_WEBKIT_BOX_ORIENT, "block-axis");
  set_display(
      d, vertical ? (inline_form ? "inline-block" : "flow-root") : (inline_form ? "inline-flex" : "flex"));
}

void clear_absent_borders(ComputedStyle *style) {
  const int32_t sides[][2] = {{PROP_BORDER_TOP_STYLE, PROP_BORDER_TOP_WIDTH},
                              {PROP_BORDER_RIGHT_STYLE, PROP_BORDER_RIGHT_WIDTH},
                              {PROP_BORDER_BOTTOM_STYLE, PROP_BORDER_BOTTOM_WIDTH},
                              {PROP_BORDER_LEFT_STYLE, PROP_BORDER_LEFT_WIDTH},
                              {PROP_OUTLINE_STYLE, PROP_OUTLINE_WIDTH}};
  for (const auto &side : sides) {
    uint8_t k = style->slots[side[0]].keyword;
    bool hidden = side[0] != PROP_OUTLINE_STYLE && k == keyword(side[0], "hidden");
    // Clearing the whole slot, not just a length, also lets styles that differ in an invisible
    // border's width intern to the same record.
    if (k == keyword(side[0], "none") || hidden) memset(&style->slots[side[1]], 0, sizeof(StyleSlot));
  }
}

void overflow_pair(ComputedStyle *style) {
  StyleSlot &x = style->slots[PROP_OVERFLOW_X], &y = style->slots[PROP_OVERFLOW_Y];
  // The numbers are looked up for overflow-x and used on both slots, which relies on the two
  // properties numbering their keywords alike.
  uint8_t visible = static_cast<uint8_t>(keyword(PROP_OVERFLOW_X, "visible"));
  uint8_t clip = static_cast<uint8_t>(keyword(PROP_OVERFLOW_X, "clip"));
  uint8_t hidden = static_cast<uint8_t>(keyword(PROP_OVERFLOW_X, "hidden"));
  uint8_t auto_ = static_cast<uint8_t>(keyword(PROP_OVERFLOW_X, "auto"));
  uint8_t ox = x.keyword, oy = y.keyword;
  // An axis may stay visible or clip only if the other one is too. With x visible and y hidden, x
  // becomes auto; with x clip and y auto, x becomes hidden. At most one of the two calls below
  // changes anything.
  auto fix = [&](StyleSlot &s, uint8_t other) {
    if (other == visible || other == clip) return;
    if (s.keyword == visible)
      s.keyword = auto_;
    else if (s.keyword == clip)
      s.keyword = hidden;
  };
  fix(x, oy);
  fix(y, ox);
}

// Reads three 8-byte words from each slot, so a slot must be at least 24 bytes and its unused
// bytes must be settled beforehand, as intern_style does.
uint64_t hash_slots(const ComputedStyle *style) {
  uint64_t h = 0x811c9dc5u, words[3];
  for (const StyleSlot &s : style->slots) {
    memcpy(words, &s, sizeof words);
    for (uint64_t w : words) {
      h = (h ^ w) * 0x100000001b3ull;
      // Multiplication carries bits upwards only; this folds high bits back so that they reach the
      // low bits that pick a bucket.
      h ^= h >> 29;
    }
  }
  return h;
}

// A CSS-wide keyword as a WIDE_ code, 0 for anything else.
int32_t wide_keyword(const char *text) {
  while (*text == ' ') text++;
  if (ascii_ieq(text, "initial")) return WIDE_INITIAL;
  if (ascii_ieq(text, "inherit")) return WIDE_INHERIT;
  if (ascii_ieq(text, "unset") || ascii_ieq(text, "revert") || ascii_ieq(text, "revert-layer"))
    return WIDE_UNSET;
  return 0;
}

// A var()-dependent value substituted and reparsed into out: its wide code
// (WIDE_NONE with out filled), or WIDE_UNSET on failure.
int32_t substituted(StyleDb *db, const ComputedStyle *style, int32_t p, const Sval *w, Sval *out) {
  Buf text = {};
  bool ok = custom_substitute_text(db, style->custom, w->text ? w->text : "", &text);
  // The copy is NUL-terminated for wide_keyword and lets the buffer be freed before the early
  // returns.
  std::string value(text.data ? text.data : "", text.len);
  buf_free(&text);
  if (!ok) return WIDE_UNSET;
  // Wide keywords are tested before parsing, since a variable may hold nothing but inherit or
  // initial.
  if (int32_t wide = wide_keyword(value.c_str())) return wide;
  Cvlist values;
  css_component_values(value.data(), value.size(), &values);
  // Stays unset unless a parse below succeeds, so a value that turns out invalid after
  // substitution behaves as if the property were not declared.
  int32_t result = WIDE_UNSET;
  if (w->shorthand < 0) {
    if (parse_longhand_value(p, &values, out)) result = WIDE_NONE;
  } else {
    // The text belonged to a shorthand, so the whole shorthand is parsed again and the first value
    // for p is picked out. The other longhands repeat this for themselves when their rows are
    // computed.
    Svec all = {};
    if (parse_shorthand_value(static_cast<uint32_t>(w->shorthand), &values, &all))
      for (int32_t i = 0; i < all.count; i++)
        if (all.items[i].prop == p && result == WIDE_UNSET) {
          *out = all.items[i];
          // Ownership has moved to out; zeroing the item keeps svec_free from releasing what out
          // still uses.
          memset(&all.items[i], 0, sizeof(Sval));
          result = WIDE_NONE;
        }
    svec_free(&all);
  }
  cvlist_free(&values);
  return result;
}

// The initial value's computed slot, kept in the database when it reads nothing of the element.
void initial_value(StyleDb *db, int32_t p, ComputeContext &ctx, StyleSlot &slot) {
  // 0 means not yet known, 1 that the slot is kept and can be copied, 2 that it depends on the
  // element and is computed anew on each request.
  uint8_t &state = db->initial_state[p];
  if (state == 1) {
    slot = db->initial_slots[p];
    return;
  }
  compute_value(p, &db->initial[p], &ctx, &slot);
  if (state) return;
  state = compute_context_free(p, &db->initial[p]) ? 1 : 2;
  if (state == 1) db->initial_slots[p] = slot;
}

// The slot from a declaration's wide code, or from the declaration itself (WIDE_NONE).
void finish_row(StyleDb *db, ComputeContext &ctx, int32_t p, int32_t wide, const Sval *v) {
  StyleSlot &slot = ctx.style->slots[p];
  // A revert that gets this far has no usable declaration below it, so it acts like unset: inherit
  // for inherited properties, initial for the rest.
  if (wide == WIDE_UNSET || wide == WIDE_REVERT) wide = props[p].inherited ? WIDE_INHERIT : WIDE_INITIAL;
  // Inherit without a parent falls through to the initial value, which is what a root element
  // needs.
  if (wide == WIDE_INHERIT && ctx.parent)
    slot = ctx.parent->slots[p];
  else if (wide == WIDE_INHERIT || wide == WIDE_INITIAL)
    initial_value(db, p, ctx, slot);
  else
    compute_value(p, v, &ctx, &slot);
}

void compute_row(StyleDb *db, const CascadeWinners *w, ComputeContext &ctx, int32_t p) {
  const Sval *v = w->decl[p];
  // If the fallback is the winning declaration itself, the revert was written in a low origin and
  // has nothing beneath it, so the row is treated as undeclared.
  if (v && v->wide == WIDE_REVERT) v = w->revert[p] == v ? nullptr : w->revert[p];
  if (!v) return finish_row(db, ctx, p, WIDE_UNSET, nullptr);
  if (v->wide != WIDE_UNPARSED) return finish_row(db, ctx, p, v->wide, v);
  Sval parsed = {};
  // The substituted value lives in parsed for just this call. Its address is taken before it is
  // filled, but substituted finishes before finish_row starts.
  finish_row(db, ctx, p, substituted(db, ctx.style, p, v, &parsed), &parsed);
  parsed.prop = static_cast<int16_t>(p);
  sval_free(&parsed);
}

// A row without a declaration whose slot is the parent's or a kept initial one: true when filled.
inline bool plain_row(const StyleDb *db, const CascadeWinners *w, ComputeContext &ctx, int32_t p) {
  if (w->decl[p]) return false;
  // An inherited property needs a parent to copy from, and another one needs a kept initial slot.
  // Refusing in the remaining cases sends the row to compute_row, which also fills the initial
  // cache on first use.
  if (props[p].inherited ? !ctx.parent : db->initial_state[p] != 1) return false;
  ctx.style->slots[p] = props[p].inherited ? ctx.parent->slots[p] : db->initial_slots[p];
  return true;
}

// Font-size itself is computed with the parent's em; later rows need the element's own. With a
// 20px parent and font-size 2em the size is 40px, and a following 1em is 40px too. Properties
// numbered before font-size still see the parent's em.
void after_font_size(ComputeContext &ctx) {
  ctx.units.em = ctx.style->slots[PROP_FONT_SIZE].value.len.px;
  ctx.units.ex = ctx.units.ch = ctx.units.em / 2;
  // On the root, rem was the passed-in size while its own font-size was computed and follows the
  // new size from here on.
  if (ctx.root) ctx.units.rem = ctx.units.em;
}

float parent_em(const StyleDb *db, const ComputedStyle *parent) {
  return parent ? parent->slots[PROP_FONT_SIZE].value.len.px : 16 * db->units.zoom;
}

ComputedStyle *new_record() {
  // Zeroed memory gives fields nobody writes a fixed value, which the hashing and memcmp in
  // intern_style depend on. The record is scratch: callers intern it and free it.
  ComputedStyle *style = static_cast<ComputedStyle *>(calloc(1, sizeof(ComputedStyle)));
  if (!style) out_of_memory();
  return style;
}

// em from the parent (16 x zoom without one), ex = ch = em / 2.
ComputeContext context_for(StyleDb *db, const ComputedStyle *parent, ComputedStyle *style, float rem) {
  ComputeContext ctx = {};
  ctx.db = db;
  ctx.parent = parent;
  ctx.style = style;
  ctx.units = db->units;
  ctx.units.em = parent_em(db, parent);
  ctx.units.rem = rem;
  ctx.units.ex = ctx.units.ch = ctx.units.em / 2;
  return ctx;
}

// Names searched one by one up to this many winners, then through the slots.
constexpr int32_t CUSTOM_SCAN_LIMIT = 16;

// Hashing the address works because apply_custom interns names through db_string, so equal names
// share a pointer. The mask requires cap to be a power of two.
uint32_t pointer_slot(const char *name, int32_t cap) {
  uint64_t h = reinterpret_cast<uintptr_t>(name) * 0x9e3779b97f4a7c15ull;
  return static_cast<uint32_t>(h >> 32) & static_cast<uint32_t>(cap - 1);
}

// Linear probing that ends at a free slot, so the table must never be full and the name must not
// be in it yet.
void custom_slot_put(CascadeWinners *w, int32_t k) {
  uint32_t at = pointer_slot(w->customs[k].name, w->slot_cap);
  while (w->custom_slots[at] >= 0) at = (at + 1) & static_cast<uint32_t>(w->slot_cap - 1);
  w->custom_slots[at] = k;
}

// Slots at most half full.
void custom_slots_make(CascadeWinners *w) {
  // The +1 leaves room for the entry about to be added. With 16 entries 34 slots are needed and 64
  // suffice; with 32 it is 66, so the table doubles to 128. Old positions depend on the mask, so
  // the entries are inserted afresh.
  int32_t cap = 64;
  while (cap < (w->custom_count + 1) * 2) cap *= 2;
  free(w->custom_slots);
  w->custom_slots = static_cast<int32_t *>(xmalloc(sizeof(int32_t) * static_cast<size_t>(cap)));
  w->slot_cap = cap;
  for (int32_t i = 0; i < cap; i++) w->custom_slots[i] = -1;
  for (int32_t k = 0; k < w->custom_count; k++) custom_slot_put(w, k);
}

// The index of the name's entry, custom_count when it has none.
int32_t custom_winner(CascadeWinners *w, const char *name) {
  // A short list is scanned directly. The table is built when a lookup finds 16 winners, and from
  // then on it is used until winners_clear drops it.
  if (w->custom_count < CUSTOM_SCAN_LIMIT && !w->custom_slots) {
    int32_t k = 0;
    while (k < w->custom_count && w->customs[k].name != name) k++;
    return k;
  }
  // Growing here, before the caller adds anything, lets apply_custom put its new entry without a
  // check of its own.
  if (!w->custom_slots || (w->custom_count + 1) * 2 > w->slot_cap) custom_slots_make(w);
  for (uint32_t at = pointer_slot(name, w->slot_cap);;
       at = (at + 1) & static_cast<uint32_t>(w->slot_cap - 1)) {
    int32_t k = w->custom_slots[at];
    if (k < 0) return w->custom_count;
    if (w->customs[k].name == name) return k;
  }
}

CustomProps *custom_set(StyleDb *db, const CascadeWinners *w, const ComputedStyle *parent) {
  // One element more than needed, so an element without custom properties does not ask for zero
  // bytes. The list is needed just for the call below.
  CustomWinner *list = static_cast<CustomWinner *>(xmalloc(sizeof(CustomWinner) * (w->custom_count + 1u)));
  for (int32_t i = 0; i < w->custom_count; i++)
    list[i] = CustomWinner{w->customs[i].name, w->customs[i].value};
  CustomProps *set = custom_props_compute(db, parent ? parent->custom : nullptr, list, w->custom_count);
  free(list);
  return set;
}

}  // namespace

// Packs the cascade's criteria so that a plain integer comparison decides. From the top: 3 bits
// origin, 2 context, 1 attached, 12 layer, 27 specificity, 19 order. Each field is capped or
// masked to its width, as an overflow would change a stronger criterion.
uint64_t cascade_key(int32_t origin, int32_t important, int32_t attached, int32_t context, int32_t layer,
                     uint32_t specificity, uint32_t order) {
  // Importance reverses the origins and lifts them above normal ones: 0, 1 and 2 stay as they are
  // when normal and become 5, 4 and 3 when important.
  uint64_t o = important ? 5 - origin : origin;
  uint64_t weight = context_weight[context & 3];
  if (important) weight = 3 - weight;
  // A negative layer counts as 0 and numbers above 4095 share the last place. Importance reverses
  // layers as well, so layer 3 becomes 4092 and beats layer 4 at 4091.
  uint64_t l = capped(layer < 0 ? 0 : static_cast<uint64_t>(layer), 4095);
  if (important) l = 4095 - l;
  // Specificity arrives as 10-bit columns and is repacked into 9-bit ones that saturate at 511.
  // For example 0x100801 has columns 1, 2 and 1, giving 1 << 18 | 2 << 9 | 1 = 263169.
  uint64_t selector_bits = capped(specificity >> 20, 511) << 18 |
                           capped((specificity >> 10) & 0x3ff, 511) << 9 | capped(specificity & 0x3ff, 511);
  return o << 61 | weight << 59 | static_cast<uint64_t>(attached ? 1 : 0) << 58 | l << 46 |
         selector_bits << 19 | capped(order, 524287);
}

// Prepares the record for another element but keeps the custom array's allocation for reuse. The
// memset zeroes custom_count, so old entries are no longer seen.
void winners_clear(CascadeWinners *w) {
  CustomEntry *customs = w->customs;
  int32_t cap = w->custom_cap;
  free(w->custom_slots);
  memset(w, 0, sizeof *w);
  w->customs = customs;
  w->custom_cap = cap;
}

// Frees the two arrays, not the record or the declarations it points to, which are borrowed.
void winners_free(CascadeWinners *w) {
  free(w->customs);
  free(w->custom_slots);
  w->customs = nullptr;
  w->custom_count = w->custom_cap = 0;
  w->custom_slots = nullptr;
  w->slot_cap = 0;
}

void apply_declarations(CascadeWinners *w, const Svec *decls, const CascadeSource *s) {
  for (int32_t i = 0; i < decls->count; i++) {
    const Sval *v = &decls->items[i];
    enter(w, v,
          cascade_key(s->origin, v->important, s->attached, s->context, s->layer, s->specificity, s->order));
  }
}

// The key is used as given for the whole list, so the important flag of a declaration has no
// effect on its rank here.
void apply_with_key(CascadeWinners *w, const Svec *decls, uint64_t key) {
  for (int32_t i = 0; i < decls->count; i++) enter(w, &decls->items[i], key);
}

void apply_custom(StyleDb *db, CascadeWinners *w, const CustomDecl *decls, int32_t count,
                  const CascadeSource *s) {
  for (int32_t i = 0; i < count; i++) {
    const CustomDecl &d = decls[i];
    uint64_t key =
        cascade_key(s->origin, d.important, s->attached, s->context, s->layer, s->specificity, s->order);
    // Interning comes first because custom_winner compares pointers, not text.
    const char *name = db_string(db, d.name, strlen(d.name));
    int32_t k = custom_winner(w, name);
    if (k == w->custom_count) {
      array_grow(w->customs, w->custom_count, w->custom_cap, 8);
      w->customs[w->custom_count++] = CustomEntry{name, d.value, key};
      // Without a table the entry is found by scanning, so there is nothing to update. When one
      // exists, custom_winner has just made sure it has room.
      if (w->custom_slots) custom_slot_put(w, k);
    } else if (key >= w->customs[k].key) {
      w->customs[k].value = d.value;
      w->customs[k].key = key;
    }
  }
}

ComputedStyle *cascade_style(float root_font_size, StyleDb *db, const CascadeWinners *w,
                             const ComputedStyle *parent, int32_t root) {
  ComputedStyle *style = new_record();
  // Custom properties come first because rows with var() read style->custom while they are
  // computed.
  style->custom = custom_set(db, w, parent);
  ComputeContext ctx = context_for(db, parent, style, root_font_size);
  ctx.root = root;
  // color_dark is global state for the computation below. It has to be restored before returning,
  // or the next element would be computed under this one's scheme.
  int saved_dark = color_dark;
  // Color-scheme is computed ahead of the loop since it decides color_dark for the other rows, and
  // is then skipped there.
  compute_row(db, w, ctx, PROP_COLOR_SCHEME);
  if (style_dark(db, style)) color_dark = 1;
  for (int32_t p = 0; p < PROP_COUNT; p++) {
    if (p == PROP_COLOR_SCHEME) continue;
    if (!plain_row(db, w, ctx, p)) compute_row(db, w, ctx, p);
    if (p == PROP_FONT_SIZE) after_font_size(ctx);
  }
  color_dark = saved_dark;
  // Fix-ups must precede interning: the interned record may be shared by many elements and must
  // not be changed afterwards.
  fixup_style(style, parent, root);
  ComputedStyle *interned = intern_style(db, style);
  free(style);
  return interned;
}

// The order matters. Old box values are translated first so that they can be blockified, and the
// float of an absolute or fixed box is dropped before the display is settled. It works in place
// and expects the scratch record.
void fixup_style(ComputedStyle *style, const ComputedStyle *parent, int32_t root) {
  uint8_t position = style->slots[PROP_POSITION].keyword;
  bool out_of_flow =
      position == keyword(PROP_POSITION, "absolute") || position == keyword(PROP_POSITION, "fixed");
  webkit_box(style);
  if (out_of_flow) style->slots[PROP_FLOAT].keyword = static_cast<uint8_t>(keyword(PROP_FLOAT, "none"));
  StyleSlot &d = style->slots[PROP_DISPLAY];
  if (blockifies(style, parent, root, out_of_flow))
    for (const auto &pair : blockified)
      if (is_display(d, pair[0])) {
        set_display(d, pair[1]);
        break;
      }
  // The blockification table leaves contents alone, but a root must generate a box.
  if (root && is_display(d, "contents")) set_display(d, "block");
  clear_absent_borders(style);
  overflow_pair(style);
}

ComputedStyle *intern_style(StyleDb *db, const ComputedStyle *style) {
  ComputedStyle key;
  memcpy(&key, style, sizeof key);
  // Bytes 2 and 3 of a slot are cleared so that leftovers there cannot make equal styles hash or
  // compare differently. The stored copy is taken from this cleaned key.
  for (StyleSlot &s : key.slots) memset(reinterpret_cast<char *>(&s) + 2, 0, 2);
  uint64_t h64 = hash_slots(&key);
  uint32_t h = static_cast<uint32_t>(h64 ^ (h64 >> 32));
  const unsigned char *cp = reinterpret_cast<const unsigned char *>(&key.custom);
  // The custom set is mixed in and compared by address, not by content, so two styles match only
  // if they share the same set.
  for (size_t i = 0; i < sizeof key.custom; i++) h = (h ^ cp[i]) * 16777619u;
  ComputedStyle **head = &db->styles[h & (DB_STYLE_BUCKETS - 1)];
  // An existing record is returned as it is, so within one database pointer equality stands for
  // style equality.
  for (ComputedStyle *s = *head; s; s = s->next)
    if (s->hash == h && s->custom == key.custom && memcmp(s->slots, key.slots, sizeof key.slots) == 0)
      return s;
  ComputedStyle *s = static_cast<ComputedStyle *>(xmalloc(sizeof(ComputedStyle)));
  memcpy(s, &key, sizeof key);
  // Written after the memcpy, which copied whatever link and hash the source held.
  s->next = *head;
  s->hash = h;
  *head = s;
  return s;
}

ComputedStyle *anon_style(StyleDb *db, const ComputedStyle *parent) {
  // One anonymous style is kept per parent. Comparing addresses is enough because parents are
  // interned, and a null parent gets an entry of its own.
  for (int32_t i = 0; i < db->anon_count; i++)
    if (db->anon_styles[i].parent == parent) return db->anon_styles[i].style;
  ComputedStyle *style = new_record();
  style->custom = parent ? parent->custom : nullptr;
  // No root size is at hand, so rem is the default 16 times zoom; it is used for initial values
  // alone.
  ComputeContext ctx = context_for(db, parent, style, 16 * db->units.zoom);
  for (int32_t p = 0; p < PROP_COUNT; p++) {
    if (props[p].inherited && parent)
      style->slots[p] = parent->slots[p];
    else
      compute_value(p, &db->initial[p], &ctx, &style->slots[p]);
    if (p == PROP_FONT_SIZE) after_font_size(ctx);
  }
  // No rules apply to an anonymous box, so block is set by hand over the initial display. The
  // fix-ups still run afterwards because they also look at the parent.
  set_display(style->slots[PROP_DISPLAY], "block");
  fixup_style(style, parent, 0);
  ComputedStyle *interned = intern_style(db, style);
  free(style);
  db->anon_styles = static_cast<AnonStyle *>(
      xrealloc(db->anon_styles, sizeof(AnonStyle) * (static_cast<uint64_t>(db->anon_count) + 1)));
  db->anon_styles[db->anon_count++] = AnonStyle{parent, interned};
  return interned;
}

// The scheme is dark when it names dark without light, or names both and the media setting is
// dark. So "dark" gives 1, "light" gives 0, and "light dark" follows db->media.dark.
int style_dark(const StyleDb *db, const ComputedStyle *style) {
  const char *text = style->slots[PROP_COLOR_SCHEME].value.text;
  if (!text) return 0;
  bool dark = false, light = false;
  for (const char *p = text; *p;) {
    size_t n = strcspn(p, " \t\n");
    // Words of 8 or more characters can be neither keyword and would not fit the buffer with its
    // terminator. A length of 0 comes from leading white space, which the loop below steps over.
    if (n && n < 8) {
      char word[8];
      memcpy(word, p, n);
      word[n] = 0;
      dark = dark || ascii_ieq(word, "dark");
      light = light || ascii_ieq(word, "light");
    }
    p += n;
    while (*p == ' ' || *p == '\t' || *p == '\n') p++;
  }
  return dark && (!light || db->media.dark);
}
