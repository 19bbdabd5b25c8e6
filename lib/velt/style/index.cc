// The rule index: five keyed tables, the root list and the universal list.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "css/selector.h"
#include "css/selector_internal.h"
#include "style/collect.h"

namespace {

uint32_t key_hash(const char *key) {
  return selector_key_hash(key, strlen(key));
}

// first is the starting capacity handed to array_grow for a list that is still empty.
void ref_add(RuleRef *&items, int32_t &count, int32_t &cap, const RuleRef &ref, int32_t first = 8) {
  array_grow(items, count, cap, first);
  items[count++] = ref;
}

void index_add(StyleDb *db, int32_t table, const char *key, const RuleRef &ref) {
  IndexEntry *e = index_find(db, table, key);
  if (!e) {
    IndexTable &t = db->index[table];
    // Done before head is taken, since growing replaces the bucket array. The bucket count must
    // stay a power of two for the mask below to work.
    if (static_cast<uint32_t>(t.entry_count) >= t.bucket_count) buckets_double(t.buckets, t.bucket_count, 256);
    uint32_t h = key_hash(key);
    IndexEntry **head = &t.buckets[h & (t.bucket_count - 1)];
    // The key's bytes follow the entry.
    size_t n = strlen(key);
    // Entry and key share one allocation, so index_free releases both with a single free.
    e = static_cast<IndexEntry *>(xmalloc(sizeof(IndexEntry) + n + 1));
    char *copy = reinterpret_cast<char *>(e + 1);
    memcpy(copy, key, n + 1);
    *e = IndexEntry{*head, copy, nullptr, 0, 0, h};
    *head = e;
    t.entry_count++;
  }
  // Most keys hold one rule.
  ref_add(e->items, e->count, e->cap, ref, 1);
}

// A table and key chosen from one compound (rule 4).
struct Key {
  // -1 means that no key was found. text borrows from the selector until enter_key points it
  // elsewhere.
  int32_t table = -1;
  const char *text = nullptr;
  std::string value_key;  // an attribute name, 0x01 and the value it must equal, or empty
};

// [name=value] compared with case, under a key of both (an empty value never matches this way).
bool exact_value(const SimpleSel &s) {
  // Index lookups compare bytes, so attributes whose values match without regard to case cannot be
  // keyed by value. A name holding 0x01 is refused because it would blur where the name ends in
  // the joined key.
  return s.op == ATTR_EQUALS && !s.nocase && s.value && *s.value && !strchr(s.name, '\x01') &&
         !sel_nocase_attr_name(s.name);
}

// Picks the most selective simple selector: an id at once, else the first class, else the type,
// else an attribute. div.a.b is keyed by class a, and [data-a][data-b=x] by data-b together with
// its value. A pseudo-class gives no key.
Key compound_key(const CompoundSel &c) {
  Key k;
  const SimpleSel *attr = nullptr;
  for (int32_t i = 0; i < c.count; i++) {
    const SimpleSel &s = c.simples[i];
    if (s.kind == SEL_ID) return Key{INDEX_ID, s.value, {}};
    if (s.kind == SEL_CLASS && k.table != INDEX_CLASS) k = Key{INDEX_CLASS, s.value, {}};
    if (s.kind == SEL_TYPE && k.table < 0) k = Key{INDEX_TAG, s.name, {}};
    if (s.kind == SEL_ATTR && (!attr || (!exact_value(*attr) && exact_value(s)))) attr = &s;
  }
  if (k.table < 0 && attr) {
    k = Key{INDEX_ATTR, attr->name, {}};
    if (exact_value(*attr)) k.value_key = std::string(attr->name) + '\x01' + attr->value;
  }
  return k;
}

bool holds_pseudo_class(const CompoundSel &c, int code) {
  for (int32_t i = 0; i < c.count; i++)
    if (c.simples[i].kind == SEL_PSEUDO_CLASS && c.simples[i].code == code) return true;
  return false;
}

// Rule 1: the last compound, or the ::slotted() argument's first compound.
const CompoundSel &subject_compound(const ComplexSel &sel) {
  const CompoundSel &last = sel.compounds[sel.count - 1];
  if (sel.pseudo != PE_SLOTTED) return last;
  for (int32_t i = 0; i < last.count; i++) {
    const SimpleSel &s = last.simples[i];
    if (s.kind == SEL_PSEUDO_ELEMENT && s.code == PE_SLOTTED && s.arg && s.arg->count)
      return s.arg->sels[0].compounds[0];
  }
  return last;
}

// Enters the rule under the chosen key. attr_value_keys records that at least one key of name and
// value exists.
void enter_key(StyleDb *db, Key k, const RuleRef &ref) {
  if (!k.value_key.empty()) {
    db->attr_value_keys = 1;
    // Set only now, because returning or copying a Key can move the string's bytes and leave an
    // earlier pointer dangling.
    k.text = k.value_key.c_str();
  }
  char *lower = nullptr;
  // In quirks mode ids and classes match without case, so lookups must use lowercased names as
  // well. index_add copies the key, so the lowered text can be freed right after.
  if (db->quirks && (k.table == INDEX_ID || k.table == INDEX_CLASS)) k.text = lower = lowdup(k.text);
  index_add(db, k.table, k.text, ref);
  free(lower);
}

// Rule 5: every alternative of an :is() or :where() with a key of its own.
bool enter_alternatives(StyleDb *db, const CompoundSel &c, RuleRef ref) {
  for (int32_t i = 0; i < c.count; i++) {
    const SimpleSel &s = c.simples[i];
    if (s.kind != SEL_PSEUDO_CLASS || (s.code != PC_IS && s.code != PC_WHERE) || !s.arg) continue;
    const Sellist *alt = s.arg;
    if (alt->count < 1 || alt->count > 16) continue;
    // Every alternative is checked before one is entered. If one had no key, an element matching
    // only that one would never find the rule, so the whole :is() is given up and the next one
    // tried.
    bool all = true;
    for (int32_t a = 0; a < alt->count && all; a++) {
      const ComplexSel &x = alt->sels[a];
      all = !x.relative && compound_key(x.compounds[x.count - 1]).table >= 0;
    }
    if (!all) continue;
    // With :is(.a, .b), an element with both classes reaches the same rule through two keys; the
    // flag marks such references.
    ref.alternative = alt->count > 1;
    for (int32_t a = 0; a < alt->count; a++) {
      const ComplexSel &x = alt->sels[a];
      enter_key(db, compound_key(x.compounds[x.count - 1]), ref);
    }
    return true;
  }
  return false;
}

// Rule 3: the part table, for a name under 128 bytes.
bool enter_part(StyleDb *db, const Sellist *list, int32_t index, const RuleRef &ref) {
  const SimpleSel *part = selector_part(list, index);
  if (!part || !part->value) return false;
  // Only the first of several space-separated part names becomes the key. A name too long for the
  // buffer returns false, and index_selector falls back to the other tables.
  size_t n = strcspn(part->value, " ");
  if (n >= 128) return false;
  char name[128];
  memcpy(name, part->value, n);
  name[n] = 0;
  index_add(db, INDEX_PART, name, ref);
  db->part_rules++;
  return true;
}

// Files a selector in one kind of place, trying the narrowest first: part, then a key of the
// compound, then the alternatives of :is(), then the root or universal list. A subject with
// PC_NEVER is left out of the index.
void index_selector(StyleDb *db, StyleRule *rule, int32_t index) {
  const ComplexSel &sel = rule->selectors->sels[index];
  const CompoundSel &c = subject_compound(sel);
  if (holds_pseudo_class(c, PC_NEVER)) return;
  RuleRef ref = {rule, static_cast<uint16_t>(index), static_cast<uint8_t>(sel.pseudo), 0, 0, sel.specificity,
                 {}};
  // Must be filled in before the calls below, which store copies of ref.
  selector_ancestor_hashes(rule->selectors, index, ref.ancestors);
  if (enter_part(db, rule->selectors, index, ref)) return;
  if (Key k = compound_key(c); k.table >= 0) return enter_key(db, k, ref);
  if (enter_alternatives(db, c, ref)) return;
  if (holds_pseudo_class(c, PC_ROOT))
    ref_add(db->root_list, db->root_count, db->root_cap, ref);
  else
    ref_add(db->universal_list, db->universal_count, db->universal_cap, ref);
}

}  // namespace

