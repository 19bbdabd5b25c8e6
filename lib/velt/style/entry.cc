// The style engine's entry points: styling a document for the host's
// options (rebuilding the database only when its sources changed, else
// restyling what the change marks name), updates, and small queries.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "css/conditions.h"
#include "css/selector.h"
#include "image/image.h"
#include "layout/layout.h"
#include "style/collect.h"
#include "style/engine.h"

namespace {

// 32-bit FNV-1a over whatever is fed in, so the order of the calls matters. The whole state is h,
// so a copied Hash can carry on from where the first one stood; sources_hash continues the
// options' hash this way.
struct Hash {
  uint32_t h = 0x811c9dc5u;
  void bytes(const void *p, size_t n) {
    const unsigned char *c = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; i++) h = (h ^ c[i]) * 16777619u;
  }
  void pointer(const void *p) { bytes(&p, sizeof p); }
  // The bytes with their NUL; a null string XORs the hash with 1.
  void string(const char *s) {
    // The NUL keeps neighbouring strings apart: "ab" then "c" hashes unlike "a" then "bc". An
    // empty string still feeds one zero byte, which separates it from a null one.
    if (s)
      bytes(s, strlen(s) + 1);
    else
      h ^= 1;
  }
};

bool is_sheet_element(const Node *n) {
  if (n->type != VELT_ELEMENT) return false;
  if (n->ns == VELT_NS_SVG) return n->tag == TAG_STYLE;
  return n->ns == VELT_NS_HTML && (n->tag == TAG_STYLE || n->tag == TAG_LINK || n->tag == TAG_BASE);
}

void text_children(const Node *e, std::string &out) {
  for (const Node *c = e->first_child; c; c = c->next_sibling)
    if (c->type == VELT_TEXT) out.append(c->d1.data, c->d2.len);
}

// The <style> texts of a shadow tree joined with NULs; false when the tree
// has sheets that cannot be held this way.
bool shadow_style_text(Node *shadow, std::string &text) {
  TreeWalk walk;
  walk_start(&walk, shadow, shadow);
  bool ok = true;
  for (Node *n = walk.current; n && ok; n = walk_step(&walk)) {
    // Elements in a shadow tree nested inside this one have another scope and are left to their
    // own root's turn.
    if (walk.scope != shadow || n->type != VELT_ELEMENT) continue;
    const char *type = velt_element_get_attr(n, "type");
    bool html_style = node_is_element(n, TAG_STYLE);
    // Held text carries no media or type, so a link, an SVG style, or an HTML style with a media
    // attribute or a type other than text/css makes the whole tree unfit. A missing or empty type
    // is accepted.
    if (node_is_element(n, TAG_LINK) || (n->ns == VELT_NS_SVG && n->tag == TAG_STYLE) ||
        (html_style && (element_find_attr(n, "media") || (type && *type && !ascii_ieq(type, "text/css"))))) {
      ok = false;
    } else if (html_style) {
      text_children(n, text);
      // Added even after an empty style element, so a tree with only empty ones still yields a
      // non-empty text and is held.
      text.push_back('\0');
    }
  }
  walk_end(&walk);
  return ok;
}

void hold_shadow_style(Node *shadow) {
  std::string text;
  bool ok = shadow_style_text(shadow, text) && !text.empty();
  HeldCss *old = shadow->d3.held_style;
  if (!ok && !old) return;
  // Equal text keeps the old entry. Its address is part of the sources hash, so replacing it
  // needlessly would change the hash and force a rebuild.
  if (ok && old && old->len == text.size() && memcmp(old->text, text.data(), text.size()) == 0) return;
  DocumentData *d = node_docdata(shadow);
  // The field is switched before the old entry is dropped, so the root never points at a dropped
  // one.
  shadow->d3.held_style = ok ? css_hold(&d->held_style, text.data(), text.size()) : nullptr;
  css_drop(&d->held_style, old);
  style_changed(shadow->d1.host, 0);
}

