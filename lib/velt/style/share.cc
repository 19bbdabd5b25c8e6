// Styles shared within one styling call: a target whose cascade enters the
// same matched rules, in the same order, over the same parent style gets the
// style computed for the first such target, without computing it again.
#include <string.h>

#include <vector>

#include "document/slot_index.h"
#include "style/engine.h"

namespace {

// The refs of a key sit in the shared pool and are named by offset, not address, because the pool
// can move when it grows.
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

// depth counts nested begin calls, and db is the database of the outermost one.
struct ShareCache {
  const StyleDb *db = nullptr;
  int32_t depth = 0;
  std::vector<ShareRef> pool;
  std::vector<ShareEntry> entries;
  SlotIndex index;
};

// Styling runs on one thread at a time.
ShareCache share;

// The root font size is compared by its bytes, as share_key_hash mixes them, so 0.0 and -0.0 are
// different keys in both places. The counts are matched before the refs, which keeps the loop
// inside both lists.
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

void share_reset() {
  share.db = nullptr;
  share.pool = {};
  share.entries = {};
  share.index = {};
}

}  // namespace

// A nested begin leaves the cache and its database alone. If it names another database, that one
// finds nothing and stores nothing here.
void style_share_begin(const StyleDb *db) {
  if (share.depth++ == 0) {
    share_reset();
    share.db = db;
  }
}

// An end without a begin is ignored, so depth does not go below 0.
void style_share_end(void) {
  if (share.depth > 0 && --share.depth == 0) share_reset();
}

// Fills key->hash, which share_find and share_store read without computing it. Equal keys must
// hash alike, so a field mixed in here must be one that same_key compares.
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
  if (share.db != db) return nullptr;
  int64_t at = share.index.find(key->hash, [key](size_t i) { return same_key(share.entries[i], *key); });
  if (at < 0) return nullptr;
  *viewport_units = share.entries[static_cast<size_t>(at)].viewport_units;
  return share.entries[static_cast<size_t>(at)].style;
}

void share_store(const StyleDb *db, const ShareKey *key, ComputedStyle *style, int32_t viewport_units) {
  if (share.db != db || !share.depth) return;
  share.index.reserve_one(share.entries, 1024);
  // first is the pool size before the refs are appended: with 5 refs in the pool, a key of 3 gets
  // first 5 and count 3, and the pool grows to 8.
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
  share.index.put(e.hash, share.entries.size() - 1);
}

int share_active(const StyleDb *db) {
  return share.depth > 0 && share.db == db;
}
