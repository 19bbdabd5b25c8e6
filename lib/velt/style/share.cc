// Styles shared within one styling call: a target whose cascade enters the
// same matched rules, in the same order, over the same parent style gets the
// style computed for the first such target, without computing it again.
#include <string.h>

#include <vector>

#include "style/engine.h"

namespace {

struct ShareEntry {
  uint64_t hash;
  const ComputedStyle *parent;
  float root_font_size;
  int32_t root;
  uint32_t pseudo;
  uint32_t first, count;  // refs of the key in the pool
  ComputedStyle *style;
  int32_t viewport_units;
};

struct ShareCache {
  const StyleDb *db = nullptr;
  int32_t depth = 0;
  std::vector<ShareRef> pool;
  std::vector<ShareEntry> entries;
  std::vector<uint32_t> slots;  // entry index + 1, 0 empty; a power of two long
};

// Styling runs on one thread at a time.
ShareCache share;

bool same_key(const ShareEntry &e, const ShareKey &k) {
  if (e.hash != k.hash || e.parent != k.parent || e.root != k.root || e.pseudo != k.pseudo ||
      e.count != static_cast<uint32_t>(k.count) ||
      memcmp(&e.root_font_size, &k.root_font_size, sizeof(float)) != 0)
    return false;
  const ShareRef *a = share.pool.data() + e.first;
  for (int32_t i = 0; i < k.count; i++)
    if (a[i].rule != k.refs[i].rule || a[i].specificity != k.refs[i].specificity ||
        a[i].context != k.refs[i].context)
      return false;
  return true;
}

void slots_grow() {
  std::vector<uint32_t> grown(share.slots.empty() ? 1024 : share.slots.size() * 2, 0);
  size_t mask = grown.size() - 1;
  for (size_t i = 0; i < share.entries.size(); i++) {
    size_t at = share.entries[i].hash & mask;
    while (grown[at]) at = (at + 1) & mask;
    grown[at] = static_cast<uint32_t>(i + 1);
  }
  share.slots.swap(grown);
}

void share_reset() {
  share.db = nullptr;
  share.pool = {};
  share.entries = {};
  share.slots = {};
}

}  // namespace

void style_share_begin(const StyleDb *db) {
  if (share.depth++ == 0) {
    share_reset();
    share.db = db;
  }
}

void style_share_end(void) {
  if (share.depth > 0 && --share.depth == 0) share_reset();
}

void share_key_hash(ShareKey *key) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 0x100000001b3ull;
    h ^= h >> 29;
  };
  uint32_t rfs;
  memcpy(&rfs, &key->root_font_size, sizeof rfs);
  mix(reinterpret_cast<uintptr_t>(key->parent));
  mix((uint64_t{rfs} << 32) | (uint64_t{key->pseudo} << 1) | (key->root ? 1 : 0));
  for (int32_t i = 0; i < key->count; i++) {
    const ShareRef &r = key->refs[i];
    mix(reinterpret_cast<uintptr_t>(r.rule));
    mix((uint64_t{r.specificity} << 8) | r.context);
  }
  key->hash = h;
}

ComputedStyle *share_find(const StyleDb *db, const ShareKey *key, int32_t *viewport_units) {
  if (share.db != db || share.slots.empty()) return nullptr;
  size_t mask = share.slots.size() - 1;
  for (size_t at = key->hash & mask; share.slots[at]; at = (at + 1) & mask) {
    const ShareEntry &e = share.entries[share.slots[at] - 1];
    if (!same_key(e, *key)) continue;
    *viewport_units = e.viewport_units;
    return e.style;
  }
  return nullptr;
}

void share_store(const StyleDb *db, const ShareKey *key, ComputedStyle *style, int32_t viewport_units) {
  if (share.db != db || !share.depth) return;
  if (2 * (share.entries.size() + 1) > share.slots.size()) slots_grow();
  ShareEntry e = {key->hash,
                  key->parent,
                  key->root_font_size,
                  key->root,
                  key->pseudo,
                  static_cast<uint32_t>(share.pool.size()),
                  static_cast<uint32_t>(key->count),
                  style,
                  viewport_units};
  share.pool.insert(share.pool.end(), key->refs, key->refs + key->count);
  share.entries.push_back(e);
  size_t mask = share.slots.size() - 1, at = key->hash & mask;
  while (share.slots[at]) at = (at + 1) & mask;
  share.slots[at] = static_cast<uint32_t>(share.entries.size());
}

int share_active(const StyleDb *db) {
  return share.depth > 0 && share.db == db;
}
