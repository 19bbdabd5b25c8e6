// Selectors Level 4 matching, right to left, with CSS Scoping's shadow-tree
// selectors. The only state is per thread.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "css/selector.h"
#include "css/selector_internal.h"

namespace {

struct MemoEntry {
  const Sellist *list;
  const Node *node;
  int32_t result;
};

// Zero at thread start; beside the colour module's own per-thread dark flag.
struct MatchState {
  // Counts the match_complex calls now on the stack; the memo is emptied when the outermost one
  // starts, so its answers do not outlive a single top-level match.
  int32_t depth;
  // Counts stores rather than filled slots: the next store goes to memo_count % 16, so the oldest
  // entry is overwritten once 16 are held.
  int32_t memo_count;
  MemoEntry memo[16];
  // The shadow root and the :scope element both change what a selector matches, which is why
  // CacheKey carries them as well.
  Node *shadow;
  Node *scope;
};

__thread MatchState state;

// Sibling positions and :has() results kept between selector_cache_begin and
// selector_cache_end, for one document generation.
struct CacheKey {
  const void *list;
  // The tables use this differently: of_key sets 0, has_key sets the argument's index plus 1, and
  // first_matching sets -1 with a ComplexSel rather than a Sellist as the list pointer.
  int32_t index;
  const Node *node, *shadow, *scope;
  bool operator==(const CacheKey &o) const {
    return list == o.list && index == o.index && node == o.node && shadow == o.shadow && scope == o.scope;
  }
};

struct CacheKeyHash {
  size_t operator()(const CacheKey &k) const {
    uint64_t h = reinterpret_cast<uintptr_t>(k.node) * 0x9e3779b97f4a7c15ull;
    h ^= (reinterpret_cast<uintptr_t>(k.list) + static_cast<uint64_t>(k.index)) * 0xc2b2ae3d27d4eb4full;
    h ^= reinterpret_cast<uintptr_t>(k.shadow) * 0x165667b19e3779f9ull;
    h ^= reinterpret_cast<uintptr_t>(k.scope) * 0x27d4eb2f165667c5ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// 1-based position among the siblings of its kind, and their number.
struct SiblingPos {
  int32_t index, count;
};

// Positions of one parent's children are entered together, in sibling order,
// as one run of entries. A full style asks for them in tree order, so the
// next answer is usually a few entries after the last one: a cursor finds it
// there, in memory already at hand. Otherwise a hash index (open addressing
// in one array; a slot whose key has a null node is free) holds every
// INDEX_STRIDE-th entry of a run, reached by going back over the element's
// previous siblings; so building a run writes few scattered slots.
constexpr size_t INDEX_STRIDE = 16;

// Declared early because PosTable::find steps back over siblings with it.
Node *prev_elem(const Node *n);

template <class Key, class Hash> struct PosTable {
  struct Entry {
    const Node *node;
    // Number of the run the entry belongs to; near and find compare it so that counting forward
    // from one entry cannot end in the children of another parent.
    uint32_t run;
    SiblingPos pos;
  };
  struct Slot {
    Key key;
    uint32_t entry;
  };
  std::vector<Entry> entries;
  std::vector<Slot> slots;
  // Number of slots in use, from which begin_run works out whether the index must grow.
  size_t indexed = 0;
  uint32_t runs = 0;
  size_t run_start = 0;
  Key cursor_key{};
  size_t cursor = 0;  // an entry index, valid while cursor_key's node is set

  static const Node *node_of(const Key &k);
  static Key with_node(const Key &k, const Node *n);
  static bool same_run_key(const Key &a, const Key &b);
  // Linear probing that returns the slot holding k or the first free one. It needs a non-empty
  // table whose size is a power of two (for the mask) and at least one free slot, otherwise the
  // loop would not end; begin_run sees to these.
  Slot *slot_for(const Key &k) {
    size_t mask = slots.size() - 1;
    uint64_t h = Hash()(k);
    h = (h ^ (h >> 33)) * 0xff51afd7ed558ccdull;
    for (size_t i = (h ^ (h >> 33)) & mask;; i = (i + 1) & mask)
      if (!node_of(slots[i].key) || slots[i].key == k) return &slots[i];
  }
  // Only the few entries from the cursor on.
  const SiblingPos *near(const Key &k) {
    const Node *n = node_of(k);
    if (!node_of(cursor_key) || !same_run_key(cursor_key, k)) return nullptr;
    uint32_t run = entries[cursor].run;
    for (size_t i = cursor, end = std::min(entries.size(), cursor + 8); i < end && entries[i].run == run; i++)
      if (entries[i].node == n) return at(k, i);
    return nullptr;
  }
  // Needs the run to hold every element child in order. For the element at offset 37 of its run,
  // offsets 37 to 33 have no slot, then offset 32 is found after 5 steps back, and the answer is
  // that slot's entry plus 5. An indexed offset is at most 15 steps away, so 16 tries are enough.
  const SiblingPos *find(const Key &k) {
    if (const SiblingPos *p = near(k)) return p;
    if (slots.empty()) return nullptr;
    const Node *n = node_of(k);
    const Node *x = n;
    for (size_t back = 0; x && back < INDEX_STRIDE; back++, x = prev_elem(x)) {
      Slot *s = slot_for(with_node(k, x));
      if (!node_of(s->key)) continue;
      size_t i = s->entry + back;
      // The entry reached by counting must hold the very node asked for and be in the indexed
      // entry's run, else the key counts as unknown.
      if (i < entries.size() && entries[i].node == n && entries[i].run == entries[s->entry].run) return at(k, i);
      return nullptr;
    }
    return nullptr;
  }
  // Moves the cursor to the entry found, so that the next sibling's lookup can end in near. The
  // pointer returned goes into entries and holds only until a later run makes that vector grow.
  const SiblingPos *at(const Key &k, size_t i) {
    cursor_key = k;
    cursor = i;
    return &entries[i].pos;
  }
  // A new run for n keys, with room in the index at a load of at most a half.
  void begin_run(size_t n) {
    runs++;
    run_start = entries.size();
    // Doubled, not fitted: a pass of many runs copies the entries a few times only.
    if (entries.capacity() < entries.size() + n) entries.reserve(std::max(entries.size() + n, 2 * entries.capacity()));
    // The table is a power of two at least twice the slots needed. A run of 1000 keys in an empty
    // table needs 63 slots (offsets 0, 16, ... 992), so want goes from 16 up to 128.
    size_t want = 16;
    while (want < 2 * (indexed + n / INDEX_STRIDE + 1)) want *= 2;
    if (want <= slots.size()) return;
    std::vector<Slot> old(want, Slot{});
    // After the swap old holds the former slots, which are put in again because their places
    // depend on the table size. The entry numbers they carry stay right, as entries keeps its
    // order.
    old.swap(slots);
    for (const Slot &s : old)
      if (node_of(s.key)) *slot_for(s.key) = s;
  }
  // The next key of the run begun last, in sibling order.
  void put(const Key &k, SiblingPos pos) {
    size_t i = entries.size();
    entries.push_back(Entry{node_of(k), runs, pos});
    if ((i - run_start) % INDEX_STRIDE) return;
    Slot *s = slot_for(k);
    // A key that is already indexed is pointed at the newer run and not counted twice.
    if (!node_of(s->key)) indexed++;
    *s = Slot{k, static_cast<uint32_t>(i)};
  }
  bool empty() const { return entries.empty(); }
  // Named as in std::unordered_map so that MatchCache::empty can treat both kinds of table alike.
  size_t bucket_count() const { return entries.size(); }
  // Resetting cursor_key is what keeps near from reading an entry that is gone. The slots keep
  // their size, and begin_run sets run_start anew.
  void clear() {
    std::fill(slots.begin(), slots.end(), Slot{});
    entries.clear();
    indexed = 0;
    cursor_key = Key{};
  }
  void swap(PosTable &o) {
    entries.swap(o.entries);
    slots.swap(o.slots);
    std::swap(indexed, o.indexed);
    std::swap(runs, o.runs);
    std::swap(run_start, o.run_start);
    std::swap(cursor_key, o.cursor_key);
    std::swap(cursor, o.cursor);
  }
};

struct NodeHash {
  size_t operator()(const Node *n) const {
    uint64_t h = reinterpret_cast<uintptr_t>(n) * 0x9e3779b97f4a7c15ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// The specialisations let one table serve two keys: a bare node for plain and of-type positions,
// and a CacheKey where the answer also depends on a selector list and its context. C++ wants them
// declared before their first use.
template <> const Node *PosTable<const Node *, NodeHash>::node_of(const Node *const &k) { return k; }
template <> const Node *PosTable<CacheKey, CacheKeyHash>::node_of(const CacheKey &k) { return k.node; }
template <> const Node *PosTable<const Node *, NodeHash>::with_node(const Node *const &, const Node *n) {
  return n;
}
template <> CacheKey PosTable<CacheKey, CacheKeyHash>::with_node(const CacheKey &k, const Node *n) {
  CacheKey c = k;
  c.node = n;
  return c;
}
template <> bool PosTable<const Node *, NodeHash>::same_run_key(const Node *const &, const Node *const &) {
  return true;
}
template <> bool PosTable<CacheKey, CacheKeyHash>::same_run_key(const CacheKey &a, const CacheKey &b) {
  return a.list == b.list && a.index == b.index && a.shadow == b.shadow && a.scope == b.scope;
}

struct MatchCache {
  // Number of open selector_cache_begin calls; at 0 cache_usable refuses the tables.
  int32_t depth = 0;
  const Node *document = nullptr;
  uint64_t generation = 0;
  PosTable<const Node *, NodeHash> child_pos, type_pos;
  PosTable<CacheKey, CacheKeyHash> of_pos;  // index 0: not matching
  // Results of chain_bits, one entry for each relative selector and element.
  std::unordered_map<CacheKey, uint64_t, CacheKeyHash> has_bits;
  std::unordered_map<CacheKey, int32_t, CacheKeyHash> first_match;  // 0: no child matches
  // Sum of the siblings stepped over, which index_worthwhile compares with its threshold.
  std::unordered_map<const Node *, int64_t> long_scans;             // per parent, before its index
  void clear() {
    empty(long_scans);
    empty(first_match);
    empty(child_pos);
    empty(type_pos);
    empty(of_pos);
    empty(has_bits);
  }
  // clear() zeroes every bucket, so a table grown by a large pass is
  // dropped instead: a small pass after it costs what it holds.
  template <class Map> static void empty(Map &m) {
    // An empty table is left alone, which keeps the cost low when caches are opened and closed
    // around a single match.
    if (m.empty()) return;
    if (m.bucket_count() > 256) {
      Map fresh;
      fresh.swap(m);
    }
    else
      m.clear();
  }
};

thread_local MatchCache cache;

// Zero is turned into 1 because a zero hash means "none" in SimpleSel.a and ends the lists given
// to selector_filter_may_hold. Since letter case is folded, equal hashes are only a hint and
// callers still compare the text.
uint32_t key_hash(const char *text, size_t n) {
  uint32_t h = 0x811c9dc5u;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    h = (h ^ (c >= 'A' && c <= 'Z' ? c + 32 : c)) * 16777619u;
  }
  return h ? h : 1;
}

bool class_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The text points into the element's class attribute and has no terminator of its own, hence the
// length.
struct Word {
  const char *text;
  uint32_t length, hash;
};

// An element's id and class words with their hashes, kept while the caches are on.
struct ElementKeys {
  const Node *node = nullptr;
  uint64_t epoch = 0, generation = 0;
  const char *id = nullptr;
  uint32_t id_hash = 0, name_hash = 0;
  std::vector<Word> classes;
};

enum { KEY_SLOTS = 1024, FILTER_DEPTH_LIMIT = 4096 };

// The bits of selector_filter_may_hold.
struct Bloom : SelectorFilter {
  // Must set exactly the bits that selector_filter_may_hold tests, or matching selectors would be
  // skipped. For h = 0x10243 the first line sets bit 3 of w[1] and the second bit 1 of w[2].
  void add(uint32_t h) {
    w[(h >> 6) & 7] |= 1ull << (h & 63);
    w[(h >> 15) & 7] |= 1ull << ((h >> 9) & 63);
  }
};

// One element of the path from a top element down: the keys of it and its ancestors.
struct FilterLevel {
  const Node *node;
  // Cumulative: a level starts as a copy of the level above and adds its own node's keys, so going
  // back up the tree only means popping levels.
  Bloom bits;
};

struct KeyCache {
  // Raising the epoch makes all the slots stale at once without visiting them.
  uint64_t epoch = 0;
  std::vector<ElementKeys> slots;
  std::vector<FilterLevel> path;
};

thread_local KeyCache keys;

// True when the caches may be used for the element, emptied when its document changed.
bool cache_usable(const Node *e) {
  if (cache.depth == 0) return false;
  uint64_t generation = node_docdata(e)->generation;
  if (e->document != cache.document || generation != cache.generation) {
    cache.clear();
    keys.epoch++;
    keys.path.clear();
    cache.document = e->document;
    cache.generation = generation;
  }
  return true;
}

// A direct-mapped cache: two elements that share a slot replace each other, so the reference
// returned holds only until the next call. It checks the generation itself because simple_match
// gets here on cache.depth alone, without cache_usable.
const ElementKeys &element_keys(const Node *e) {
  // The slots are allocated when a thread first needs them.
  if (keys.slots.empty()) keys.slots.resize(KEY_SLOTS);
  ElementKeys &k = keys.slots[(reinterpret_cast<uintptr_t>(e) >> 4) % KEY_SLOTS];
  uint64_t generation = node_docdata(e)->generation;
  if (k.node == e && k.epoch == keys.epoch && k.generation == generation) return k;
  k.node = e;
  k.epoch = keys.epoch;
  k.generation = generation;
  k.id = velt_element_get_attr(e, "id");
  k.id_hash = k.id ? key_hash(k.id, strlen(k.id)) : 0;
  k.name_hash = key_hash(e->name, strlen(e->name));
  k.classes.clear();
  if (const char *cls = velt_element_get_attr(e, "class"))
    for (const char *p = cls; *p;) {
      while (*p && class_space(*p)) p++;
      const char *start = p;
      while (*p && !class_space(*p)) p++;
      if (p > start)
        k.classes.push_back(Word{start, static_cast<uint32_t>(p - start), key_hash(start, p - start)});
    }
  return k;
}

// Covers the three kinds of key that selector_ancestor_hashes gives out: type names, ids and
// classes. A kind given out there but not added here would make the filter reject selectors that
// do match.
void add_keys(Bloom &b, const Node *e) {
  const ElementKeys &k = element_keys(e);
  b.add(k.name_hash);
  if (k.id) b.add(k.id_hash);
  for (const Word &w : k.classes) b.add(w.hash);
}

// The filter of the element's ancestors, or null when too deep to keep.
const Bloom *ancestor_filter(const Node *e) {
  static const Bloom none = {};
  const Node *p = e->parent;
  if (!p || p->type != VELT_ELEMENT) return &none;
  std::vector<FilterLevel> &path = keys.path;
  while (!path.empty() && path.back().node != p && path.back().node != p->parent) path.pop_back();
  if (!path.empty() && path.back().node == p) return &path.back().bits;
  // Kept levels end at p's parent, or there are none and the path is built from the top.
  if (path.empty()) {
    // The ancestors are collected from p upwards and then entered in reverse, because each level
    // needs the bits of the one above it.
    std::vector<const Node *> chain;
    for (const Node *a = p; a && a->type == VELT_ELEMENT; a = a->parent) {
      // Null rather than a partial filter: one that lacked some ancestors would wrongly rule out
      // selectors.
      if (chain.size() >= FILTER_DEPTH_LIMIT) return nullptr;
      chain.push_back(a);
    }
    for (size_t i = chain.size(); i-- > 0;) {
      FilterLevel level{chain[i], path.empty() ? Bloom{} : path.back().bits};
      add_keys(level.bits, chain[i]);
      path.push_back(level);
    }
    return &path.back().bits;
  }
  if (path.size() >= FILTER_DEPTH_LIMIT) return nullptr;
  FilterLevel level{p, path.back().bits};
  add_keys(level.bits, p);
  path.push_back(level);
  return &path.back().bits;
}

// Opens the caches for one block and closes them on every way out; within an outer begin it only
// raises and lowers the depth, so what is stored lives on.
struct CacheScope {
  CacheScope() { selector_cache_begin(); }
  ~CacheScope() { selector_cache_end(); }
  CacheScope(const CacheScope &) = delete;
  CacheScope &operator=(const CacheScope &) = delete;
};

int lower(int c) {
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

bool bytes_eq(const char *a, const char *b, size_t n, bool ci) {
  if (!ci) return memcmp(a, b, n) == 0;
  for (size_t i = 0; i < n; i++)
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool text_eq(const char *a, const char *b, bool ci) {
  return ci ? ascii_ieq(a, b) : strcmp(a, b) == 0;
}

bool starts(const char *text, const char *prefix, bool ci) {
  size_t n = strlen(prefix);
  return strlen(text) >= n && bytes_eq(text, prefix, n, ci);
}

bool ends(const char *text, const char *suffix, bool ci) {
  size_t t = strlen(text), n = strlen(suffix);
  return t >= n && bytes_eq(text + t - n, suffix, n, ci);
}

bool contains(const char *text, const char *part, bool ci) {
  size_t t = strlen(text), n = strlen(part);
  // Written as a sum because t - n would wrap around in size_t when part is longer than text.
  for (size_t i = 0; i + n <= t; i++)
    if (bytes_eq(text + i, part, n, ci)) return true;
  return false;
}

bool is_elem(const Node *n) {
  return n && n->type == VELT_ELEMENT;
}

bool html_is(const Node *e, std::initializer_list<uint16_t> tags) {
  if (e->ns != VELT_NS_HTML) return false;
  for (uint16_t t : tags)
    if (e->tag == t) return true;
  return false;
}

bool form_element(const Node *e) {
  return html_is(e,
                 {TAG_BUTTON, TAG_FIELDSET, TAG_INPUT, TAG_OPTGROUP, TAG_OPTION, TAG_SELECT, TAG_TEXTAREA});
}

bool form_text_element(const Node *e) {
  return html_is(e, {TAG_INPUT, TAG_SELECT, TAG_TEXTAREA});
}

bool has_attr(const Node *e, const char *name) {
  return element_find_attr(e, name) != nullptr;
}

// In quirks mode ids and class names compare without regard to ASCII case.
bool quirks(const Node *e) {
  return node_docdata(e)->quirks == 1;
}

// HTML standard, "case-sensitivity of selectors": attribute values compared ASCII case-insensitively.
const char *const nocase_attr_names[] = {
    "accept",     "accept-charset", "align",     "alink",    "axis",     "bgcolor", "charset",
    "checked",    "clear",          "codetype",  "color",    "compact",  "declare", "defer",
    "dir",        "direction",      "disabled",  "enctype",  "face",     "frame",   "hreflang",
    "http-equiv", "lang",           "language",  "link",     "media",    "method",  "multiple",
    "nohref",     "noresize",       "noshade",   "nowrap",   "readonly", "rel",     "rev",
    "rules",      "scope",          "scrolling", "selected", "shape",    "target",  "text",
    "type",       "valign",         "valuetype", "vlink",
};
static_assert(sizeof nocase_attr_names / sizeof nocase_attr_names[0] == 46);

Node *prev_elem(const Node *n) {
  for (Node *s = n->prev_sibling; s; s = s->prev_sibling)
    if (s->type == VELT_ELEMENT) return s;
  return nullptr;
}

Node *next_elem(const Node *n) {
  for (Node *s = n->next_sibling; s; s = s->next_sibling)
    if (s->type == VELT_ELEMENT) return s;
  return nullptr;
}

bool same_type(const Node *a, const Node *b) {
  return a->ns == b->ns && strcmp(a->name, b->name) == 0;
}

// Pre-order successor of n that stays below stop.
Node *next_below(const Node *n, const Node *stop) {
  if (n->first_child) return n->first_child;
  for (; n && n != stop; n = n->parent)
    if (n->next_sibling) return n->next_sibling;
  return nullptr;
}

// The shadow context cleared around one match.
struct ShadowCleared {
  Node *saved = state.shadow;
  ShadowCleared() { state.shadow = nullptr; }
  ~ShadowCleared() { state.shadow = saved; }
};

// Simple selectors

bool attr_value_match(const SimpleSel &s, const char *v, bool ci) {
  const char *t = s.value ? s.value : "";
  switch (s.op) {
    case ATTR_EXISTS:
      return true;
    case ATTR_EQUALS:
      return text_eq(v, t, ci);
    case ATTR_WORD:
      return word_in(v, t, ci);
    case ATTR_DASH:
      // starts has shown that v is at least as long as t, so v[strlen(t)] is at worst the
      // terminator. With t "en", "en" and "en-US" match and "english" does not.
      return text_eq(v, t, ci) || (starts(v, t, ci) && v[strlen(t)] == '-');
    case ATTR_PREFIX:
      // An empty operand matches nothing for the prefix, suffix and substring operators, although
      // every text starts with the empty string.
      return *t && starts(v, t, ci);
    case ATTR_SUFFIX:
      return *t && ends(v, t, ci);
    case ATTR_CONTAINS:
      return *t && contains(v, t, ci);
  }
  return false;
}

bool attr_match(const SimpleSel &s, const Node *e) {
  const Attr *a = sel_find_attr(e, s.name);
  if (!a) return false;
  // A nonzero s.a means that s.b already holds the answer for this name; otherwise the name is
  // looked up in the table. Outside HTML elements only the i flag turns case off.
  bool ci = s.nocase || (e->ns == VELT_NS_HTML && (s.a ? s.b != 0 : sel_nocase_attr_name(s.name)));
  return attr_value_match(s, a->value, ci);
}

bool nesting_match(const Sellist *list, Node *e);

bool simple_match(const SimpleSel &s, const Sellist *list, Node *e);

// Pseudo-classes

using PcFn = bool (*)(const SimpleSel &, Node *);

// :scope shares this code by way of op 1, and falls back to the root test when no scope element is
// set.
bool pc_root(const SimpleSel &s, Node *e) {
  if (s.op == 1 && state.scope) return e == state.scope;
  return e->parent && e->parent->type == VELT_DOCUMENT;
}

// Comments and text of length zero do not count as content, but a text node of white space alone
// does.
bool pc_empty(const SimpleSel &, Node *e) {
  for (Node *c = e->first_child; c; c = c->next_sibling) {
    if (c->type == VELT_ELEMENT) return false;
    if (c->type == VELT_TEXT && c->d2.len) return false;
  }
  return true;
}

// An element whose parent is not an element, such as the root element of a document, is neither a
// first nor a last child here.
bool pc_first_child(const SimpleSel &, Node *e) {
  return !prev_elem(e) && is_elem(e->parent);
}
bool pc_last_child(const SimpleSel &, Node *e) {
  return !next_elem(e) && is_elem(e->parent);
}
bool pc_only_child(const SimpleSel &s, Node *e) {
  return pc_first_child(s, e) && pc_last_child(s, e);
}

bool type_sibling(Node *e, bool later) {
  for (Node *s = later ? next_elem(e) : prev_elem(e); s; s = later ? next_elem(s) : prev_elem(s))
    if (same_type(s, e)) return true;
  return false;
}

bool pc_first_of_type(const SimpleSel &, Node *e) {
  return !type_sibling(e, false);
}
bool pc_last_of_type(const SimpleSel &, Node *e) {
  return !type_sibling(e, true);
}
bool pc_only_of_type(const SimpleSel &, Node *e) {
  return !type_sibling(e, false) && !type_sibling(e, true);
}

// Selectors Level 4, section 14.4: n is the 1-based position; 64-bit so that
// a and b at the 32-bit limits cannot overflow.
bool anb_holds(const SimpleSel &s, int64_t n) {
  int64_t a = s.a, d = n - s.b;
  if (a == 0) return d == 0;
  return d % a == 0 && d / a >= 0;
}

// Siblings counted one by one before the position caches are asked.
constexpr int32_t NTH_SCAN_LIMIT = 32;

// Decides whether sibling x moves e's position on: the same type for the of-type forms, otherwise
// every element, or those matching the "of" list when there is one.
bool nth_counts(const SimpleSel &s, bool of_type, const Node *e, const Node *x) {
  return of_type ? same_type(x, e) : !s.arg || sellist_match(s.arg, const_cast<Node *>(x));
}

// Fills both position tables for one parent. For the children p, div, p the type positions are 1
// of 2, 1 of 1 and 2 of 2; the first count is known only after the last child, so the type run is
// written in a second loop that reads the final counts through the kept pointers.
void index_children(const Node *parent) {
  std::vector<const Node *> kids;
  for (const Node *c = parent->first_child; c; c = c->next_sibling)
    if (c->type == VELT_ELEMENT) kids.push_back(c);
  int32_t count = static_cast<int32_t>(kids.size());
  std::unordered_map<std::string, int32_t> per_type;
  std::vector<int32_t> type_index(kids.size());
  std::vector<const int32_t *> type_count(kids.size());  // map values stay where they are
  cache.child_pos.begin_run(kids.size());
  cache.type_pos.begin_run(kids.size());
  for (int32_t i = 0; i < count; i++) {
    cache.child_pos.put(kids[i], SiblingPos{i + 1, count});
    int32_t &seen = per_type[std::string(1, static_cast<char>(kids[i]->ns)) + kids[i]->name];
    type_index[i] = ++seen;
    type_count[i] = &seen;
  }
  for (int32_t i = 0; i < count; i++) cache.type_pos.put(kids[i], SiblingPos{type_index[i], *type_count[i]});
}

CacheKey of_key(const Sellist *arg, const Node *e) {
  return CacheKey{arg, 0, e, state.shadow, state.scope};
}

// All children are matched before begin_run, because matching may itself build a run in of_pos and
// the entries of a run must lie next to each other. Children that do not match are entered too,
// with index 0, since find counts over every element sibling.
void index_matching_children(const Sellist *arg, const Node *parent) {
  std::vector<const Node *> kids;
  std::vector<bool> matched;
  for (const Node *c = parent->first_child; c; c = c->next_sibling)
    if (c->type == VELT_ELEMENT) {
      kids.push_back(c);
      matched.push_back(sellist_match(arg, const_cast<Node *>(c)) != 0);
    }
  int32_t count = 0;
  for (bool m : matched) count += m ? 1 : 0;
  cache.of_pos.begin_run(kids.size());
  for (size_t i = 0, at = 0; i < kids.size(); i++)
    cache.of_pos.put(of_key(arg, kids[i]), SiblingPos{matched[i] ? static_cast<int32_t>(++at) : 0, count});
}

// Siblings stepped over in long scans of one parent's children before its
// index is built: a single restyle asks once, a full style many times, and
// one scan of a large parent's children costs as much as its index.
constexpr int64_t SCAN_STEPS_BEFORE_INDEX = 8 * NTH_SCAN_LIMIT;

bool index_worthwhile(const Node *parent) {
  return cache.long_scans[parent] >= SCAN_STEPS_BEFORE_INDEX;
}

void note_scan(const Node *parent, int64_t steps) {
  cache.long_scans[parent] += steps;
}

bool worthwhile_after(const Node *parent, int64_t steps) {
  note_scan(parent, steps);
  return index_worthwhile(parent);
}

// The element's position from the caches: 1-based from the end when later.
bool cached_position(const SimpleSel &s, bool later, bool of_type, const Node *e, int64_t *n) {
  if (!e->parent || !cache_usable(e)) return false;
  SiblingPos pos;
  if (s.arg && !of_type) {
    const SiblingPos *found = cache.of_pos.find(of_key(s.arg, e));
    if (!found) {
      if (!index_worthwhile(e->parent)) return false;
      index_matching_children(s.arg, e->parent);
      found = cache.of_pos.find(of_key(s.arg, e));
    }
    pos = *found;
  } else {
    auto &table = of_type ? cache.type_pos : cache.child_pos;
    const SiblingPos *found = table.find(e);
    if (!found) {
      if (!index_worthwhile(e->parent)) return false;
      index_children(e->parent);
      found = table.find(e);
    }
    pos = *found;
  }
  *n = later ? pos.count - pos.index + 1 : pos.index;
  return true;
}

// The position when the caches hold it close to the last one asked for (as
// in a full style, sibling after sibling), without counting.
bool position_at_hand(const SimpleSel &s, bool later, bool of_type, const Node *e, int64_t *n) {
  if (!e->parent || !cache_usable(e)) return false;
  const SiblingPos *pos = s.arg && !of_type ? cache.of_pos.near(of_key(s.arg, e))
                          : of_type         ? cache.type_pos.near(e)
                                            : cache.child_pos.near(e);
  if (!pos) return false;
  *n = later ? pos->count - pos->index + 1 : pos->index;
  return true;
}

// Tries the cheapest source first: the entries near the cursor, then a count over at most 32
// siblings, then the index, and last a count to the end that goes on from where the first stopped.
bool pc_nth(const SimpleSel &s, Node *e) {
  bool later = s.code == PC_NTH_LAST_CHILD || s.code == PC_NTH_LAST_OF_TYPE;
  bool of_type = s.code == PC_NTH_OF_TYPE || s.code == PC_NTH_LAST_OF_TYPE;
  // With "of S" the element must match S itself; its position then counts only the siblings that
  // match S.
  if (s.arg && !sellist_match(s.arg, e)) return false;
  int64_t n = 1;
  if (position_at_hand(s, later, of_type, e, &n)) return anb_holds(s, n);
  int32_t scanned = 0;
  Node *x = later ? next_elem(e) : prev_elem(e);
  for (; x && scanned < NTH_SCAN_LIMIT; x = later ? next_elem(x) : prev_elem(x), scanned++)
    if (nth_counts(s, of_type, e, x)) n++;
  if (x && cached_position(s, later, of_type, e, &n)) return anb_holds(s, n);
  int64_t steps = scanned;
  for (; x; x = later ? next_elem(x) : prev_elem(x), steps++)
    if (nth_counts(s, of_type, e, x)) n++;
  // Only long scans are added up. With 100 siblings to step over, three questions bring the total
  // to 300, past the 256 of SCAN_STEPS_BEFORE_INDEX, and the fourth builds the index.
  if (steps > NTH_SCAN_LIMIT && e->parent && cache_usable(e)) note_scan(e->parent, steps);
  return anb_holds(s, n);
}

bool pc_not(const SimpleSel &s, Node *e) {
  return !sellist_match(s.arg, e);
}
bool pc_is(const SimpleSel &s, Node *e) {
  return sellist_match(s.arg, e);
}

// Relative selectors: the element X matched with e as its anchor. With a
// budget: -1 when more than that many elements would have to be tried.
int has_relative_within(const Sellist *arg, int32_t i, Node *e, int32_t budget) {
  const ComplexSel &r = arg->sels[i];
  int comb = r.compounds[0].combinator;
  bool siblings = comb == 3 || comb == 4;
  // For + and ~ the candidates are the later siblings and what lies below them, so the walk is
  // bounded by the parent; otherwise it stays below e.
  const Node *stop = siblings ? e->parent : e;
  for (Node *x = siblings ? e->next_sibling : e->first_child; x; x = next_below(x, stop)) {
    if (x->type != VELT_ELEMENT) continue;
    // A budget of 64 lets 64 elements be tried and gives up at the 65th. A negative budget fails
    // the first test and so never runs out.
    if (budget >= 0 && budget-- == 0) return -1;
    if (sel_match_relative(arg, i, x, e)) return 1;
  }
  return 0;
}

bool has_relative(const Sellist *arg, int32_t i, Node *e) {
  return has_relative_within(arg, i, e, -1) == 1;
}

// Elements below an anchor tried one by one before the chain bits are filled:
// a small subtree costs less to walk than to enter in the bits' table.
constexpr int32_t HAS_WALK_LIMIT = 64;

Node *first_elem_child(const Node *n) {
  for (Node *c = n->first_child; c; c = c->next_sibling)
    if (c->type == VELT_ELEMENT) return c;
  return nullptr;
}

// A relative selector of up to 32 compounds joined by descendant and child
// combinators only, without :host: answered from per-element bits.
bool chain_only(const ComplexSel &r) {
  if (r.count < 1 || r.count > 32) return false;
  for (int32_t k = 0; k < r.count; k++) {
    int comb = r.compounds[k].combinator;
    if ((comb != 1 && comb != 2) || sel_compound_has_host(r.compounds[k])) return false;
  }
  return true;
}

CacheKey has_key(const Sellist *arg, int32_t i, const Node *x) {
  return CacheKey{arg, i + 1, x, state.shadow, state.scope};
}

// Bit j of the low half: compounds j.. match a chain that starts at x and goes
// down; of the high half: such a chain starts at x or below it.
uint64_t chain_bits(const Sellist *arg, int32_t i, Node *x) {
  const ComplexSel &r = arg->sels[i];
  uint32_t child_start = 0, child_below = 0;
  for (Node *c = first_elem_child(x); c; c = next_elem(c)) {
    uint64_t b = cache.has_bits.at(has_key(arg, i, c));
    child_start |= static_cast<uint32_t>(b);
    child_below |= static_cast<uint32_t>(b >> 32);
  }
  uint32_t start = 0;
  // Goes from the last compound to the first. The last needs nothing below it; an earlier one
  // needs the rest of the chain to start at a child when the next combinator is >, or anywhere
  // below otherwise.
  for (int32_t j = r.count - 1; j >= 0; j--) {
    uint32_t rest =
        j + 1 == r.count ? 1 : (r.compounds[j + 1].combinator == 2 ? child_start : child_below) >> (j + 1);
    if ((rest & 1) && sel_compound_match(r.compounds[j], arg, x)) start |= 1u << j;
  }
  return static_cast<uint64_t>(start | child_below) << 32 | start;
}

// Fills the bits of every element below and at e, bottom up without recursion.
void fill_chain_bits(const Sellist *arg, int32_t i, Node *e) {
  auto known = [&](const Node *x) { return cache.has_bits.count(has_key(arg, i, x)) != 0; };
  auto finish = [&](Node *x) {
    if (!known(x)) {
      uint64_t bits = chain_bits(arg, i, x);
      cache.has_bits[has_key(arg, i, x)] = bits;
    }
  };
  if (known(e)) return;
  Node *x = first_elem_child(e);
  while (x) {
    Node *child = known(x) ? nullptr : first_elem_child(x);
    if (child) {
      x = child;
      continue;
    }
    for (;;) {
      finish(x);
      if (Node *next = next_elem(x)) {
        x = next;
        break;
      }
      x = x->parent;
      if (x == e) {
        x = nullptr;
        break;
      }
    }
  }
  finish(e);
}

// Reads the bits of e's children, not of e, because the anchor cannot be part of its own chain.
// For > a chain must start at a child (low half); for a descendant it may start deeper (high
// half).
bool has_chain(const Sellist *arg, int32_t i, Node *e) {
  fill_chain_bits(arg, i, e);
  bool child_only = arg->sels[i].compounds[0].combinator == 2;
  for (Node *c = first_elem_child(e); c; c = next_elem(c)) {
    uint64_t b = cache.has_bits.at(has_key(arg, i, c));
    if ((child_only ? b : b >> 32) & 1) return true;
  }
  return false;
}

// The scope turns the caches on even when the caller did not, so the bits can at least be shared
// within this call. Each argument is first tried by a short walk, and the bits are filled only
// when 64 elements did not settle it.
bool pc_has(const SimpleSel &s, Node *e) {
  CacheScope scope;
  bool chains = cache_usable(e);
  for (int32_t i = 0; i < s.arg->count; i++) {
    bool found;
    if (chains && chain_only(s.arg->sels[i])) {
      int walked = has_relative_within(s.arg, i, e, HAS_WALK_LIMIT);
      found = walked < 0 ? has_chain(s.arg, i, e) : walked == 1;
    } else {
      found = has_relative(s.arg, i, e);
    }
    if (found) return true;
  }
  return false;
}

// The loop does not stop at a hit, so the last matching attribute wins when an element has
// several.
const Attr *lang_attr(const Node *e) {
  const Attr *found = nullptr;
  for (uint32_t i = 0; i < e->d2.attr.count; i++) {
    const Attr *a = &e->d1.attrs[i];
    if ((a->ns == 0 && strcmp(a->name, "lang") == 0) ||
        (a->ns == VELT_NS_XML && (strcmp(a->name, "lang") == 0 || strcmp(a->name, "xml:lang") == 0)))
      found = a;
  }
  return found;
}

// The nearest element with a language attribute decides, even when an outer one would match. "en"
// accepts "en" and "en-US" but not "eng", whose next character is neither the end nor a hyphen.
bool pc_lang(const SimpleSel &s, Node *e) {
  for (Node *n = e; is_elem(n); n = n->parent) {
    const Attr *a = lang_attr(n);
    if (!a) continue;
    if (!starts(a->value, s.value, true)) return false;
    char next = a->value[strlen(s.value)];
    return next == 0 || next == '-';
  }
  return false;
}

// Values other than rtl and ltr, auto among them, are passed over and the search goes on upwards;
// without any usable value the direction is ltr.
bool pc_dir(const SimpleSel &s, Node *e) {
  for (Node *n = e; is_elem(n); n = n->parent) {
    const char *v = velt_element_get_attr(n, "dir");
    if (v && (ascii_ieq(v, "rtl") || ascii_ieq(v, "ltr"))) return ascii_ieq(v, s.value);
  }
  return strcmp(s.value, "ltr") == 0;
}

bool pc_link(const SimpleSel &, Node *e) {
  return html_is(e, {TAG_A, TAG_AREA}) && has_attr(e, "href");
}

// Judged from the attributes in the tree alone.
bool pc_checked(const SimpleSel &, Node *e) {
  if (html_is(e, {TAG_OPTION})) return has_attr(e, "selected");
  if (!html_is(e, {TAG_INPUT}) || !has_attr(e, "checked")) return false;
  const char *type = velt_element_get_attr(e, "type");
  return type && (ascii_ieq(type, "checkbox") || ascii_ieq(type, "radio"));
}

bool pc_disabled(const SimpleSel &, Node *e) {
  return form_element(e) && has_attr(e, "disabled");
}
bool pc_enabled(const SimpleSel &, Node *e) {
  return form_element(e) && !has_attr(e, "disabled");
}
bool pc_required(const SimpleSel &, Node *e) {
  return form_text_element(e) && has_attr(e, "required");
}
bool pc_optional(const SimpleSel &, Node *e) {
  return form_text_element(e) && !has_attr(e, "required");
}

bool read_write(const Node *e) {
  if (html_is(e, {TAG_INPUT, TAG_TEXTAREA}) && !has_attr(e, "readonly") && !has_attr(e, "disabled"))
    return true;
  // Looks at this element only, not at an editable ancestor; a contenteditable attribute with an
  // empty value counts as on.
  const char *ce = velt_element_get_attr(e, "contenteditable");
  return ce && !ascii_ieq(ce, "false");
}

bool pc_read_only(const SimpleSel &, Node *e) {
  return !read_write(e);
}
bool pc_read_write(const SimpleSel &, Node *e) {
  return read_write(e);
}

bool pc_placeholder_shown(const SimpleSel &, Node *e) {
  if (!html_is(e, {TAG_INPUT, TAG_TEXTAREA}) || !has_attr(e, "placeholder")) return false;
  const char *v = velt_element_get_attr(e, "value");
  return !v || !*v;
}

bool pc_open(const SimpleSel &, Node *e) {
  return has_attr(e, "open");
}

// The per-element flag decides only for HTML names with a hyphen; all other elements count as
// defined.
bool pc_defined(const SimpleSel &, Node *e) {
  return e->defined || e->ns != VELT_NS_HTML || !strchr(e->name, '-');
}

bool pc_form(const SimpleSel &, Node *e) {
  return form_element(e);
}

// Matches only the host of the shadow tree whose sheets are being matched. The argument is then
// tested with the context cleared, as for an ordinary element.
bool pc_host(const SimpleSel &s, Node *e) {
  if (!state.shadow || e->d4.shadow != state.shadow) return false;
  if (!s.arg) return true;
  ShadowCleared cleared;
  return sellist_match(s.arg, e);
}

// Leads out of a shadow tree: from its root, which has no parent, the next step is the host.
Node *parent_or_host(const Node *n) {
  return n->parent ? n->parent : node_is_shadow_root(n) ? n->d1.host : nullptr;
}

// Tests the host first and then its ancestors, going on through the hosts of any enclosing shadow
// trees.
bool pc_host_context(const SimpleSel &s, Node *e) {
  if (!state.shadow || e->d4.shadow != state.shadow) return false;
  ShadowCleared cleared;
  for (Node *n = e; n; n = parent_or_host(n))
    if (n->type == VELT_ELEMENT && sellist_match(s.arg, n)) return true;
  return false;
}

bool pc_state(const SimpleSel &s, Node *e) {
  return e->has_states && word_in(element_states(e), s.value, 0);
}

bool pc_never(const SimpleSel &, Node *) {
  return false;
}

struct PcRow {
  uint8_t code;
  PcFn fn;
};

constexpr PcRow pc_rows[] = {
    {PC_ROOT, pc_root},
    {PC_EMPTY, pc_empty},
    {PC_FIRST_CHILD, pc_first_child},
    {PC_LAST_CHILD, pc_last_child},
    {PC_ONLY_CHILD, pc_only_child},
    {PC_FIRST_OF_TYPE, pc_first_of_type},
    {PC_LAST_OF_TYPE, pc_last_of_type},
    {PC_ONLY_OF_TYPE, pc_only_of_type},
    {PC_NTH_CHILD, pc_nth},
    {PC_NTH_LAST_CHILD, pc_nth},
    {PC_NTH_OF_TYPE, pc_nth},
    {PC_NTH_LAST_OF_TYPE, pc_nth},
    {PC_NOT, pc_not},
    {PC_IS, pc_is},
    {PC_WHERE, pc_is},
    {PC_HAS, pc_has},
    {PC_LANG, pc_lang},
    {PC_DIR, pc_dir},
    {PC_LINK, pc_link},
    {PC_VISITED, pc_never},
    {PC_CHECKED, pc_checked},
    {PC_DISABLED, pc_disabled},
    {PC_ENABLED, pc_enabled},
    {PC_REQUIRED, pc_required},
    {PC_OPTIONAL, pc_optional},
    {PC_READ_ONLY, pc_read_only},
    {PC_READ_WRITE, pc_read_write},
    {PC_PLACEHOLDER_SHOWN, pc_placeholder_shown},
    {PC_OPEN, pc_open},
    {PC_DEFINED, pc_defined},
    {PC_FORM, pc_form},
    {PC_HOST, pc_host},
    {PC_HOST_CONTEXT, pc_host_context},
    {PC_STATE, pc_state},
    {PC_NEVER, pc_never},
};

// Built at compile time with a row for every value a uint8_t can take; codes without a function
// stay null, and simple_match tests for that before calling.
constexpr std::array<PcFn, 256> make_pc_table() {
  std::array<PcFn, 256> t{};
  for (const PcRow &r : pc_rows) t[r.code] = r.fn;
  return t;
}

constexpr std::array<PcFn, 256> pc_table = make_pc_table();

bool simple_match(const SimpleSel &s, const Sellist *list, Node *e) {
  switch (s.kind) {
    case SEL_TYPE:
      // Two known tags that differ settle it without a string compare; otherwise the names are
      // compared, against the lower-cased name for HTML elements and against value for others.
      if (s.b && e->tag && e->ns == VELT_NS_HTML && e->tag != s.b) return false;
      return strcmp(e->name, e->ns == VELT_NS_HTML ? s.name : s.value) == 0;
    case SEL_UNIVERSAL:
    case SEL_PSEUDO_ELEMENT:
      // A pseudo-element does not restrict the element here, so div::before matches a div; which
      // pseudo-element is meant stands in ComplexSel.pseudo.
      return true;
    case SEL_ID: {
      if (s.a && cache.depth) {
        const ElementKeys &k = element_keys(e);
        // The hash comparison only rejects quickly; the text is still compared because hashes can
        // collide and ignore case, which matters outside quirks mode.
        return k.id && k.id_hash == static_cast<uint32_t>(s.a) && text_eq(k.id, s.value, quirks(e));
      }
      const char *id = velt_element_get_attr(e, "id");
      return id && text_eq(id, s.value, quirks(e));
    }
    case SEL_CLASS: {
      if (s.a && cache.depth) {
        const ElementKeys &k = element_keys(e);
        size_t n = strlen(s.value);
        for (const Word &w : k.classes)
          if (w.hash == static_cast<uint32_t>(s.a) && w.length == n &&
              bytes_eq(w.text, s.value, n, quirks(e)))
            return true;
        return false;
      }
      const char *cls = velt_element_get_attr(e, "class");
      return cls && word_in(cls, s.value, quirks(e));
    }
    case SEL_ATTR:
      return attr_match(s, e);
    case SEL_PSEUDO_CLASS:
      return pc_table[s.code] && pc_table[s.code](s, e);
    case SEL_NESTING:
      return nesting_match(list, e);
  }
  return false;
}

// & against the list's parent, remembered for the outermost match.
bool nesting_match(const Sellist *list, Node *e) {
  const Sellist *parent = list ? list->parent : nullptr;
  if (!parent) return false;
  // The memo is used only inside match_complex, which empties it at the outermost call; a simple
  // selector matched directly could otherwise read answers from an earlier match.
  bool memo = state.depth > 0;
  int32_t stored = state.memo_count < 16 ? state.memo_count : 16;
  for (int32_t i = 0; memo && i < stored; i++)
    if (state.memo[i].list == parent && state.memo[i].node == e) return state.memo[i].result != 0;
  bool result = sellist_match(parent, e);
  if (memo) {
    state.memo[state.memo_count % 16] = MemoEntry{parent, e, result ? 1 : 0};
    // Going back to 16 instead of 0 keeps all 16 entries counted as filled and still names slot 0
    // as the next one.
    state.memo_count = state.memo_count == INT32_MAX ? 16 : state.memo_count + 1;
  }
  return result;
}

// Complex selectors

struct Walk {
  const ComplexSel *sel;
  const Sellist *list;
  Node *anchor;
};

int step(const Walk &w, int32_t k, Node *e);

// Ties the leftmost compound to the anchor of :has() by its own combinator: for :has(> img) the
// img's parent must be the anchor itself.
bool anchor_related(int combinator, const Node *e, const Node *anchor) {
  switch (combinator) {
    case 1:
      for (const Node *p = e->parent; p; p = p->parent)
        if (p == anchor) return true;
      return false;
    case 2:
      return e->parent == anchor;
    case 3:
      return prev_elem(e) == anchor;
    case 4:
      for (const Node *s = prev_elem(e); s; s = prev_elem(s))
        if (s == anchor) return true;
      return false;
  }
  return false;
}

// Past the top of a shadow tree: :host in the first compound goes on at the host.
int cross_to_host(const Walk &w, int32_t k, Node *top) {
  if (k == 1 && node_is_shadow_root(top) && top == state.shadow && sel_compound_has_host(w.sel->compounds[0]))
    return step(w, 0, top->d1.host);
  return -1;
}

// Any nonzero result ends the loop. For "a b c", when the nearest b has no a above it, step gives
// -1: a higher b has only some of the same ancestors, so trying it would be wasted.
int descendant_step(const Walk &w, int32_t k, Node *e) {
  Node *p = e->parent;
  for (; is_elem(p); p = p->parent)
    if (int r = step(w, k - 1, p)) return r;
  return cross_to_host(w, k, p);
}

int child_step(const Walk &w, int32_t k, Node *e) {
  Node *p = e->parent;
  return is_elem(p) ? step(w, k - 1, p) : cross_to_host(w, k, p);
}

// The 1-based position of the parent's first element child matching the compound, 0 when none.
int32_t first_matching(const Walk &w, const CompoundSel &c, const Node *parent) {
  CacheKey key{w.sel, -1, parent, state.shadow, state.scope};
  auto it = cache.first_match.find(key);
  if (it != cache.first_match.end()) return it->second;
  int32_t at = 0, found = 0;
  for (Node *x = parent->first_child; x && !found; x = x->next_sibling) {
    if (x->type != VELT_ELEMENT) continue;
    at++;
    if (sel_compound_match(c, w.list, x)) found = at;
  }
  cache.first_match[key] = found;
  return found;
}

// The caller must have checked that e has a parent and that the caches are usable.
int32_t child_position(const Node *e) {
  const SiblingPos *found = cache.child_pos.find(e);
  if (!found) {
    index_children(e->parent);
    found = cache.child_pos.find(e);
  }
  return found->index;
}

int sibling_step(const Walk &w, int32_t k, Node *e, bool next_only) {
  int32_t scanned = 0;
  for (Node *s = prev_elem(e); s; s = prev_elem(s)) {
    if (int r = step(w, k - 1, s)) return r;
    if (next_only) break;
    // A first compound after ~ asks only whether some earlier sibling matches it.
    if (++scanned == NTH_SCAN_LIMIT && k == 1 && !w.anchor && e->parent && cache_usable(e) &&
        (cache.first_match.count(CacheKey{w.sel, -1, e->parent, state.shadow, state.scope}) ||
         worthwhile_after(e->parent, NTH_SCAN_LIMIT))) {
      // For "h2 ~ p" with the first h2 at position 3 and the p at 40, 3 < 40 is a match. Once the
      // first position is stored, later siblings need only this comparison after their first 32
      // steps.
      int32_t first = first_matching(w, w.sel->compounds[0], e->parent);
      return first && first < child_position(e) ? 1 : 0;
    }
  }
  return 0;
}

// Compound k against e: 1 matched, 0 not, -1 no other candidate can match.
int step(const Walk &w, int32_t k, Node *e) {
  const CompoundSel &c = w.sel->compounds[k];
  if (!sel_compound_match(c, w.list, e)) return 0;
  if (k == 0) return w.anchor ? anchor_related(c.combinator, e, w.anchor) : 1;
  switch (c.combinator) {
    case 1:
      return descendant_step(w, k, e);
    case 2:
      return child_step(w, k, e);
    case 3:
    case 4:
      return sibling_step(w, k, e, c.combinator == 3);
  }
  return 0;
}

// The walk starts with the subject, the last compound, and goes left. A selector without compounds
// matches nothing, and -1 counts as no match.
bool match_complex(const Sellist *list, int32_t index, Node *e, Node *anchor) {
  if (state.depth++ == 0) state.memo_count = 0;
  const ComplexSel &sel = list->sels[index];
  int r = sel.count ? step(Walk{&sel, list, anchor}, sel.count - 1, e) : 0;
  state.depth--;
  return r > 0;
}

}  // namespace

const Attr *sel_find_attr(const Node *e, const char *lname) {
  if (e->ns == VELT_NS_HTML) return element_find_attr(e, lname);
  for (uint32_t i = 0; i < e->d2.attr.count; i++) {
    const Attr *a = &e->d1.attrs[i];
    // The selector's name is lower-cased while other elements keep mixed case, so viewbox finds
    // viewBox; attributes in a namespace are passed over.
    if (a->ns == 0 && ascii_ieq(a->name, lname)) return a;
  }
  return nullptr;
}

bool sel_simple_match(const SimpleSel &s, const Sellist *list, Node *e) {
  return simple_match(s, list, e);
}

bool sel_compound_match(const CompoundSel &c, const Sellist *list, Node *e) {
  for (int32_t i = 0; i < c.count; i++) {
    const SimpleSel &s = c.simples[i];
    // What stands after ::part() describes the part rather than this element, so it is left to
    // sel_match_range.
    if (s.kind == SEL_PSEUDO_ELEMENT && s.code == PE_PART) return true;
    if (!simple_match(s, list, e)) return false;
  }
  return true;
}

bool sel_match_range(const CompoundSel &c, int32_t from, const Sellist *list, Node *e) {
  for (int32_t i = from; i < c.count; i++)
    if (!simple_match(c.simples[i], list, e)) return false;
  return true;
}

bool sel_match_relative(const Sellist *list, int32_t index, Node *e, Node *anchor) {
  return match_complex(list, index, e, anchor);
}

bool sel_compound_has_host(const CompoundSel &c) {
  for (int32_t i = 0; i < c.count; i++) {
    const SimpleSel &s = c.simples[i];
    if (s.kind != SEL_PSEUDO_CLASS) continue;
    if (s.code == PC_HOST || s.code == PC_HOST_CONTEXT) return true;
    // Only the last compound of each argument is asked, as that is the one the element itself must
    // match: :is(.a, :host) counts, :not(:host) does not.
    if ((s.code == PC_IS || s.code == PC_WHERE) && s.arg) {
      for (int32_t j = 0; j < s.arg->count; j++) {
        const ComplexSel &x = s.arg->sels[j];
        if (x.count && sel_compound_has_host(x.compounds[x.count - 1])) return true;
      }
    }
  }
  return false;
}

Node *sel_shadow_context(void) {
  return state.shadow;
}

void sel_set_shadow_context(Node *shadow) {
  state.shadow = shadow;
}

int selector_match(const Sellist *list, int32_t index, Node *element) {
  if (!list || index < 0 || index >= list->count || !is_elem(element)) return 0;
  return match_complex(list, index, element, nullptr) ? 1 : 0;
}

int sellist_match(const Sellist *list, Node *element) {
  for (int32_t i = 0; list && i < list->count; i++)
    if (selector_match(list, i, element)) return 1;
  return 0;
}

// Selectors that could not raise the result are not matched at all. A result of 0 may also mean a
// match of specificity 0, as for *.
uint32_t sellist_max_spec(const Sellist *list, Node *element) {
  uint32_t best = 0;
  for (int32_t i = 0; list && i < list->count; i++)
    if (list->sels[i].specificity > best && selector_match(list, i, element)) best = list->sels[i].specificity;
  return best;
}

// The tree may have changed while the caches were off, so the outermost begin makes the stored
// keys and the filter path stale.
void selector_cache_begin(void) {
  if (cache.depth++ == 0) {
    keys.epoch++;
    keys.path.clear();
  }
}

// An end without a begin is ignored. Clearing document makes the next cache_usable start afresh,
// even for the same document and generation.
void selector_cache_end(void) {
  if (cache.depth > 0 && --cache.depth == 0) {
    cache.clear();
    cache.document = nullptr;
    keys.epoch++;
    keys.path.clear();
  }
}

bool sel_nocase_attr_name(const char *name) {
  for (const char *n : nocase_attr_names)
    if (strcmp(n, name) == 0) return true;
  return false;
}

uint32_t selector_key_hash(const char *text, size_t length) {
  return key_hash(text, length);
}

void selector_ancestor_hashes(const Sellist *list, int32_t index, uint32_t out[4]) {
  for (int i = 0; i < 4; i++) out[i] = 0;
  if (!list || index < 0 || index >= list->count) return;
  const ComplexSel &sel = list->sels[index];
  // These selectors do not relate to the element's own ancestors in the plain way: a relative one
  // starts from its anchor, and ::slotted() and ::part() are matched in two places.
  if (sel.relative || sel.pseudo == PE_SLOTTED || sel.pseudo == PE_PART) return;
  int n = 0;
  // Compounds reached from the subject through descendant and child combinators only.
  for (int32_t k = sel.count - 1; k > 0 && n < 4; k--) {
    int comb = sel.compounds[k].combinator;
    // A compound left of + or ~ is a sibling, not an ancestor. For ".x + .y a" the hash of .y is
    // given out and the loop stops before .x.
    if (comb != 1 && comb != 2) break;
    const CompoundSel &c = sel.compounds[k - 1];
    // The host lies outside the shadow tree, and ancestor_filter ends at the topmost element
    // within it, so the host's keys would be missing from the filter.
    if (sel_compound_has_host(c)) break;
    for (int32_t i = 0; i < c.count && n < 4; i++) {
      const SimpleSel &x = c.simples[i];
      if ((x.kind == SEL_ID || x.kind == SEL_CLASS || x.kind == SEL_TYPE) && x.a)
        out[n++] = static_cast<uint32_t>(x.a);
    }
  }
}

int selector_ancestor_filter(Node *element, SelectorFilter *out) {
  if (!cache.depth || !is_elem(element)) return 0;
  // Called for its effect: it drops a filter path built for another document or generation. The
  // depth was tested above, so the result adds nothing.
  cache_usable(element);
  const Bloom *b = ancestor_filter(element);
  if (!b) return 0;
  *out = *b;
  return 1;
}

void selector_scope(Node *element) {
  state.scope = element;
}

void selector_shadow(Node *shadow) {
  state.shadow = shadow;
}

int word_in(const char *list, const char *word, int32_t nocase) {
  // The terminator also counts as found by strchr, which is why the loops below test *p first.
  // Whole words are compared: "btn" is not found in "btn-large".
  if (!list || !word || !*word) return 0;
  size_t n = strlen(word);
  const char *p = list;
  for (;;) {
    while (*p && strchr(" \t\n\f\r", *p)) p++;
    if (!*p) return 0;
    const char *start = p;
    while (*p && !strchr(" \t\n\f\r", *p)) p++;
    if (static_cast<size_t>(p - start) == n && bytes_eq(start, word, n, nocase != 0)) return 1;
  }
}