// The node's address goes in beside its attributes and text, so swapping a sheet element for an
// identical new one, or moving it to another tree, also counts as a change.
void hash_sheet_element(Hash &h, const Node *n, const Node *scope) {
  if (scope) h.pointer(scope);
  h.pointer(n);
  for (const char *name : {"href", "rel", "media", "type", "disabled"})
    h.string(velt_element_get_attr(n, name));
  if (n->tag == TAG_STYLE) {
    std::string text;
    text_children(n, text);
    h.bytes(text.data(), text.size());
  }
}

void hash_held(Hash &h, const HeldCss *list) {
  for (const HeldCss *e = list; e; e = e->next) {
    h.pointer(e);
    h.bytes(e->text, e->len);
  }
}

// The options' and the quirks byte's part of the hash.
Hash options_hash(const DocumentData *d, const StyleOptions *o) {
  Hash h;
  // No options hash as options of zeros, as the saved options come back.
  static const StyleOptions none = {};
  if (!o) o = &none;
  // Reads 12 bytes in a row starting at dark, so it also covers the fields right behind it;
  // reordering StyleOptions changes what is hashed.
  h.bytes(&o->dark, 12);
  // The callback and its user value count by address: another callback means other sources, even
  // if it would answer the same.
  h.bytes(&o->fetch, 8);
  h.bytes(&o->fetch_user, 8);
  h.string(o->document_url);
  h.string(o->user_css);
  h.bytes(&d->quirks, 1);
  return h;
}

// Also finds the first base element with href outside shadow trees.
uint32_t sources_hash(Node *document, Hash h, Node **base) {
  DocumentData *d = document->d1.doc;
  TreeWalk walk;
  walk_start(&walk, document, nullptr);
  *base = nullptr;
  for (Node *n = walk_step(&walk); n; n = walk_step(&walk)) {
    // Done when the walk reaches the root, so that the held_style test below already sees the
    // fresh state for the elements inside.
    if (node_is_shadow_root(n)) hold_shadow_style(n);
    if (!is_sheet_element(n)) continue;
    if (!*base && !walk.scope && n->tag == TAG_BASE && element_find_attr(n, "href")) *base = n;
    // The text of a held tree enters the hash through the held_style list after the walk, so its
    // elements are not hashed singly.
    if (walk.scope && walk.scope->d3.held_style) continue;
    hash_sheet_element(h, n, walk.scope);
  }
  walk_end(&walk);
  hash_held(h, d->held_css);
  hash_held(h, d->held_style);
  return h.h;
}

// The hash of the last call, unless a change since may have altered the
// sources or the options differ; the walk then runs again.
uint32_t current_hash(Node *document, const StyleOptions *options, uint32_t *options_part, Node **base) {
  DocumentData *d = document->d1.doc;
  Hash prefix = options_hash(d, options);
  *options_part = prefix.h;
  StyleDb *db = d->styledb;
  // base_found is set at the end of hashing in velt_style_document, so a database that has not
  // been through one full call takes the walk. With other options the cached base is overwritten
  // by the walk as well.
  if (db && !db->sources_dirty && db->base_found) {
    *base = db->base_element;
    if (db->sources_options == prefix.h) return db->hash;
  }
  // Cleared first: a change made during the walk marks it again.
  if (db) db->sources_dirty = 0;
  return sources_hash(document, prefix, base);
}

bool inside_style(const Node *n) {
  const Node *p = n->parent;
  return p && p->type == VELT_ELEMENT && p->tag == TAG_STYLE && (p->ns == VELT_NS_HTML || p->ns == VELT_NS_SVG);
}

// A sheet element or a shadow root in the subtree (shadow trees included).
bool holds_sources(Node *root) {
  TreeWalk walk;
  walk_start(&walk, root, nullptr);
  bool found = false;
  for (Node *n = walk.current; n && !found; n = walk_step(&walk))
    found = is_sheet_element(n) || node_is_shadow_root(n);
  walk_end(&walk);
  return found;
}

