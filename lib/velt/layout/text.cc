// Text shaping and measuring: glyphs by face through HarfBuzz, run widths
// with a cache for short runs, and font metrics; fixed proportions of the
// font size when no face is there or the fixed-metrics switch is on.
#include <stdlib.h>
#include <string.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <string>
#include <vector>

#include "document/slot_index.h"
#include "layout/layout.h"
#include "style/style.h"

uint64_t width_cache_stores;
uint64_t width_shaped_runs;

namespace {

float spacing(const ComputedStyle *style, int32_t prop) {
  if (!style || style->slots[prop].keyword) return 0;
  return style->slots[prop].value.len.px;
}

float font_size(const ComputedStyle *style) {
  return style ? style->slots[PROP_FONT_SIZE].value.len.px : 16 * doc_zoom();
}

// 0 normal, 1 small or petite caps, 2 all small or all petite caps.
int caps_mode(const ComputedStyle *style) {
  if (!style) return 0;
  if (kw(style, PROP_FONT_VARIANT_CAPS, "small-caps") || kw(style, PROP_FONT_VARIANT_CAPS, "petite-caps"))
    return 1;
  if (kw(style, PROP_FONT_VARIANT_CAPS, "all-small-caps") ||
      kw(style, PROP_FONT_VARIANT_CAPS, "all-petite-caps"))
    return 2;
  return 0;
}

// The run as shaped, with a mark per byte for glyphs at small-caps size.
struct Run {
  const char *text;
  size_t len;
  std::string copy;
  std::vector<uint8_t> small;
  bool is_small(size_t i) const { return !small.empty() && small[i]; }
};

void put2(std::string &s, uint32_t cp) {
  s += static_cast<char>(0xc0 | (cp >> 6));
  s += static_cast<char>(0x80 | (cp & 0x3f));
}

// Lower-case letters become upper case and small; a two-byte sequence is
// mapped only when its second byte is a continuation byte within the run.
void small_caps(Run &run, int mode) {
  const auto *t = reinterpret_cast<const unsigned char *>(run.text);
  run.small.assign(run.len, 0);
  for (size_t i = 0; i < run.len; i++) {
    unsigned char c = t[i];
    if (c >= 'a' && c <= 'z') {
      run.copy += static_cast<char>(c - 32), run.small[i] = 1;
    } else if (c >= 'A' && c <= 'Z') {
      run.copy += static_cast<char>(c), run.small[i] = mode == 2;
    } else if (c >= 0xc0 && c <= 0xdf && i + 1 < run.len && (t[i + 1] & 0xc0) == 0x80) {
      uint32_t cp = (uint32_t{c} & 0x1f) << 6 | (t[i + 1] & 0x3f);
      uint32_t up = other_case(cp, 1);
      bool mapped = up != cp && up >= 0x80 && up < 0x800;
      if (mapped)
        put2(run.copy, up);
      else
        run.copy.append(run.text + i, 2);
      run.small[i] = run.small[i + 1] = mapped || (mode == 2 && other_case(cp, 0) != cp);
      i++;
    } else {
      run.copy += static_cast<char>(c);
    }
  }
  run.text = run.copy.data();
}

// One code point: a lead byte below C0 stands alone; continuation bits are
// taken as they are, and a sequence cut by the run's end ends there.
uint32_t shape_decode(const char *text, size_t pos, size_t len, size_t *next) {
  const auto *t = reinterpret_cast<const unsigned char *>(text);
  unsigned char c = t[pos];
  size_t n = c < 0xc0 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
  uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
  size_t i = pos + 1;
  for (; i < pos + n && i < len; i++) cp = cp << 6 | (t[i] & 0x3f);
  *next = i;
  return cp;
}

// The glyphs of a run; a list that does not keep them only follows the pen.
struct GlyphList {
  Glyph *items = nullptr;
  int32_t count = 0, cap = 0;
  bool keep = true;
  Glyph scratch;
  Glyph &push() {
    if (!keep) return scratch;
    if (count == cap) {
      cap = cap ? cap * 2 : 32;
      items = static_cast<Glyph *>(xrealloc(items, sizeof(Glyph) * static_cast<size_t>(cap)));
    }
    Glyph &g = items[count++];
    memset(&g, 0, sizeof g);
    return g;
  }
};

float shape_fixed(const Run &run, float size, GlyphList &out) {
  float pen = 0;
  for (size_t i = 0, next; i < run.len; i = next) {
    uint32_t cp = shape_decode(run.text, i, run.len, &next);
    float s = run.is_small(i) ? size * 0.8f : size;
    Glyph &g = out.push();
    g = Glyph{-1, cp, pen, 0, s / 2, s, static_cast<uint32_t>(i)};
    pen += s / 2;
  }
  return pen;
}

hb_font_t *face_hb_font(FontFace *f) {
  if (!f->hb_font) {
    hb_face_t *face = hb_ft_face_create_referenced(f->ft_face);
    f->hb_font = hb_font_create(face);  // scaled in font units
    hb_face_destroy(face);
  }
  return f->hb_font;
}

// Shapes [from, to) of the run in one face; the pen carries on.
void shape_segment(const Run &run, size_t from, size_t to, int32_t face, float size, float &pen,
                   GlyphList &out) {
  FontFace *f = &faces[face];
  float k = size / static_cast<float>(f->units_per_em);
  static hb_buffer_t *buf = hb_buffer_create();  // reset for every segment; layout runs on one thread
  hb_buffer_reset(buf);
  hb_buffer_add_utf8(buf, run.text, static_cast<int>(run.len), static_cast<unsigned>(from),
                     static_cast<int>(to - from));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(face_hb_font(f), buf, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, nullptr);
  for (unsigned i = 0; i < n; i++) {
    Glyph &g = out.push();
    float advance = static_cast<float>(pos[i].x_advance) * k;
    g = Glyph{face,
              info[i].codepoint,
              pen + static_cast<float>(pos[i].x_offset) * k,
              -(static_cast<float>(pos[i].y_offset) * k),
              advance,
              size,
              info[i].cluster};
    pen += advance;
  }
}

// Segments of one face and one size; characters without a face are dropped.
float shape_faces(const ComputedStyle *style, const Run &run, float size, GlyphList &out) {
  float pen = 0;
  size_t i = 0;
  while (i < run.len) {
    size_t next;
    int32_t face = font_pick(style, shape_decode(run.text, i, run.len, &next));
    if (face < 0 || !face_open(&faces[face])) {
      i = next;
      continue;
    }
    bool small = run.is_small(i);
    size_t end = next;
    while (end < run.len && run.is_small(end) == small) {
      size_t after;
      uint32_t cp = shape_decode(run.text, end, run.len, &after);
      if (cp != ' ' && font_pick(style, cp) != face) break;
      end = after;
    }
    shape_segment(run, i, end, face, small ? size * 0.8f : size, pen, out);
    i = end;
  }
  return pen;
}

// Letter- and word-spacing move every glyph after the end of a cluster.
void apply_spacing(const Run &run, float letter, float word, GlyphList &out) {
  if (letter == 0 && word == 0) return;
  float sum = 0;
  for (int32_t i = 0; i < out.count; i++) {
    Glyph &g = out.items[i];
    g.x += sum;
    if (i + 1 < out.count && out.items[i + 1].cluster == g.cluster) continue;
    sum += letter;
    if (g.cluster < run.len && run.text[g.cluster] == ' ') sum += word;
  }
}

}  // namespace

