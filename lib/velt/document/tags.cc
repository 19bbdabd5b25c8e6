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

constexpr size_t text_length(const char *s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

// The tags grouped by length and first letter: a group's tags, in table
// order, are compared byte by byte.
struct TagIndex {
  static constexpr size_t longest = 15;
  uint8_t first[longest + 1][27] = {};  // start of each group in order; [len][26] ends the length
  uint8_t order[TAG_COUNT] = {};        // tag indices, grouped
  uint8_t length[TAG_COUNT] = {};
  constexpr TagIndex() {
    for (unsigned t = 1; t < TAG_COUNT; t++) length[t] = static_cast<uint8_t>(text_length(tag_table[t]));
    unsigned at = 0;
    for (size_t len = 1; len <= longest; len++)
      for (int c = 0; c < 26; c++) {
        first[len][c] = static_cast<uint8_t>(at);
        for (unsigned t = 1; t < TAG_COUNT; t++)
          if (length[t] == len && tag_table[t][0] == 'a' + c) order[at++] = static_cast<uint8_t>(t);
        first[len][c + 1] = static_cast<uint8_t>(at);
      }
  }
};

constexpr TagIndex tag_index;
static_assert(TAG_COUNT <= 256, "tag indices fit a byte");

}  // namespace

uint16_t tag_lookup(const char *name, size_t len) {
  if (len == 0 || len > TagIndex::longest) return 0;
  unsigned c = static_cast<unsigned char>(name[0]) - 'a';
  if (c >= 26) return 0;
  for (unsigned i = tag_index.first[len][c], end = tag_index.first[len][c + 1]; i < end; i++) {
    unsigned t = tag_index.order[i];
    const char *known = tag_table[t];
    size_t k = 1;
    while (k < len && known[k] == name[k]) k++;
    if (k == len) return static_cast<uint16_t>(t);
  }
  return 0;
}

const char *tag_name(unsigned index) {
  return index >= 1 && index < TAG_COUNT ? tag_table[index] : "";
}
