// Interned strings, colours and calc trees of a style database, and the
// media state a database is made with.
#include <stdlib.h>
#include <string.h>

#include "style/style.h"

// Header and text are one allocation. db_string hands out pointers to bytes, so an entry must stay
// in place until intern_free; growing the table only needs to relink it.
struct InternedString {
  InternedString *next;
  uint32_t hash;
  uint64_t length;
  char bytes[];  // NUL-terminated
};

struct InternedColor {
  InternedColor *next;
  CssColor color;
};

namespace {

// FNV-1a, 32 bits.
uint32_t fnv1a(const void *data, uint64_t length) {
  const unsigned char *p = static_cast<const unsigned char *>(data);
  uint32_t h = 0x811c9dc5u;
  for (uint64_t i = 0; i < length; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}

// The colour's 40 bytes with the padding after its fields zeroed, so that
// equal colours compare equal with memcmp.
CssColor color_key(const CssColor *color) {
  CssColor key;
  memset(&key, 0, sizeof key);
  // Copies up to and including the one byte of sysindex, so a field placed after it would be left
  // out of the key.
  memcpy(&key, color, offsetof(CssColor, sysindex) + 1);
  return key;
}

}  // namespace

// Equal bytes give the same pointer, so callers can compare interned strings by address. Matching
// goes by length and memcmp, so embedded NULs are allowed.
const char *db_string(StyleDb *db, const char *bytes, uint64_t length) {
  uint32_t h = fnv1a(bytes, length);
  // Grown before head is taken, because the bucket array may be replaced.
  if (db->string_count >= db->string_buckets) buckets_double(db->strings, db->string_buckets, 1024);
  InternedString **head = &db->strings[h & (db->string_buckets - 1)];
  for (InternedString *e = *head; e; e = e->next)
    if (e->hash == h && e->length == length && memcmp(e->bytes, bytes, length) == 0) return e->bytes;
  db->string_count++;
  InternedString *e = static_cast<InternedString *>(xmalloc(sizeof(InternedString) + length + 1));
  e->next = *head;
  e->hash = h;
  e->length = length;
  memcpy(e->bytes, bytes, length);
  e->bytes[length] = 0;
  *head = e;
  return e->bytes;
}

const CssColor *db_color(StyleDb *db, const CssColor *color) {
  CssColor key = color_key(color);
  // This table has a fixed size, and the mask needs DB_COLOR_BUCKETS to be a power of two.
  InternedColor **head = &db->colors[fnv1a(&key, sizeof key) & (DB_COLOR_BUCKETS - 1)];
  for (InternedColor *e = *head; e; e = e->next)
    if (memcmp(&e->color, &key, sizeof key) == 0) return &e->color;
  InternedColor *e = static_cast<InternedColor *>(xmalloc(sizeof(InternedColor)));
  e->next = *head;
  // memcpy and not assignment, which need not preserve the zeroed padding that later comparisons
  // rely on.
  memcpy(&e->color, &key, sizeof key);
  *head = e;
  return &e->color;
}

Calc *db_calc(StyleDb *db, Calc *tree) {
  array_grow(db->calcs, db->calc_count, db->calc_cap, 16);
  db->calcs[db->calc_count++] = tree;
  return tree;
}

// Ends the life of every pointer that db_string, db_color and db_calc returned.
void intern_free(StyleDb *db) {
  for (uint32_t b = 0; b < db->string_buckets; b++)
    for (InternedString *e = db->strings[b], *next; e; e = next) {
      next = e->next;
      free(e);
    }
  free(db->strings);
  for (InternedColor *&head : db->colors)
    for (InternedColor *e = head, *next; e; e = next) {
      next = e->next;
      free(e);
    }
  for (int32_t i = 0; i < db->calc_count; i++) calc_release(db->calcs[i]);
  free(db->calcs);
}

// Sizes of zero or less fall back to 1024 by 768 and such a zoom to 1, before the division. A 1200
// wide viewport at zoom 1.5 is 800 CSS px.
float media_state_make(const StyleOptions *options, MediaState *out) {
  *out = MediaState{1024, 768, 0, 0, 0};
  if (!options) return 1;
  float zoom = options->zoom > 0 ? options->zoom : 1;
  out->width = static_cast<float>(options->viewport_width > 0 ? options->viewport_width : 1024) / zoom;
  out->height = static_cast<float>(options->viewport_height > 0 ? options->viewport_height : 768) / zoom;
  out->dark = options->dark;
  out->print = options->print;
  out->scripting = options->scripting;
  return zoom;
}