char *copy_or_null(const char *text) {
  return text ? xstrndup(text, strlen(text)) : nullptr;
}

// The old strings are freed first, so the options passed in must not point at the saved ones;
// velt_document_update copies them for this reason. The struct copy brings borrowed pointers,
// which are then replaced by owned copies.
void save_options(StyleDb *db, const StyleOptions *options) {
  free(const_cast<char *>(db->saved_options.document_url));
  free(const_cast<char *>(db->saved_options.user_css));
  memset(&db->saved_options, 0, sizeof db->saved_options);
  if (!options) return;
  db->saved_options = *options;
  db->saved_options.document_url = copy_or_null(options->document_url);
  db->saved_options.user_css = copy_or_null(options->user_css);
}

// Both fields are null while the new database is being built, so nothing called from the build can
// reach the freed ones. The lost layout is made again by velt_document_update, which checks for a
// null one.
void rebuild(Node *document, const StyleOptions *options, uint32_t hash, Node *base) {
  DocumentData *d = document->d1.doc;
  layout_free(d->layout);
  d->layout = nullptr;
  styledb_free(d->styledb);
  d->styledb = nullptr;
  d->styledb = styledb_build_at(document, options, hash, base);
}

// Asks each recorded query again and stops at the first new answer. Going from 800 to 900 wide
// flips a recorded (min-width: 850px) and forces a rebuild, while (min-width: 600px) answers the
// same and does not.
bool media_flipped(StyleDb *db, const MediaState &state) {
  for (int32_t i = 0; i < db->media_record_count; i++) {
    const MediaRecord &r = db->media_records[i];
    if (media_match(&r.query, 0, r.query.len, &state) != r.result) return true;
  }
  return false;
}

// A pending URL that now answers otherwise (or cannot be asked).
bool pending_answered(const StyleDb *db, const StyleOptions *o) {
  if (!db->pending_count) return false;
  if (!o || !o->fetch) return true;
  for (int32_t i = 0; i < db->pending_count; i++) {
    uint8_t *data = nullptr;
    size_t len = 0;
    // An answer of 1 means still pending. The bytes are only a probe and are freed at once, so
    // nothing fetched here is kept for the rebuild.
    int r = o->fetch(o->fetch_user, db->pending_urls[i], &data, &len);
    free(data);
    if (r != 1) return true;
  }
  return false;
}

void mark_viewport_elements(Node *document) {
  TreeWalk walk;
  walk_start(&walk, document, nullptr);
  for (Node *n = walk_step(&walk); n; n = walk_step(&walk))
    if (n->type == VELT_ELEMENT && n->viewport_units) mark_restyle(n, 1);
  walk_end(&walk);
}

// Step 5 with the same hash: true when the database must be rebuilt.
bool refresh_database(Node *document, StyleDb *db, const StyleOptions *o, float zoom, Node *base) {
  MediaState state;
  media_state_make(o, &state);
  // Tested before any field is written, so a database about to be thrown away is not half updated.
  if (media_flipped(db, state) || pending_answered(db, o)) return true;
  DocumentData *d = document->d1.doc;
  // Must be worked out before db->media is overwritten below.
  bool viewport = state.width != db->media.width || state.height != db->media.height;
  if (zoom != db->units.zoom) d->restyle_all = 1;
  db->media = state;
  db->units.zoom = zoom;
  // Viewport lengths are kept zoomed: a width of 800 at zoom 1.5 gives 1200.
  db->units.vw = state.width * zoom;
  db->units.vh = state.height * zoom;
  db->options = o;
  free(db->base_url);
  db->base_url = db->base_found ? copy_or_null(db->kept_base_url) : base_url_of(base, o ? o->document_url : nullptr);
  images_setup(document, o ? o->fetch : nullptr, o ? o->fetch_user : nullptr, db->base_url);
  // Restyling everything already covers these elements, so they are marked only when the size is
  // all that changed.
  if (viewport && !d->restyle_all && db->viewport_units) mark_viewport_elements(document);
  return false;
}

