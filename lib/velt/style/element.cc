// One element's style: candidate rules from the index, matching in the
// element's tree and its host's (CSS Scoping 1), ::part() through exportparts,
// then the cascade of the element, ::before and ::after.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "css/selector.h"
#include "layout/layout.h"
#include "style/collect.h"
#include "style/engine.h"

namespace {

// The scope keys of a tree: its shadow root and the root's two held texts.
struct Keys {
  // Three slots are enough for the shadow root and its two texts. The unused ones are null, so
  // has() must stop at n, because null is the document's key.
  const void *k[3] = {};
  int32_t n = 0;
  bool has(const void *key) const {
    for (int32_t i = 0; i < n; i++)
      if (k[i] == key) return true;
    return false;
  }
};

Keys shadow_keys(const Node *shadow) {
  Keys keys;
  if (!shadow) return keys;
  // A missing text is skipped; entered as null it would make the document's rules match inside the
  // shadow tree.
  for (const void *key : {static_cast<const void *>(shadow), static_cast<const void *>(shadow->d2.held_css),
                          static_cast<const void *>(shadow->d3.held_style)})
    if (key) keys.k[keys.n++] = key;
  return keys;
}

Keys scope_keys(const Node *scope) {
  if (scope) return shadow_keys(scope);
  Keys keys;
  // The first slot is already null, so counting it makes has(nullptr) true. A null shadow in
  // shadow_keys counts nothing and so matches no scope.
  keys.n = 1;  // the document's rules have no key
  return keys;
}

// The working state for one element: keys belong to the tree it lives in, own to the shadow tree
// it hosts. The items array is freed by element_style.
struct Match {
  StyleDb *db;
  Node *e;
  Node *scope;
  Keys keys, own;
  bool host_related;
  bool filtered = false;  // filter holds the element's ancestors
  SelectorFilter filter = {};
  RuleRef *items = nullptr;
  int32_t count = 0, cap = 0;

  bool holds(const RuleRef &r) const {
    for (int32_t i = 0; i < count; i++)
      if (items[i].rule == r.rule && items[i].selector == r.selector) return true;
    return false;
  }
  void add(RuleRef r, uint8_t context, bool always_new) {
    // The scan over earlier matches is made only for refs marked as alternatives or when the
    // caller asks for it.
    if ((r.alternative || always_new) && holds(r)) return;
    // The context records from which tree the rule reached the element; cascade_target hands it on
    // to the cascade.
    r.context = context;
    array_grow(items, count, cap, 8);
    items[count++] = r;
  }
};

bool matches_in(Node *shadow, Node *restore, const RuleRef &r, Node *element) {
  // The shadow root is state of the matcher, not an argument, so it has to be put back for the
  // matches that follow.
  selector_shadow(shadow);
  bool ok = selector_match(r.rule->selectors, r.selector, element);
  selector_shadow(restore);
  return ok;
}

void scoped_match(Match &m, const RuleRef &r) {
  const StyleRule *u = r.rule;
  const Sellist *list = u->selectors;
  // Rules of other origins apply in every tree, so they are matched without a shadow root.
  if (u->origin != ORIGIN_AUTHOR) {
    if (matches_in(nullptr, m.scope, r, m.e)) m.add(r, 1, false);
    return;
  }
  // A document rule has no shadow tree of its own, so it can reach the element neither through
  // :host nor through ::slotted().
  if (!u->scope) return;
  // The rule must come from the shadow tree of the element's parent. Its ::slotted() argument is
  // tested on the element, the rest of the selector on the slot the element is assigned to.
  if (r.pseudo == PE_SLOTTED) {
    Node *parent = m.e->parent;
    Node *host_shadow = parent && parent->type == VELT_ELEMENT ? parent->d4.shadow : nullptr;
    if (!host_shadow || !shadow_keys(host_shadow).has(u->scope) || !selector_slotted(list, r.selector, m.e))
      return;
    Node *slot = slot_of(m.e);
    RuleRef copy = r;
    // The rule styles the element itself, and cascade_target takes only items whose pseudo equals
    // that of its target.
    copy.pseudo = 0;
    if (slot && matches_in(host_shadow, m.scope, r, slot)) m.add(copy, 1, false);
    return;
  }
  // What remains are :host rules, which come from the shadow tree this element hosts.
  Node *own = m.e->d4.shadow;
  if (!own || !shadow_keys(own).has(u->scope) || !selector_has_host(list, r.selector)) return;
  if (matches_in(own, m.scope, r, m.e)) m.add(r, 1, false);
}

void try_candidate(Match &m, const RuleRef &r) {
  const StyleRule *u = r.rule;
  if (m.keys.has(u->scope) && r.pseudo != PE_SLOTTED) {
    if (selector_match(u->selectors, r.selector, m.e))
      m.add(r, 0, false);
    else if (m.own.has(u->scope))
      scoped_match(m, r);
  } else if (m.host_related || u->origin != ORIGIN_AUTHOR) {
    scoped_match(m, r);
  }
}

void try_list(Match &m, const RuleRef *items, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    const RuleRef &r = items[i];
    // Away from shadow hosts every match is of the element in its own tree.
    if (m.filtered && r.ancestors[0] && !selector_filter_may_hold(&m.filter, r.ancestors)) continue;
    try_candidate(m, r);
  }
}

