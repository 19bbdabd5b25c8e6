/*
 * Records which elements need new styles after a document change, and creates and frees the style
 * database. A change enters through style_changed or style_changed_attr, which use the database's
 * selector flags to pick the ancestors and siblings whose match may have changed. The marks go
 * through mark_restyle, which keeps a list per document and a level on each element. When the list
 * is full, restyle_all takes its place and further marking stops.
 */
#include "style/style.h"

#include <stdlib.h>
#include <string.h>

#include "css/selector.h"
#include "layout/layout.h"
#include "style/collect.h"
#include "style/engine.h"

namespace {

enum { RESTYLE_LIST_LIMIT = 8192 };

}  // namespace

// A mark only rises here: going from 1 to 2 changes the level but adds no second list entry, since
// an element is appended only while its mark is 0. style_forget relies on that single entry.
void mark_restyle(Node *e, uint8_t level) {
  if (!e || e->type != VELT_ELEMENT || level <= e->restyle_mark) return;
  DocumentData *d = node_docdata(e);
  if (d->restyle_all) return;
  if (!e->restyle_mark) {
    if (d->restyle_count >= RESTYLE_LIST_LIMIT) {
      d->restyle_all = 1;
      return;
    }
    array_grow(d->restyle, d->restyle_count, d->restyle_cap, 32);
    d->restyle[d->restyle_count++] = e;
  }
  e->restyle_mark = level;
}

namespace {

void mark_following(Node *n, uint8_t level) {
  for (Node *s = n->next_sibling; s; s = s->next_sibling) mark_restyle(s, level);
}

void mark_previous(Node *n, uint8_t level) {
  for (Node *s = n->prev_sibling; s; s = s->prev_sibling) mark_restyle(s, level);
}

// An anchor of the list and everything after it.
void mark_anchor(Node *e, uint8_t level) {
  mark_restyle(e, level);
  mark_following(e, level);
}

// For each :has() list that the change may affect, walks up from the node's parent and marks
// possible anchors with level 2. Earlier siblings of those ancestors are tried only when
// sellist_has_sibling holds for the list.
void mark_has(const StyleDb *db, Node *node, int32_t kind, const char *name, const char *old_value) {
  for (int32_t i = 0; i < db->has_count; i++) {
    const Sellist *list = db->has_lists[i];
    if (!sellist_has_may_change(list, node, kind == 0 ? name : nullptr, old_value)) continue;
    bool siblings = sellist_has_sibling(list);
    for (Node *e = node->parent; e && e->type == VELT_ELEMENT; e = e->parent) {
      if (sellist_has_anchor(list, e)) mark_anchor(e, 2);
      if (!siblings) continue;
      for (Node *p = e->prev_sibling; p; p = p->prev_sibling)
        if (p->type == VELT_ELEMENT && sellist_has_anchor(list, p)) mark_anchor(p, 2);
    }
  }
}

void mark_relatives(Node *node, int32_t kind, uint32_t f) {
  if (f & 0x8)
    for (Node *a = node->parent; a && a->type == VELT_ELEMENT; a = a->parent) {
      mark_restyle(a, 1);
      if (f & 0x10) mark_previous(a, 1);
    }
  // Insertion and removal can change how the parent matches: 0x400 asks for its whole subtree, 0x4
  // alone for the parent itself.
  if (kind != 0 && (f & (0x4 | 0x400))) mark_restyle(node->parent, f & 0x400 ? 2 : 1);
  if (node->type != VELT_ELEMENT) return;
  if (kind != 2) mark_restyle(node, 2);
  if (f & 0x10) mark_previous(node, 1);
  if (f & 0x100)
    mark_following(node, 2);
  else if (f & 0x1)
    mark_following(node, 1);
  if (f & 0x200)
    mark_previous(node, 2);
  else if (f & 0x2)
    mark_previous(node, 1);
}

bool in_styled_tree(const Node *node) {
  const Node *top = node;
  for (const Node *n = flat_parent(node); n; n = flat_parent(n)) top = n;
  return top->type == VELT_DOCUMENT;
}

}  // namespace

