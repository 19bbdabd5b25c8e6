#include "document/tags.h"

#include <string.h>

static constexpr const char *tag_table[TAG_COUNT] = {
    "",
#define VELT_TAG(id, text) text,
#include "document/tag_list.inc"
#undef VELT_TAG
};

static_assert(TAG_COUNT == 125, "tag table size");
static_assert(TAG_A == 1 && TAG_SLOT == 97 && TAG_TEMPLATE == 111 && TAG_XMP == 124, "tag indices");

namespace {

// Names of up to 16 bytes as two zero-padded words, found by open addressing
// over a hash of the words, built once.
struct TagKey {
  uint64_t w[2];
  constexpr bool operator==(const TagKey &o) const { return w[0] == o.w[0] && w[1] == o.w[1]; }
};

constexpr TagKey key_of(const char *s, size_t n) {
  TagKey k = {{0, 0}};
  for (size_t i = 0; i < n; i++) k.w[i / 8] |= static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (8 * (i % 8));
  return k;
}

constexpr size_t text_length(const char *s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

struct TagIndex {
  static constexpr unsigned slots = 512;
  uint16_t slot[slots] = {};
  TagKey key[TAG_COUNT] = {};
  uint8_t length[TAG_COUNT] = {};
  constexpr TagIndex() {
    for (unsigned t = 1; t < TAG_COUNT; t++) {
      length[t] = static_cast<uint8_t>(text_length(tag_table[t]));
      key[t] = key_of(tag_table[t], length[t]);
      unsigned h = hash(key[t]);
      while (slot[h]) h = (h + 1) % slots;
      slot[h] = static_cast<uint16_t>(t);
    }
  }
  static constexpr unsigned hash(const TagKey &k) {
    uint64_t h = k.w[0] * 0x9E3779B97F4A7C15ull ^ k.w[1] * 0xC2B2AE3D27D4EB4Full;
    return static_cast<unsigned>(h >> 55);  // slots = 2^9
  }
};

static_assert(TagIndex::slots == 512);

constexpr TagIndex tag_index;

}  // namespace

uint16_t tag_lookup(const char *name, size_t len) {
  if (len == 0 || len > sizeof(TagKey)) return 0;
  TagKey k = key_of(name, len);
  for (unsigned h = TagIndex::hash(k);; h = (h + 1) % TagIndex::slots) {
    uint16_t t = tag_index.slot[h];
    if (!t) return 0;
    if (tag_index.key[t] == k && tag_index.length[t] == len) return t;  // NULs pad the key
  }
}

const char *tag_name(unsigned index) {
  return index >= 1 && index < TAG_COUNT ? tag_table[index] : "";
}