void try_entry(Match &m, int32_t table, const char *key) {
  if (const IndexEntry *e = index_find(m.db, table, key)) try_list(m, e->items, e->count);
}

bool is_class_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Calls f with each word of the text split at the given separators.
template <typename Sep, typename F>
void each_word(const std::string &text, Sep sep, F f) {
  // Runs of separators, and those at either end, produce no empty words.
  for (size_t at = 0; at < text.size();) {
    while (at < text.size() && sep(text[at])) at++;
    size_t end = at;
    while (end < text.size() && !sep(text[end])) end++;
    if (end > at) f(text.substr(at, end - at));
    at = end;
  }
}

// A key of the index: the bytes, lower-cased when asked, NUL-terminated in
// the buffer while short, else in the string.
struct Key {
  char small[128];
  std::string big;
  // The result points into this Key, so it lasts only until the next call or the end of the
  // object.
  const char *of(const char *text, size_t n, bool lower) {
    char *k = small;
    // The terminator needs a byte: 127 characters still fit in the buffer, 128 go to the string.
    if (n >= sizeof small) {
      big.assign(n + 1, '\0');
      k = big.data();
    }
    for (size_t i = 0; i < n; i++) {
      char c = text[i];
      k[i] = lower && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    k[n] = 0;
    return k;
  }
};

void try_classes(Match &m, const char *cls, bool quirks) {
  Key key;
  for (const char *p = cls; *p;) {
    while (*p && is_class_space(*p)) p++;
    const char *q = p;
    while (*q && !is_class_space(*q)) q++;
    // Class keys are lower-cased only in quirks mode, where class and id selectors ignore ASCII
    // case.
    if (q > p) try_entry(m, INDEX_CLASS, key.of(p, static_cast<size_t>(q - p), quirks));
    p = q;
  }
}

// Looks up each key the element can offer, then the lists that have no key. These are only
// candidates; try_candidate decides on the match.
void gather_candidates(Match &m) {
  Node *e = m.e;
  StyleDb *db = m.db;
  Key key;
  const char *id = velt_element_get_attr(e, "id");
  if (id && *id) try_entry(m, INDEX_ID, db->quirks ? key.of(id, strlen(id), true) : id);
  if (const char *cls = velt_element_get_attr(e, "class")) try_classes(m, cls, db->quirks);
  try_entry(m, INDEX_TAG, key.of(e->name, strlen(e->name), true));
  std::string named_value;
  for (uint32_t i = 0; i < e->d2.attr.count; i++) {
    const Attr &a = e->d1.attrs[i];
    if (a.ns != 0) continue;
    try_entry(m, INDEX_ATTR, a.name);
    // A second key joins name and value with the byte 1: type="text" is looked up as
    // "type\x01text". The flag saves building the string when no rule uses such keys.
    if (db->attr_value_keys && a.value && *a.value) {
      named_value.assign(a.name).push_back('\x01');
      named_value.append(a.value);
      try_entry(m, INDEX_ATTR, named_value.c_str());
    }
  }
  // Only a direct child of the document can be the root element, so the root list is tried for no
  // other.
  if (e->parent && e->parent->type == VELT_DOCUMENT) try_list(m, db->root_list, db->root_count);
  try_list(m, db->universal_list, db->universal_count);
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string trimmed(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && is_ascii_space(s[a])) a++;
  while (b > a && is_ascii_space(s[b - 1])) b--;
  return s.substr(a, b - a);
}

// The names the host exports from the current list, under 512 bytes.
std::string exported_names(const Node *host, const std::string &names) {
  const char *exportparts = velt_element_get_attr(host, "exportparts");
  std::string out;
  if (!exportparts) return out;
  std::string all = exportparts;
  for (size_t at = 0; at <= all.size();) {
    size_t comma = all.find(',', at);
    if (comma == std::string::npos) comma = all.size();
    std::string entry = all.substr(at, comma - at);
    size_t colon = entry.find(':');
    std::string inner = trimmed(entry.substr(0, colon));
    std::string outer = colon == std::string::npos ? inner : trimmed(entry.substr(colon + 1));
    if (!inner.empty() && word_in(names.c_str(), inner.c_str(), 0)) {
      std::string grown = out.empty() ? outer : out + " " + outer;
      // A name that would pass the limit is left out, but a shorter one after it may still be
      // added.
      if (grown.size() < 512) out = grown;
    }
    at = comma + 1;
  }
  return out;
}

void part_candidate(Match &m, const RuleRef &r, Node *t, Node *host, Node *host_scope,
                    const std::string &names, int32_t level) {
  const StyleRule *u = r.rule;
  if (u->origin != ORIGIN_AUTHOR) return;
  // A rule can come from the shadow tree holding the part, where it has to go through :host, or
  // from the tree the host lives in.
  bool own = shadow_keys(t).has(u->scope);
  Node *shadow = own ? t : host_scope;
  if (own && !selector_has_host(u->selectors, r.selector)) return;
  // Without an outer shadow tree the host is in the document, whose rules have a null scope.
  if (!own && (host_scope ? !shadow_keys(host_scope).has(u->scope) : u->scope != nullptr)) return;
  // Not restored here: each candidate sets its own root, and part_matches clears it at the end.
  selector_shadow(shadow);
  bool ok = selector_part_match(u->selectors, r.selector, names.c_str(), m.e) &&
            selector_match(u->selectors, r.selector, host);
  // One rule can be met under several part names or levels. The first match, from the innermost
  // level, keeps its context.
  if (!ok || m.holds(r)) return;
  RuleRef copy = r;
  // A plain ::part() styles the element itself; a ref with another pseudo keeps it and goes to
  // that target.
  if (copy.pseudo == PE_PART) copy.pseudo = 0;
  // At level 0 a rule of the part's own tree gives context 0 and one of the host's tree gives 2;
  // at level 1 these become 2 and 3, and anything further out stays 3.
  int32_t c = level + (own ? 0 : 1);
  m.add(copy, static_cast<uint8_t>(c == 0 ? 0 : c == 1 ? 2 : 3), true);
}

void part_matches(Match &m) {
  const char *part = velt_element_get_attr(m.e, "part");
  if (!m.scope || !m.db->part_rules || !part) return;
  std::string names = std::string(part).substr(0, 511);
  int32_t level = 0;
  // Each turn moves from a shadow tree to the tree of its host, translating the names through
  // exportparts. The walk ends when no name is exported any further.
  for (Node *t = m.scope; t && t->d1.host && !names.empty(); level++) {
    Node *host = t->d1.host;
    Node *host_scope = shadow_scope(host);
    each_word(names, is_ascii_space, [&](const std::string &name) {
      if (name.size() >= 128) return;
      if (const IndexEntry *e = index_find(m.db, INDEX_PART, name.c_str()))
        for (int32_t i = 0; i < e->count; i++)
          part_candidate(m, e->items[i], t, host, host_scope, names, level);
    });
    names = exported_names(host, names);
    t = host_scope;
  }
  selector_shadow(nullptr);
}

bool declares_content(const StyleRule *rule) {
  for (int32_t i = 0; i < rule->decls.count; i++)
    if (rule->decls.items[i].prop == PROP_CONTENT) return true;
  return false;
}

// The style attribute as a rule of its own; owned.
struct StyleAttr {
  StyleRule rule = {};
  // Without the attribute the rule stays zeroed, so applying or freeing it does nothing.
  explicit StyleAttr(StyleDb *db, const Node *e) {
    const char *text = velt_element_get_attr(e, "style");
    if (!text) return;
    Cvlist values;
    css_component_values(text, strlen(text), &values);
    Crule *block = static_cast<Crule *>(xmalloc(sizeof(Crule)));
    *block = Crule{};
    css_parse_block(&values, block);
    cvlist_free(&values);
    SheetContext ctx = {};
    ctx.origin = ORIGIN_AUTHOR;
    // Relative URLs in the attribute resolve against the document's base.
    ctx.base_url = db->base_url;
    rule_enter_declarations(&rule, block->decls, block->decl_count, &ctx);
    crule_free(block);
  }
  // The rule is a member, not a separate allocation, so its lists are freed here rather than by
  // style_rule_free, which would free the record too.
  ~StyleAttr() {
    svec_free(&rule.decls);
    for (int32_t i = 0; i < rule.custom_count; i++) {
      free(rule.customs[i].name);
      free(rule.customs[i].value);
    }
    free(rule.customs);
  }
  // Two copies would free the same lists.
  StyleAttr(const StyleAttr &) = delete;
  StyleAttr &operator=(const StyleAttr &) = delete;
};

const ComputedStyle *parent_style(Node *e) {
  Node *p = e->parent;
  // Children of a host and of a shadow root inherit along the flat tree, so a slotted element
  // takes its style from there and not from its DOM parent.
  if (p && ((p->type == VELT_ELEMENT && p->d4.shadow) || node_is_shadow_root(p))) p = flat_parent(e);
  return p && p->type == VELT_ELEMENT ? p->style.computed : nullptr;
}

// A ::before or ::after makes a box only when it has content and is displayed; otherwise
// cascade_targets leaves its style null.
bool shown_pseudo(const ComputedStyle *s) {
  const char *content = s->slots[PROP_CONTENT].value.text;
  if (!content || strcmp(content, "normal") == 0 || strcmp(content, "none") == 0) return false;
  return s->slots[PROP_DISPLAY].keyword != prop_keyword(PROP_DISPLAY, "none");
}

struct Target {
  uint32_t pseudo;  // 0, PE_BEFORE, PE_AFTER
  const ComputedStyle *parent;
  int32_t root;
};

// Enters the sources into the cleared winners, then computes the style. Presentational hints and
// the style attribute belong to the element alone, so pseudo-elements skip them.
ComputedStyle *cascade_target(Match &m, CascadeWinners &w, const Svec &hints, const StyleAttr &attr,
                              const Target &t) {
  StyleDb *db = m.db;
  winners_clear(&w);
  if (t.pseudo == 0) {
    CascadeSource hint = {ORIGIN_AUTHOR, 0, 0, 0, 0, 0};
    apply_declarations(&w, &hints, &hint);
  }
  for (int32_t i = 0; i < m.count; i++) {
    const RuleRef &r = m.items[i];
    if (r.pseudo != t.pseudo) continue;
    const StyleRule *u = r.rule;
    CascadeSource src = {u->origin, 0, r.context, u->layer ? u->layer->order : 0, r.specificity, u->order};
    apply_declarations(&w, &u->decls, &src);
    apply_custom(db, &w, u->customs, u->custom_count, &src);
  }
  if (t.pseudo == 0) {
    CascadeSource inline_src = {ORIGIN_AUTHOR, 1, 0, 0, 0, 0};
    apply_declarations(&w, &attr.rule.decls, &inline_src);
    apply_custom(db, &w, attr.rule.customs, attr.rule.custom_count, &inline_src);
  }
  ComputedStyle *s = cascade_style(db->root_font_size, db, &w, t.parent, t.root);
  // Which animations apply is known only from a computed style. When there are end states, they
  // join the same winners and the style is computed a second time.
  const Svec *ends[ANIMATION_ITEMS];
  int32_t n = anim_end_states(db, s, ends);
  for (int32_t i = 0; i < n; i++) apply_with_key(&w, ends[i], ANIMATION_END_KEY);
  if (n) s = cascade_style(db->root_font_size, db, &w, t.parent, t.root);
  return s;
}

// A target without hints or style attribute declarations is found by its
// matches among the styles of this styling call. Styles holding a new calc
// tree are not shared, as each such computation keeps a tree of its own.
ComputedStyle *style_target(Match &m, CascadeWinners &w, const Svec &hints, const StyleAttr &attr,
                            const Target &t) {
  StyleDb *db = m.db;
  // Hints and the style attribute are never applied to pseudo-elements, so those count as plain
  // whatever the element carries.
  bool plain = t.pseudo || (!hints.count && !attr.rule.decls.count && !attr.rule.custom_count);
  if (!plain || !share_active(db)) return cascade_target(m, w, hints, attr, t);
  static std::vector<ShareRef> refs;  // styling runs on one thread at a time
  refs.clear();
  for (int32_t i = 0; i < m.count; i++)
    if (m.items[i].pseudo == t.pseudo) refs.push_back({m.items[i].rule, m.items[i].specificity, m.items[i].context});
  // The key borrows refs and covers what the result depends on: the parent style, the root font
  // size, the target and its matches in order. refs must stay unchanged until share_store has run.
  ShareKey key = {t.parent, db->root_font_size, t.root, t.pseudo, refs.data(), static_cast<int32_t>(refs.size()), 0};
  share_key_hash(&key);
  int32_t vp = 0;
  if (ComputedStyle *s = share_find(db, &key, &vp)) {
    // A shared style skips the computation that would have raised this flag, so the stored value
    // is replayed.
    if (vp) vp_units_used = 1;
    return s;
  }
  // Cleared so that the flag saved with the style tells about this target alone; the earlier value
  // is merged back afterwards.
  int saved_vp = vp_units_used;
  vp_units_used = 0;
  int32_t calcs = db->calc_count;
  ComputedStyle *s = cascade_target(m, w, hints, attr, t);
  if (db->calc_count == calcs) share_store(db, &key, s, vp_units_used);
  vp_units_used |= saved_vp;
  return s;
}

void cascade_targets(Match &m) {
  Node *e = m.e;
  bool before = false, after = false;
  // A pseudo-element is cascaded only if one of its matched rules declares content, which spares
  // most elements two extra cascades.
  for (int32_t i = 0; i < m.count; i++) {
    if (!declares_content(m.items[i].rule)) continue;
    before = before || m.items[i].pseudo == PE_BEFORE;
    after = after || m.items[i].pseudo == PE_AFTER;
  }
  Svec hints = {};
  hints_gather(e, &hints);
  StyleAttr attr(m.db, e);
  // Each target's cascade clears the tables first, and shared styles never
  // read them: only what clearing and freeing keep is set here.
  CascadeWinners w;
  w.customs = nullptr;
  w.custom_count = w.custom_cap = 0;
  w.custom_slots = nullptr;
  bool root = e->parent && e->parent->type == VELT_DOCUMENT;
  // The element goes first, because both pseudo-elements inherit from its computed style.
  e->style.computed = style_target(m, w, hints, attr, Target{0, parent_style(e), root});
  if (before) {
    ComputedStyle *s = style_target(m, w, hints, attr, Target{PE_BEFORE, e->style.computed, 0});
    if (shown_pseudo(s)) e->before_style = s;
  }
  if (after) {
    ComputedStyle *s = style_target(m, w, hints, attr, Target{PE_AFTER, e->style.computed, 0});
    if (shown_pseudo(s)) e->after_style = s;
  }
  winners_free(&w);
  svec_free(&hints);
}

}  // namespace