// Goes in document order, so a parent has its new style before its children inherit from it. A
// fragment root is its own scope; other roots start in the shadow tree that holds them.
void style_subtree(StyleDb *db, Node *root, bool include_root) {
  TreeWalk walk;
  walk_start(&walk, root, root->type == VELT_FRAGMENT ? root : shadow_scope(root));
  for (Node *n = walk.current; n; n = walk_step(&walk))
    if (n->type == VELT_ELEMENT && (include_root || n != root)) element_style(db, n, walk.scope);
  walk_end(&walk);
}

void restyle_all(Node *document, StyleDb *db) {
  // Reset before the root element is styled, so rem units there start from the initial size, 20 at
  // zoom 1.25, and not from the previous pass.
  db->root_font_size = 16 * db->units.zoom;
  for (Node *c = document->first_child; c; c = c->next_sibling) style_subtree(db, c, true);
}

// Shadow-including ancestors, the host standing for a shadow root.
Node *composed_parent(const Node *n) {
  if (n->parent) return n->parent;
  return node_is_shadow_root(n) ? n->d1.host : nullptr;
}

// Flat-tree ancestors not counting the document: 0 for the root element, 1 for its child. A node
// whose flat chain does not end at the document gets -1, which restyle_marked skips.
int32_t flat_depth(const Node *n) {
  int32_t depth = 0;
  const Node *top = n;
  for (const Node *p = flat_parent(n); p; p = flat_parent(p)) {
    if (p->type != VELT_DOCUMENT) depth++;
    top = p;
  }
  return top->type == VELT_DOCUMENT ? depth : -1;
}

bool under_subtree_mark(const Node *n) {
  for (const Node *p = composed_parent(n); p; p = composed_parent(p))
    if (p->type == VELT_ELEMENT && p->restyle_mark == 2) return true;
  return false;
}

// Custom sets are interned, so comparing their pointers compares their contents. Slots are
// compared byte by byte; a difference that means nothing only costs extra restyling.
bool same_inherited(const ComputedStyle *a, const ComputedStyle *b) {
  if (!a || !b || a->custom != b->custom) return false;
  for (int32_t p = 0; p < PROP_COUNT; p++)
    if (props[p].inherited && memcmp(&a->slots[p], &b->slots[p], sizeof(StyleSlot)) != 0) return false;
  return true;
}

// Taken before element_style and compared after it. This relies on computed styles being interned:
// an equal result comes back as the same pointer and counts as unchanged.
struct Pointers {
  const ComputedStyle *style, *before, *after;
  explicit Pointers(const Node *e)
      : style(e->style.computed), before(e->before_style), after(e->after_style) {}
  bool changed(const Node *e) const {
    return style != e->style.computed || before != e->before_style || after != e->after_style;
  }
};

bool hosts_or_slot(const Node *e) {
  return e->d4.shadow || node_is_element(e, TAG_SLOT);
}

// The pruning visit below a mark-1 element whose inherited values held.
void visit_children(StyleDb *db, Node *parent, Node *scope) {
  for (Node *c = parent->first_child; c; c = c->next_sibling) {
    if (c->type != VELT_ELEMENT) continue;
    // The flat children of a host or slot are not simply its own children, so the pruning below
    // does not apply and the whole subtree is styled.
    if (hosts_or_slot(c)) {
      style_subtree(db, c, true);
      continue;
    }
    Pointers before(c);
    // Children are restyled although the inherited values held, because a declaration such as
    // margin: inherit can take a non-inherited value from the parent. The visit ends at the first
    // child that comes out unchanged.
    element_style(db, c, scope);
    if (!before.changed(c)) continue;
    if (same_inherited(before.style, c->style.computed))
      visit_children(db, c, scope);
    else
      style_subtree(db, c, false);
  }
}