// A removal must be reported while the node is still linked: without a parent nothing is marked,
// and the sibling pointers lead to the other relatives.
void style_changed_attr(Node *node, int32_t kind, const char *name, const char *old_value) {
  DocumentData *d = node_docdata(node);
  StyleDb *db = d->styledb;
  // This comes before the returns below, so a change in a detached tree or under restyle_all can
  // still mark the sources.
  if (db && !db->sources_dirty) style_sources_check(node, kind, name);
  if (!db || d->restyle_all || !node->parent || !in_styled_tree(node)) return;
  // When no selector reads the style attribute, changing it cannot alter a match, so only the
  // element itself is marked.
  if (kind == 0 && name && strcmp(name, "style") == 0 && !db->reads_style_attr) {
    if (!node->restyle_mark) mark_restyle(node, 1);
    return;
  }
  uint32_t f = db->selector_flags;
  if (f & 0x800) mark_has(db, node, kind, name, old_value);
  mark_relatives(node, kind, f);
}

void style_changed(Node *node, int32_t kind) {
  style_changed_attr(node, kind, nullptr, nullptr);
}

void style_forget(Node *node) {
  if (!node->restyle_mark) return;
  DocumentData *d = node_docdata(node);
  for (int32_t i = 0; i < d->restyle_count; i++) {
    if (d->restyle[i] != node) continue;
    // The last entry fills the gap, so list order is not kept: taking A from A, B, C leaves C, B.
    d->restyle[i] = d->restyle[--d->restyle_count];
    break;
  }
  node->restyle_mark = 0;
}

StyleDb *styledb_new(const StyleOptions *options) {
  StyleDb *db = static_cast<StyleDb *>(calloc(1, sizeof(StyleDb)));
  if (!db) out_of_memory();
  float zoom = media_state_make(options, &db->media);
  // These units are device pixels: a width of 800 at zoom 2 gives vw 1600.
  db->units.vw = db->media.width * zoom;
  db->units.vh = db->media.height * zoom;
  db->units.zoom = zoom;
  return db;
}

namespace {

void free_strings(char **texts, int32_t count) {
  for (int32_t i = 0; i < count; i++) free(texts[i]);
  free(texts);
}

void free_rules(StyleDb *db) {
  for (int32_t i = 0; i < db->rule_count; i++) style_rule_free(db->rules[i]);
  free(db->rules);
  for (int32_t i = 0; i < db->sellist_count; i++) sellist_free(db->sellists[i]);
  free(db->sellists);
  free(db->has_lists);
}

void free_at_rule_data(StyleDb *db) {
  free(db->registrations);
  for (int32_t i = 0; i < db->keyframe_count; i++) {
    free(db->keyframes[i].name);
    svec_free(&db->keyframes[i].from);
    svec_free(&db->keyframes[i].to);
  }
  free(db->keyframes);
  free_strings(db->font_face_texts, db->font_face_count);
  free_strings(db->font_face_bases, db->font_face_count);
  for (int32_t i = 0; i < db->media_record_count; i++) cvlist_free(&db->media_records[i].query);
  free(db->media_records);
}

void free_styles(StyleDb *db) {
  for (ComputedStyle *&head : db->styles)
    for (ComputedStyle *s = head, *next; s; s = next) {
      next = s->next;
      free(s);
    }
  free(db->anon_styles);
}

}  // namespace

void styledb_free(StyleDb *db) {
  if (!db) return;
  font_cache_clear();
  free_rules(db);
  index_free(db);
  layers_free(db);
  free_at_rule_data(db);
  free_styles(db);
  custom_sets_free(db);
  intern_free(db);
  for (Sval &v : db->initial) sval_free(&v);
  free(db->base_url);
  free(db->kept_base_url);
  free_strings(db->pending_urls, db->pending_count);
  // The database owns these two strings, although the options declare them const.
  free(const_cast<char *>(db->saved_options.document_url));
  free(const_cast<char *>(db->saved_options.user_css));
  free(db);
}