uint64_t element_style_calls;

void element_style(StyleDb *db, Node *e, Node *scope) {
  element_style_calls++;
  // Kept to see at the end whether any of the three styles changed.
  ComputedStyle *old = e->style.computed, *old_before = e->before_style, *old_after = e->after_style;
  e->before_style = e->after_style = nullptr;
  // Viewport use is measured for this element alone, then merged back into the running flag.
  int saved_vp = vp_units_used;
  vp_units_used = 0;
  Match m{db, e, scope, scope_keys(scope), shadow_keys(e->d4.shadow), false};
  // True for a shadow host and for a host's child, the two cases where rules from another shadow
  // tree can match through :host or ::slotted().
  m.host_related = e->d4.shadow || (e->parent && e->parent->type == VELT_ELEMENT && e->parent->d4.shadow);
  if (scope) selector_shadow(scope);
  m.filtered = !m.host_related && selector_ancestor_filter(e, &m.filter);
  gather_candidates(m);
  part_matches(m);
  // part_matches may have cleared the matcher's shadow root, so it is set again for the cascade.
  if (scope) selector_shadow(scope);
  cascade_targets(m);
  if (scope) selector_shadow(nullptr);
  free(m.items);
  e->viewport_units = vp_units_used ? 1 : 0;
  // Only ever raised here: one element using viewport units marks the whole database.
  db->viewport_units |= e->viewport_units;
  vp_units_used = vp_units_used | saved_vp;
  if (e->style.computed != old || e->before_style != old_before || e->after_style != old_after)
    layout_touch(e);
  anim_byte_update(e, e->style.computed);
  // Elements styled later read this size for their rem lengths, so the root element must be styled
  // before its descendants.
  if (e->parent && e->parent->type == VELT_DOCUMENT)
    db->root_font_size = e->style.computed->slots[PROP_FONT_SIZE].value.len.px;
}
