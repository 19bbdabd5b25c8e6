// Custom properties: interned sets chained to their parents, and var()
// substitution with cycle detection (CSS Custom Properties 1, section 3).
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "style/engine.h"

namespace {

// The index of the name in a pointer-sorted array, or where it would go (negative - 1).
int32_t bisect(const char *const *names, int32_t count, const char *name) {
  // Names are compared by address, so every caller must pass an interned name; an equal string
  // held elsewhere would not be found.
  int32_t lo = 0, hi = count;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    if (names[mid] == name) return mid;
    // The casts give a total order over unrelated pointers, which a plain pointer comparison does
    // not promise.
    if (reinterpret_cast<uintptr_t>(names[mid]) < reinterpret_cast<uintptr_t>(name))
      lo = mid + 1;
    else
      hi = mid;
  }
  // A missing name that belongs at index 2 gives -3, and one that belongs at 0 gives -1, so index
  // 0 stays distinct from a miss.
  return -lo - 1;
}

int32_t builder_find(const CustomBuilder *b, const char *name) {
  int32_t i = bisect(b->names, b->count, name);
  return i >= 0 ? i : -1;
}

// The entry of the name, made (value null, state 2) when missing.
int32_t builder_entry(CustomBuilder *b, const char *name) {
  // The four arrays run in parallel and stay sorted by name address, as bisect and the comparison
  // in intern_set rely on it.
  int32_t i = bisect(b->names, b->count, name);
  if (i >= 0) return i;
  // Undoes the encoding of bisect: -3 becomes insertion point 2.
  i = -i - 1;
  // Growing names also raises the shared cap, so the other three arrays must be resized to it
  // before anything is moved.
  if (b->count == b->cap) {
    array_grow(b->names, b->count, b->cap, 16);
    uint64_t cap = static_cast<uint64_t>(b->cap);
    b->values = static_cast<const char **>(xrealloc(b->values, sizeof(char *) * cap));
    b->raws = static_cast<char **>(xrealloc(b->raws, sizeof(char *) * cap));
    b->states = static_cast<uint8_t *>(xrealloc(b->states, cap));
  }
  // Entries from i on shift by one, so an index taken before an insertion may no longer point at
  // its name.
  size_t tail = static_cast<size_t>(b->count - i);
  memmove(b->names + i + 1, b->names + i, tail * sizeof(char *));
  memmove(b->values + i + 1, b->values + i, tail * sizeof(char *));
  memmove(b->raws + i + 1, b->raws + i, tail * sizeof(char *));
  memmove(b->states + i + 1, b->states + i, tail);
  b->names[i] = name;
  b->values[i] = nullptr;
  b->raws[i] = nullptr;
  b->states[i] = 2;
  b->count++;
  return i;
}

// Overrides whatever the name held, including raw var() text still waiting to be resolved. A null
// value masks the parent's value rather than removing the entry.
void put_resolved(CustomBuilder *b, const char *name, const char *value) {
  int32_t i = builder_entry(b, name);
  free(b->raws[i]);
  b->raws[i] = nullptr;
  b->values[i] = value;
  b->states[i] = 2;
}

const RegisteredProperty *registration(const StyleDb *db, const char *name) {
  // Searched from the end, so the latest registration of a name wins. The name must be interned,
  // since only addresses are compared.
  for (int32_t i = db->registration_count - 1; i >= 0; i--)
    if (db->registrations[i].name == name) return &db->registrations[i];
  return nullptr;
}

// Null stands both for a name no set holds and for one whose nearest entry is null.
const char *chain_value(const CustomProps *set, const char *name) {
  const char *v = nullptr;
  custom_lookup(set, name, &v);
  return v;
}

const char *registered_initial(const StyleDb *db, const char *name) {
  const RegisteredProperty *r = registration(db, name);
  return r ? r->initial : nullptr;
}

// Only leading spaces are skipped; the rest of the text must equal the keyword, ASCII case aside.
bool css_wide(const char *text, const char *keyword) {
  while (*text == ' ') text++;
  return ascii_ieq(text, keyword);
}

const char *intern_trimmed(StyleDb *db, const char *text, uint64_t len) {
  while (len && (*text == ' ' || *text == '\t' || *text == '\n')) text++, len--;
  while (len && (text[len - 1] == ' ' || text[len - 1] == '\t' || text[len - 1] == '\n')) len--;
  // Interning makes equal values share one address, which lets enter_winner and intern_set compare
  // pointers instead of text.
  return db_string(db, text, len);
}