bool holds_slot(Node *n) {
  TreeWalk walk;
  walk_start(&walk, n, shadow_scope(n));
  bool found = false;
  for (Node *x = walk.current; x && !found; x = walk_step(&walk)) found = node_is_element(x, TAG_SLOT);
  walk_end(&walk);
  return found;
}

// Elements assigned to a slot inherit from it but live under the host, outside the subtree just
// styled. When that subtree holds a slot, all the host's child elements are therefore restyled.
void restyle_slotted(StyleDb *db, Node *n) {
  Node *shadow = shadow_scope(n);
  if (!shadow || !holds_slot(n)) return;
  Node *host = shadow->d1.host;
  for (Node *c = host->first_child; c; c = c->next_sibling)
    if (c->type == VELT_ELEMENT) style_subtree(db, c, true);
}

void restyle_node(StyleDb *db, Node *n) {
  bool changed = true;
  if (n->restyle_mark == 1) {
    Pointers before(n);
    element_style(db, n, shadow_scope(n));
    changed = before.changed(n);
    if (changed) {
      if (before.style && !hosts_or_slot(n) && same_inherited(before.style, n->style.computed)) {
        visit_children(db, n, shadow_scope(n));
      } else {
        // Raised to 2 so that restyle_marked skips marked nodes further down, which the next line
        // styles anyway. The node is in the document's list, so clear_marks resets it.
        n->restyle_mark = 2;
        style_subtree(db, n, false);
      }
    }
  } else {
    style_subtree(db, n, true);
  }
  if (changed) restyle_slotted(db, n);
}

// Runs over a copy of the list from the shallowest level down, so an ancestor is finished before a
// marked descendant inherits from it. With marks at depths 1 and 3, the first may grow to a
// subtree mark, and the second is then skipped if it lies below.
void restyle_marked(DocumentData *d, StyleDb *db) {
  std::vector<Node *> list(d->restyle, d->restyle + d->restyle_count);
  std::vector<int32_t> depth(list.size());
  int32_t deepest = -1;
  for (size_t i = 0; i < list.size(); i++) deepest = std::max(deepest, depth[i] = flat_depth(list[i]));
  for (int32_t level = 0; level <= deepest; level++)
    for (size_t i = 0; i < list.size(); i++)
      if (depth[i] == level && list[i]->restyle_mark && !under_subtree_mark(list[i]))
        restyle_node(db, list[i]);
}

void clear_marks(DocumentData *d) {
  for (int32_t i = 0; i < d->restyle_count; i++) d->restyle[i]->restyle_mark = 0;
  d->restyle_count = 0;
  d->restyle_all = 0;
}

// "::before", ":before" and "before" all name the same style. An unknown pseudo gives null and not
// the element's own style, while a null or empty one means the element itself.
const ComputedStyle *pseudo_style(const Node *node, const char *pseudo) {
  if (!node || node->type != VELT_ELEMENT) return nullptr;
  if (!pseudo || !*pseudo) return node->style.computed;
  while (*pseudo == ':') pseudo++;
  if (ascii_ieq(pseudo, "before")) return node->before_style;
  if (ascii_ieq(pseudo, "after")) return node->after_style;
  return nullptr;
}

void style_lines_of(Buf *b, const Node *node, const char *pseudo, const std::vector<std::string> &names,
                    int32_t level, void (*indent)(Buf *, int32_t)) {
  for (const std::string &name : names) {
    indent(b, level);
    buf_putc(b, '@');
    buf_add(b, name.data(), name.size());
    buf_add(b, ": ", 2);
    char *value = velt_computed_value(node, pseudo, name.c_str());
    const char *text = value ? value : "(none)";
    buf_add(b, text, strlen(text));
    buf_putc(b, '\n');
    free(value);
  }
}

}  // namespace

