#include "style/style.h"

#include <stdlib.h>

#include "layout/layout.h"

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

void styledb_free(StyleDb *db) {
  if (!db) return;
  font_cache_clear();
  intern_free(db);
  for (Sval &v : db->initial) sval_free(&v);
  free(db);
}