// Step 3 for one winning declaration.
void enter_winner(CustomBuilder *b, const CustomWinner &w) {
  StyleDb *db = b->db;
  const char *name = db_string(db, w.name, strlen(w.name));
  const RegisteredProperty *r = registration(db, name);
  const char *p = chain_value(b->parent, name);
  if (css_wide(w.value, "initial")) {
    // A null entry is needed only to hide a parent's value; custom_resolve then answers with the
    // registered initial value, if there is one.
    if (p) put_resolved(b, name, nullptr);
  } else if (css_wide(w.value, "unset") || css_wide(w.value, "revert") || css_wide(w.value, "revert-layer")) {
    // An unregistered or inheriting property falls through to the parent chain without an entry,
    // so only a non-inheriting one needs the mask.
    if (r && !r->inherits && p) put_resolved(b, name, nullptr);
  } else if (css_wide(w.value, "inherit")) {
  } else if (strstr(w.value, "var(")) {
    // State 0 means unresolved. The raw text is kept because the properties it refers to may not
    // have been entered yet; custom_resolve substitutes it later.
    int32_t i = builder_entry(b, name);
    free(b->raws[i]);
    b->raws[i] = xstrndup(w.value, strlen(w.value));
    b->values[i] = nullptr;
    b->states[i] = 0;
  } else {
    const char *v = intern_trimmed(db, w.value, strlen(w.value));
    // A value equal to the parent's adds nothing, so a child repeating "--a: red" can share its
    // parent's set. An entry already made, such as the null for a non-inheriting property, must
    // still be overwritten.
    if (v != p || builder_find(b, name) >= 0) put_resolved(b, name, v);
  }
}

// Chains stay at most 8 sets deep: a deep parent's names are copied in.
void flatten_parent(CustomBuilder *b) {
  // The walk goes from the nearest set outwards and skips names already present, so the builder's
  // own entries and nearer sets win. Null entries are copied too and go on masking.
  for (const CustomProps *s = b->parent; s; s = s->parent)
    for (int32_t i = 0; i < s->count; i++)
      if (builder_find(b, s->names[i]) < 0) put_resolved(b, s->names[i], s->values[i]);
  b->parent = nullptr;
}

// Reads eight bytes at p. Callers pass the address of a pointer variable, so the pointer itself is
// hashed, not the text behind it.
uint32_t fnv_bytes(uint32_t h, const void *p) {
  const unsigned char *c = static_cast<const unsigned char *>(p);
  for (int i = 0; i < 8; i++) h = (h ^ c[i]) * 16777619u;
  return h;
}

// Equal contents under the same parent yield the same set, so sets can be compared by address.
// This holds because names and values are interned and the names sorted.
CustomProps *intern_set(CustomBuilder *b) {
  uint32_t h = fnv_bytes(0x811c9dc5u, &b->parent);
  for (int32_t i = 0; i < b->count; i++) h = fnv_bytes(fnv_bytes(h, &b->names[i]), &b->values[i]);
  size_t bytes = sizeof(char *) * static_cast<size_t>(b->count);
  // The mask picks a valid bucket only while DB_CUSTOM_BUCKETS is a power of two.
  CustomProps **head = &b->db->custom_sets[h & (DB_CUSTOM_BUCKETS - 1)];
  for (CustomProps *s = *head; s; s = s->next)
    if (s->hash == h && s->count == b->count && s->parent == b->parent &&
        memcmp(s->names, b->names, bytes) == 0 && memcmp(s->values, b->values, bytes) == 0)
      return s;
  CustomProps *s = static_cast<CustomProps *>(xmalloc(sizeof(CustomProps)));
  *s = CustomProps{*head,
                   h,
                   b->parent,
                   b->parent ? b->parent->depth + 1 : 0,
                   b->count,
                   static_cast<const char **>(xmalloc(bytes + 1)),
                   static_cast<const char **>(xmalloc(bytes + 1))};
  // Copied, because the builder frees its own arrays once the set is made.
  memcpy(s->names, b->names, bytes);
  memcpy(s->values, b->values, bytes);
  *head = s;
  return s;
}