void style_sources_changed(Node *node) {
  StyleDb *db = node ? node_docdata(node)->styledb : nullptr;
  if (db) db->sources_dirty = 1;
}

// Kind 0 with a name asks whether the node itself is a sheet element, and without a name whether
// it hosts a shadow tree. Other kinds ask whether a text sits directly in a style element, or
// whether a subtree contains any source.
void style_sources_check(Node *node, int32_t kind, const char *name) {
  bool touched;
  if (kind == 0)
    touched = name ? is_sheet_element(node) : node->type == VELT_ELEMENT && node->d4.shadow;
  else if (node->type == VELT_TEXT)
    touched = inside_style(node);
  else
    touched = node->type == VELT_ELEMENT && holds_sources(node);
  if (touched) style_sources_changed(node);
}

int velt_style_document(Node *document, const StyleOptions *options) {
  // A missing, zero, negative or NaN zoom becomes 1.
  float zoom = options && options->zoom > 0 ? options->zoom : 1;
  if (!document || document->type != VELT_DOCUMENT) return -1;
  DocumentData *d = document->d1.doc;
  d->zoom = zoom;
  uint32_t options_part = 0;
  Node *base = nullptr;
  uint32_t hash = current_hash(document, options, &options_part, &base);
  // The order of the tests matters: refresh_database runs only on an existing database with the
  // same hash, and updates it in place unless it asks for a rebuild.
  bool rebuilt =
      !d->styledb || d->styledb->hash != hash || refresh_database(document, d->styledb, options, zoom, base);
  if (rebuilt) rebuild(document, options, hash, base);
  StyleDb *db = d->styledb;
  db->sources_options = options_part;
  db->base_element = base;
  bool first_call = !db->base_found;
  db->base_found = 1;
  Node *root = velt_document_element(document);
  // Read after refresh_database, which may set restyle_all or add marks. A subtree mark on the
  // root element amounts to restyling the whole document.
  bool whole = rebuilt || d->restyle_all || (d->restyle_count && root && root->restyle_mark == 2);
  selector_cache_begin();
  style_share_begin(db);
  if (whole)
    restyle_all(document, db);
  else if (d->restyle_count)
    restyle_marked(d, db);
  style_share_end();
  selector_cache_end();
  // Also needed after a full restyle, which ignores the marks but leaves them set.
  clear_marks(d);
  save_options(db, options);
  if (first_call) db->kept_base_url = copy_or_null(db->base_url);
  d->styled_generation = d->generation;
  style_pass_end(db);
  return 0;
}

int velt_document_update(Node *document) {
  if (!document || document->type != VELT_DOCUMENT || !document->d1.doc->styledb) return 0;
  DocumentData *d = document->d1.doc;
  bool restyled = false;
  if (d->generation != d->styled_generation) {
    StyleOptions o = d->styledb->saved_options;
    // Both strings belong to the database, and the call below frees them in save_options or
    // together with the database in a rebuild, so it works on copies.
    char *url = copy_or_null(o.document_url), *user = copy_or_null(o.user_css);
    o.document_url = url;
    o.user_css = user;
    velt_style_document(document, &o);
    free(url);
    free(user);
    restyled = true;
  }
  // A last width of 0 means there is no size to lay out for, and then only the styles are brought
  // up to date.
  if (d->last_width != 0 && (restyled || !d->layout)) {
    velt_layout_document(document, d->last_width, d->last_height);
    return 1;
  }
  return restyled ? 1 : 0;
}

int velt_media_matches(const Node *node, const char *query) {
  if (!node || !query) return 0;
  StyleDb *db = node_docdata(node)->styledb;
  MediaState state;
  if (db)
    state = db->media;
  else
    media_state_make(nullptr, &state);
  Cvlist values;
  css_component_values(query, strlen(query), &values);
  int r = media_match(&values, 0, values.len, &state);
  cvlist_free(&values);
  return r;
}

