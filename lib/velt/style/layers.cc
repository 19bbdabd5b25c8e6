// Cascade layers, their numbering, and the media records of a database.
#include <stdlib.h>
#include <string.h>

#include "css/conditions.h"
#include "style/collect.h"

namespace {

// Frees the descendants and the layer's name but not the layer itself, since roots are embedded in
// the database or in a ScopeLayer.
void layer_tree_free(CascadeLayer *layer) {
  for (CascadeLayer *c = layer->first_child, *next; c; c = next) {
    next = c->next_sibling;
    layer_tree_free(c);
    free(c);
  }
  free(layer->name);
}

// Children get lower numbers than their parent, which places a layer's own rules above its nested
// layers. For a root with a, a.b and c, starting at 1: a.b is 1, a is 2, c is 3 and the root is 4.
int32_t number_post_order(CascadeLayer *layer, int32_t next) {
  for (CascadeLayer *c = layer->first_child; c; c = c->next_sibling) next = number_post_order(c, next);
  layer->order = next;
  return next + 1;
}

// A copy of the values, nested values included.
CssValue value_copy(const CssValue &v) {
  // The plain copy shares its pointers with v, so text, src and children are each replaced by the
  // copy's own.
  CssValue out = v;
  out.text = v.text ? xstrndup(v.text, strlen(v.text)) : nullptr;
  out.src = v.src ? xstrndup(v.src, strlen(v.src)) : nullptr;
  out.children = Cvlist{};
  for (int32_t i = 0; i < v.children.len; i++) {
    CssValue child = value_copy(v.children.items[i]);
    cvlist_add(&out.children, &child);
  }
  return out;
}

}  // namespace

// Naming a layer again returns the existing one. A new layer is appended, so siblings keep the
// order of first mention that number_post_order relies on.
CascadeLayer *layer_child(CascadeLayer *parent, const char *name) {
  for (CascadeLayer *c = parent->first_child; c; c = c->next_sibling)
    if (strcmp(c->name, name) == 0) return c;
  CascadeLayer *c = static_cast<CascadeLayer *>(xmalloc(sizeof(CascadeLayer)));
  *c = CascadeLayer{xstrndup(name, strlen(name)), parent, nullptr, nullptr, nullptr, 0};
  if (parent->last_child)
    parent->last_child->next_sibling = c;
  else
    parent->first_child = c;
  parent->last_child = c;
  return c;
}

CascadeLayer *scope_root_layer(StyleDb *db, const void *scope) {
  if (!scope) return &db->origin_layers[ORIGIN_AUTHOR];
  ScopeLayer **link = &db->scope_layers;
  // A scope that is found moves to the front of the list, so repeated lookups for it are short.
  // Only links change, so layer pointers given out earlier stay valid.
  for (ScopeLayer *s = *link; s; link = &s->next, s = s->next) {
    if (s->key != scope) continue;
    *link = s->next;
    s->next = db->scope_layers;
    db->scope_layers = s;
    return &s->layer;
  }
  ScopeLayer *s = static_cast<ScopeLayer *>(xmalloc(sizeof(ScopeLayer)));
  memset(s, 0, sizeof *s);
  s->key = scope;
  s->next = db->scope_layers;
  db->scope_layers = s;
  return &s->layer;
}

// Run once the layers exist, as a layer added later keeps order 0. Each tree starts again at 1, so
// numbers compare only within one tree.
void layers_number(StyleDb *db) {
  for (CascadeLayer &root : db->origin_layers) number_post_order(&root, 1);
  for (ScopeLayer *s = db->scope_layers; s; s = s->next) number_post_order(&s->layer, 1);
}

void layers_free(StyleDb *db) {
  for (CascadeLayer &root : db->origin_layers) layer_tree_free(&root);
  for (ScopeLayer *s = db->scope_layers, *next; s; s = next) {
    next = s->next;
    layer_tree_free(&s->layer);
    free(s);
  }
  db->scope_layers = nullptr;
}

// Keeps its own copy of the query in [start, end) beside the result, so the record does not depend
// on the caller's values. db->media must be set beforehand.
int media_record(StyleDb *db, const Cvlist *values, int32_t start, int32_t end) {
  array_grow(db->media_records, db->media_record_count, db->media_record_cap, 16);
  MediaRecord &r = db->media_records[db->media_record_count++];
  r.query = Cvlist{};
  for (int32_t i = start; i < end; i++) {
    CssValue v = value_copy(values->items[i]);
    cvlist_add(&r.query, &v);
  }
  r.result = media_match(&r.query, 0, r.query.len, &db->media);
  return r.result;
}