IndexEntry *index_find(const StyleDb *db, int32_t table, const char *key) {
  const IndexTable &t = db->index[table];
  // A table without entries has no buckets, and the mask would be useless with a count of 0.
  if (!t.bucket_count) return nullptr;
  uint32_t h = key_hash(key);
  for (IndexEntry *e = t.buckets[h & (t.bucket_count - 1)]; e; e = e->next)
    if (e->hash == h && strcmp(e->key, key) == 0) return e;
  return nullptr;
}

void index_rule(StyleDb *db, StyleRule *rule) {
  array_grow(db->rules, db->rule_count, db->rule_cap, 64);
  db->rules[db->rule_count++] = rule;
  // The selector's position is stored in 16 bits, so selectors past the first 32767 are not
  // indexed.
  int32_t n = rule->selectors->count < 32767 ? rule->selectors->count : 32767;
  for (int32_t i = 0; i < n; i++) index_selector(db, rule, i);
}

void index_free(StyleDb *db) {
  for (IndexTable &t : db->index) {
    for (uint32_t b = 0; b < t.bucket_count; b++)
      for (IndexEntry *e = t.buckets[b], *next; e; e = next) {
        // Read before the entry that holds it is freed.
        next = e->next;
        free(e->items);
        free(e);
      }
    free(t.buckets);
  }
  free(db->root_list);
  free(db->universal_list);
}