int velt_link_sheet(const Node *node) {
  if (!node || node->type != VELT_ELEMENT || node->tag != TAG_LINK) return 0;
  return node->link_sheet_state == 2 ? -1 : node->link_sheet_state;
}

void doc_units(const ComputedStyle *style, UnitContext *out) {
  const StyleDb *db = font_doc && font_doc->type == VELT_DOCUMENT ? font_doc->d1.doc->styledb : nullptr;
  float zoom = db && db->units.zoom > 0 ? db->units.zoom : 1;
  *out = UnitContext{};
  out->zoom = zoom;
  out->em = style ? style->slots[PROP_FONT_SIZE].value.len.px : 16 * zoom;
  // Both units are approximated as half an em, so 16 gives 8.
  out->ex = out->ch = out->em / 2;
  out->rem = db && db->root_font_size > 0 ? db->root_font_size : 16 * zoom;
  out->vw = db ? db->units.vw : 1024;
  out->vh = db ? db->units.vh : 768;
}

char *velt_computed_value(const Node *node, const char *pseudo, const char *name) {
  const ComputedStyle *style = pseudo_style(node, pseudo);
  if (!style || !name) return nullptr;
  if (strncmp(name, "--", 2) == 0) {
    const char *value = nullptr;
    StyleDb *db = node_docdata(node)->styledb;
    // custom_lookup finds names by pointer, so the caller's text must first become the database's
    // interned copy.
    const char *interned = db ? db_string(db, name, strlen(name)) : nullptr;
    if (!interned || !custom_lookup(style->custom, interned, &value) || !value) return nullptr;
    return xstrndup(value, strlen(value));
  }
  int32_t p = prop_lookup(name);
  if (p < 0) return nullptr;
  Buf out = {};
  serialize_value(p, &style->slots[p], &out);
  // The buffer may have no data when nothing was written; the caller then gets an empty string,
  // not null. The caller frees the result.
  char *text = xstrndup(out.data ? out.data : "", out.len);
  buf_free(&out);
  return text;
}

void dump_style_lines(Buf *b, const Node *node, const char *names, int32_t level,
                      void (*indent)(Buf *, int32_t)) {
  if (!node || node->type != VELT_ELEMENT || !names) return;
  std::vector<std::string> list;
  std::string all = names;
  // The <= lets the piece after the last comma through; at then passes the end and stops the loop.
  // "color,,width" yields color and width, since empty pieces and those over 63 bytes are dropped.
  // Spaces are not trimmed.
  for (size_t at = 0; at <= all.size();) {
    size_t comma = all.find(',', at);
    if (comma == std::string::npos) comma = all.size();
    if (comma - at >= 1 && comma - at <= 63) list.push_back(all.substr(at, comma - at));
    at = comma + 1;
  }
  if (node->style.computed) style_lines_of(b, node, nullptr, list, level, indent);
  const struct {
    const ComputedStyle *style;
    const char *name;
  } pseudos[] = {{node->before_style, "before"}, {node->after_style, "after"}};
  for (const auto &ps : pseudos) {
    if (!ps.style) continue;
    indent(b, level);
    buf_add(b, "::", 2);
    buf_add(b, ps.name, strlen(ps.name));
    buf_putc(b, '\n');
    style_lines_of(b, node, ps.name, list, level + 1, indent);
  }
}

char *velt_node_dump_style(const Node *node, const char *properties, size_t *len) {
  // The lambda captures nothing, so it can serve as a plain function pointer; the property list
  // travels through user and is only read there.
  DumpHook hook = [](Buf *b, const Node *e, int32_t depth, void *user) {
    dump_style_lines(b, e, static_cast<const char *>(user), depth, dump_indent);
  };
  return node_dump_with(node, len, hook, const_cast<char *>(properties ? properties : ""));
}