bool var_function(CustomBuilder *b, const CssValue &fn, Buf *out, int32_t depth) {
  const Cvlist &args = fn.children;
  CssCursor cur = {args.items, 0, args.len};
  CssValue *name = cur_next(&cur);
  if (!name || name->type != CSS_IDENT) return false;
  bool is_var = ascii_ieq(fn.text, "var");
  if (is_var && strncmp(name->text, "--", 2) != 0) return false;
  // An env() name is never looked up, so env() always takes its fallback.
  const char *value = is_var ? custom_resolve(b, db_string(b->db, name->text, strlen(name->text))) : nullptr;
  int32_t comma = find_comma(args.items, 0, args.len);
  if (value) {
    size_t n = strlen(value);
    // Bounds the output: values that each mention another one twice would double in length at
    // every step. The 2 counts the spaces added around the value.
    if (out->len + n + 2 > VAR_TEXT_LIMIT) return false;
    // The spaces keep neighbours from merging into one token: var(--a)var(--b) with 1 and 2 gives
    // " 1  2 ", not "12".
    buf_putc(out, ' ');
    buf_add(out, value, n);
    buf_putc(out, ' ');
    return true;
  }
  // Without a comma there is no fallback and the whole substitution fails. In "var(--a,)" the
  // comma is the last item, so zero items are substituted, which succeeds with nothing.
  if (comma >= args.len) return false;
  return var_substitute(b, args.items + comma + 1, args.len - comma - 1, out, depth + 1);
}

// Writes the opening, the substituted contents and the matching close, so that a var() inside
// calc() or brackets is reached as well.
bool nested_value(CustomBuilder *b, const CssValue &v, Buf *out, int32_t depth) {
  if (v.type == CSS_FUNCTION) {
    buf_add(out, v.text, strlen(v.text));
    buf_putc(out, '(');
  } else {
    buf_putc(out, v.ch);
  }
  if (!var_substitute(b, v.children.items, v.children.len, out, depth + 1)) return false;
  buf_putc(out, v.type == CSS_FUNCTION ? ')' : v.ch == '{' ? '}' : v.ch == '[' ? ']' : ')');
  return true;
}

// Substituted raw text, or null on failure.
const char *substitute_raw(CustomBuilder *b, const char *raw) {
  // Depth restarts at 0 for each raw text; the nesting of one property's resolution in another's
  // is counted in custom_resolve.
  Cvlist values;
  css_component_values(raw, strlen(raw), &values);
  Buf out = {};
  bool ok = var_substitute(b, values.items, values.len, &out, 0);
  cvlist_free(&values);
  const char *v = ok ? intern_trimmed(b->db, out.data ? out.data : "", out.len) : nullptr;
  buf_free(&out);
  return v;
}

}  // namespace

int custom_lookup(const CustomProps *set, const char *name, const char **value) {
  for (; set; set = set->parent) {
    int32_t i = bisect(set->names, set->count, name);
    // The nearest entry ends the walk even when its value is null, which is how a masked property
    // hides the value further out. The result is then 1 with a null value.
    if (i >= 0) {
      *value = set->values[i];
      return 1;
    }
  }
  *value = nullptr;
  return 0;
}

void custom_builder_init(CustomBuilder *b, StyleDb *db, CustomProps *parent) {
  *b = CustomBuilder{};
  b->db = db;
  b->parent = parent;
}

void custom_builder_free(CustomBuilder *b) {
  // Only the raw copies are owned one by one; names and values are interned strings of the
  // database.
  for (int32_t i = 0; i < b->count; i++) free(b->raws[i]);
  free(b->names);
  free(b->values);
  free(b->raws);
  free(b->states);
  *b = CustomBuilder{};
}