namespace {

// The run's glyphs into the list; the pen's end, the sum of their advances.
float shape_run(const ComputedStyle *style, const char *text, size_t len, GlyphList &list) {
  Run run{text, len, {}, {}};
  int caps = caps_mode(style);
  if (caps && len) small_caps(run, caps);
  float size = font_size(style);
  float pen = fonts_stub() ? shape_fixed(run, size, list) : shape_faces(style, run, size, list);
  if (list.keep)
    apply_spacing(run, spacing(style, PROP_LETTER_SPACING), spacing(style, PROP_WORD_SPACING), list);
  return pen;
}

}  // namespace

int32_t text_shape(const ComputedStyle *style, const char *text, size_t len, Glyph **out) {
  GlyphList list;
  shape_run(style, text, len, list);
  *out = list.items;
  return list.count;
}

// The width cache: 4096 buckets of two entries, entry 0 the newer.
namespace {

struct WidthEntry {
  const ComputedStyle *style;
  uint32_t hash;
  uint8_t len;
  char text[31];
  float width;
};

WidthEntry width_cache[4096][2];

uint32_t run_hash(const ComputedStyle *style, const char *text, size_t len) {
  uint32_t h = 0x811c9dc5u;
  for (size_t i = 0; i < len; i++) {
    h ^= static_cast<unsigned char>(text[i]);
    h *= 16777619u;
  }
  return h ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(style));
}

bool entry_is(const WidthEntry &e, const ComputedStyle *style, uint32_t hash, const char *text, size_t len) {
  return e.style == style && e.hash == hash && e.len == len && memcmp(e.text, text, len) == 0;
}

// The advances added in glyph order, which is where the pen ends; the
// glyphs themselves are not kept.
float shaped_width(const ComputedStyle *style, const char *text, size_t len) {
  GlyphList pen_only;
  pen_only.keep = false;
  float w = shape_run(style, text, len, pen_only);
  float letter = spacing(style, PROP_LETTER_SPACING), word = spacing(style, PROP_WORD_SPACING);
  if (letter == 0 && word == 0) return w;
  for (size_t i = 0; i < len; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xc0) != 0x80) w += letter;
    if (c == ' ') w += word;
  }
  return w;
}

// Shaped widths by everything text_shape and shaped_width read of a style:
// the face list, size, caps keyword and spacing, with the fixed-metrics
// switch and the document whose web faces are visible. Styles that differ
// only in other properties share their entries; runs of any length are kept.
struct ShapeKey {
  int32_t faces[8];
  int32_t face_count;
  float size, letter, word;
  int32_t caps_keyword, stub;
  const Node *document;
};

