#include "style/style.h"

#include <stdlib.h>

#include "css/selector.h"
#include "layout/layout.h"
#include "style/collect.h"
#include "style/engine.h"

// Marking does nothing while a document has no style database, and no
// database exists before the style engine builds one.
void style_changed_attr(Node *node, int32_t kind, const char *name, const char *old_value) {
  (void)node, (void)kind, (void)name, (void)old_value;
}

void style_changed(Node *node, int32_t kind) {
  style_changed_attr(node, kind, nullptr, nullptr);
}

void style_forget(Node *node) {
  if (!node->restyle_mark) return;
  DocumentData *d = node_docdata(node);
  for (int32_t i = 0; i < d->restyle_count; i++) {
    if (d->restyle[i] != node) continue;
    d->restyle[i] = d->restyle[--d->restyle_count];
    break;
  }
  node->restyle_mark = 0;
}

StyleDb *styledb_new(const StyleOptions *options) {
  StyleDb *db = static_cast<StyleDb *>(calloc(1, sizeof(StyleDb)));
  if (!db) out_of_memory();
  float zoom = media_state_make(options, &db->media);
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
  free_strings(db->pending_urls, db->pending_count);
  free(const_cast<char *>(db->saved_options.document_url));
  free(const_cast<char *>(db->saved_options.user_css));
  free(db);
}