// All winners are entered before any is resolved, so a var() sees its siblings whatever their
// order. With no entry left at the end, the parent set itself is returned.
CustomProps *custom_props_compute(StyleDb *db, CustomProps *parent, const CustomWinner *winners,
                                  int32_t count) {
  CustomBuilder b;
  custom_builder_init(&b, db, parent);
  if (db->non_inheriting_registration)
    for (int32_t i = 0; i < db->registration_count; i++) {
      const RegisteredProperty &r = db->registrations[i];
      // Hides the inherited value before the winners are entered, so a declaration on this element
      // can still replace the null.
      if (!r.inherits && chain_value(parent, r.name)) put_resolved(&b, r.name, nullptr);
    }
  // Entered in name order, each entry lands at the end of the sorted arrays.
  std::vector<std::pair<const char *, int32_t>> order(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; i++) order[i] = {db_string(db, winners[i].name, strlen(winners[i].name)), i};
  std::sort(order.begin(), order.end(), [](const auto &x, const auto &y) {
    return reinterpret_cast<uintptr_t>(x.first) < reinterpret_cast<uintptr_t>(y.first);
  });
  std::vector<const char *> names(static_cast<size_t>(count));
  for (const auto &o : order) {
    enter_winner(&b, winners[o.second]);
    names[o.second] = o.first;
  }
  // Resolved in the winners' order, not the names' addresses: where a chain
  // too long to follow fails depends on where its resolution starts.
  for (const char *name : names) {
    // A winner may have no entry, as when it equals the parent's value, or may already be resolved
    // through an earlier winner's var().
    int32_t k = builder_find(&b, name);
    if (k >= 0 && b.states[k] == 0) custom_resolve(&b, name);
  }
  for (int32_t i = 0; i < b.count; i++)
    if (b.states[i] == 0) custom_resolve(&b, b.names[i]);
  CustomProps *set = parent;
  if (b.count) {
    // A parent of depth 7 gets a child of depth 8; a parent of depth 8 is flattened and the new
    // set starts again at 0. This must precede intern_set, which hashes the parent and takes the
    // depth from it.
    if (parent && parent->depth > 7) flatten_parent(&b);
    set = intern_set(&b);
  }
  custom_builder_free(&b);
  return set;
}

const char *custom_resolve(CustomBuilder *b, const char *name) {
  int32_t i = builder_find(b, name);
  // Values in the parent chain are already resolved, so they are used as they are.
  if (i < 0) {
    const char *v = chain_value(b->parent, name);
    return v ? v : registered_initial(b->db, name);
  }
  // State 1 means this name is being resolved further up the call stack, so it is part of a cycle.
  // The raw text is left for that outer call to free.
  if (b->states[i] == 1) {
    b->values[i] = nullptr;
    b->states[i] = 2;
    return nullptr;
  }
  if (b->states[i] == 0) {
    b->states[i] = 1;
    // A chain of nested resolutions too long to follow counts as failed.
    const char *v = ++b->nesting > VAR_NESTING_LIMIT ? nullptr : substitute_raw(b, b->raws[i]);
    b->nesting--;
    i = builder_find(b, name);
    // State 2 here means a cycle came back to this name. With "--a: var(--a, red)" the fallback
    // yields "red", yet the value stays null.
    if (b->states[i] != 2) b->values[i] = v;
    b->states[i] = 2;
    free(b->raws[i]);
    b->raws[i] = nullptr;
  }
  return b->values[i] ? b->values[i] : registered_initial(b->db, name);
}

int var_substitute(CustomBuilder *b, const CssValue *items, int32_t count, Buf *out, int32_t depth) {
  // Limits the nesting of functions, blocks and fallbacks within one value, and with it the
  // recursion.
  if (depth > VAR_DEPTH_LIMIT) return 0;
  for (int32_t i = 0; i < count; i++) {
    const CssValue &v = items[i];
    bool ok = true;
    if (cv_func(&v, "var") || cv_func(&v, "env"))
      ok = var_function(b, v, out, depth);
    else if (v.type == CSS_FUNCTION || v.type == CSS_BLOCK)
      ok = nested_value(b, v, out, depth);
    else
      css_serialize(out, &v, 1);
    // The output may hold partial text at this point; substitute_raw drops it on failure.
    if (!ok) return 0;
  }
  return 1;
}

// The builder stays empty, so each var() reads the finished set or a registered initial value.
// Nothing is appended to out on failure.
int custom_substitute_text(StyleDb *db, CustomProps *set, const char *raw, Buf *out) {
  CustomBuilder b;
  custom_builder_init(&b, db, set);
  const char *v = substitute_raw(&b, raw);
  custom_builder_free(&b);
  if (!v) return 0;
  buf_add(out, v, strlen(v));
  return 1;
}

void custom_sets_free(StyleDb *db) {
  for (CustomProps *&head : db->custom_sets)
    for (CustomProps *s = head, *next; s; s = next) {
      next = s->next;
      free(s->names);
      free(s->values);
      free(s);
    }
}