struct ShapedEntry {
  uint64_t hash;
  uint32_t key, len;
  size_t at;  // text bytes in the arena
  float width;
};

struct ShapedCache {
  std::vector<ShapeKey> keys;
  std::vector<ShapedEntry> entries;
  SlotIndex index;
  std::string arena;
};

ShapedCache shaped_cache;

// Beyond these the cache starts again empty.
constexpr size_t SHAPED_ARENA_LIMIT = size_t{32} << 20, SHAPED_ENTRY_LIMIT = size_t{1} << 20;

ShapeKey shape_key(const ComputedStyle *style) {
  ShapeKey k;
  memset(&k, 0, sizeof k);
  k.stub = fonts_stub();
  if (!k.stub) {
    const int32_t *list = nullptr;
    k.face_count = font_list(style, &list);
    memcpy(k.faces, list, sizeof(int32_t) * static_cast<size_t>(k.face_count));
  }
  k.size = font_size(style);
  k.letter = spacing(style, PROP_LETTER_SPACING);
  k.word = spacing(style, PROP_WORD_SPACING);
  k.caps_keyword = style->slots[PROP_FONT_VARIANT_CAPS].keyword;
  k.document = font_doc;
  return k;
}

uint32_t key_index(const ShapeKey &k) {
  std::vector<ShapeKey> &keys = shaped_cache.keys;
  for (size_t i = keys.size(); i-- > 0;)
    if (memcmp(&keys[i], &k, sizeof k) == 0) return static_cast<uint32_t>(i);
  keys.push_back(k);
  return static_cast<uint32_t>(keys.size() - 1);
}

uint64_t shaped_hash(uint32_t key, const char *text, size_t len) {
  uint64_t h = 0xcbf29ce484222325ull ^ (uint64_t{key} * 0x9e3779b97f4a7c15ull);
  for (size_t i = 0; i < len; i++) h = (h ^ static_cast<unsigned char>(text[i])) * 0x100000001b3ull;
  return h ^ (h >> 32);
}

void shaped_clear() {
  shaped_cache = ShapedCache{};
}

float shared_width(const ComputedStyle *style, const char *text, size_t len) {
  if (!style) return shaped_width(style, text, len);
  ShapedCache &c = shaped_cache;
  uint32_t key = key_index(shape_key(style));
  uint64_t hash = shaped_hash(key, text, len);
  int64_t found = c.index.find(hash, [&](size_t i) {
    const ShapedEntry &e = c.entries[i];
    return e.hash == hash && e.key == key && e.len == len && memcmp(c.arena.data() + e.at, text, len) == 0;
  });
  if (found >= 0) return c.entries[static_cast<size_t>(found)].width;
  float w = shaped_width(style, text, len);
  width_shaped_runs++;
  if (c.arena.size() + len > SHAPED_ARENA_LIMIT || c.entries.size() >= SHAPED_ENTRY_LIMIT) {
    ShapeKey k = c.keys[key];
    shaped_clear();
    key = key_index(k);
  }
  c.index.reserve_one(c.entries, 4096);
  c.entries.push_back(ShapedEntry{hash, key, static_cast<uint32_t>(len), c.arena.size(), w});
  c.arena.append(text, len);
  c.index.put(hash, c.entries.size() - 1);
  return w;
}

float cached_width(const ComputedStyle *style, const char *text, size_t len) {
  uint32_t hash = run_hash(style, text, len);
  WidthEntry *bucket = width_cache[hash & 0xfff];
  for (int i = 0; i < 2; i++)
    if (entry_is(bucket[i], style, hash, text, len)) return bucket[i].width;
  float w = shared_width(style, text, len);
  bucket[1] = bucket[0];
  WidthEntry &e = bucket[0];
  e.style = style, e.hash = hash, e.len = static_cast<uint8_t>(len), e.width = w;
  memcpy(e.text, text, len);
  width_cache_stores++;
  return w;
}

float fixed_width(const ComputedStyle *style, const char *text, size_t len) {
  float half = font_size(style) / 2;
  float letter = spacing(style, PROP_LETTER_SPACING), word = spacing(style, PROP_WORD_SPACING);
  float w = 0;
  for (size_t i = 0; i < len; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xc0) == 0x80) continue;
    w += half + letter;
    if (c == ' ') w += word;
  }
  return w;
}

}  // namespace

float text_width(const ComputedStyle *style, const char *text, size_t len) {
  if (fonts_stub() && caps_mode(style) == 0) return fixed_width(style, text, len);
  return len <= 30 ? cached_width(style, text, len) : shared_width(style, text, len);
}

void font_metrics(const ComputedStyle *style, float out[3]) {
  float size = font_size(style);
  int32_t face = fonts_stub() ? -1 : font_primary(style);
  if (face >= 0) return face_metrics(face, out, size);
  out[0] = 0.75f * size;
  out[1] = 0.25f * size;
  out[2] = 1.25f * size;
}

void width_cache_clear(void) {
  memset(width_cache, 0, sizeof width_cache);
  shaped_clear();
}
