// The style engine's entry points: styling a document for the host's
// options and reading computed values.
#include <stdlib.h>
#include <string.h>

#include "layout/layout.h"
#include "style/engine.h"

namespace {

char *copy_or_null(const char *text) {
  return text ? xstrndup(text, strlen(text)) : nullptr;
}

void save_options(StyleDb *db, const StyleOptions *options) {
  free(const_cast<char *>(db->saved_options.document_url));
  free(const_cast<char *>(db->saved_options.user_css));
  memset(&db->saved_options, 0, sizeof db->saved_options);
  if (!options) return;
  db->saved_options = *options;
  db->saved_options.document_url = copy_or_null(options->document_url);
  db->saved_options.user_css = copy_or_null(options->user_css);
}

void rebuild(Node *document, const StyleOptions *options) {
  DocumentData *d = document->d1.doc;
  layout_free(d->layout);
  d->layout = nullptr;
  styledb_free(d->styledb);
  d->styledb = nullptr;
  d->styledb = styledb_build(document, options, 0);
}

// Every child of the document with its subtree, shadow trees included.
void restyle_all(Node *document, StyleDb *db) {
  db->root_font_size = 16 * db->units.zoom;
  for (Node *c = document->first_child; c; c = c->next_sibling) {
    TreeWalk walk;
    walk_start(&walk, c, nullptr);
    for (Node *n = walk.current; n; n = walk_step(&walk))
      if (n->type == VELT_ELEMENT) element_style(db, n, walk.scope);
    walk_end(&walk);
  }
}

void clear_marks(DocumentData *d) {
  for (int32_t i = 0; i < d->restyle_count; i++) d->restyle[i]->restyle_mark = 0;
  d->restyle_count = 0;
  d->restyle_all = 0;
}

const ComputedStyle *pseudo_style(const Node *node, const char *pseudo) {
  if (!node || node->type != VELT_ELEMENT) return nullptr;
  if (!pseudo || !*pseudo) return node->style.computed;
  while (*pseudo == ':') pseudo++;
  if (ascii_ieq(pseudo, "before")) return node->before_style;
  if (ascii_ieq(pseudo, "after")) return node->after_style;
  return nullptr;
}

}  // namespace

int velt_style_document(Node *document, const StyleOptions *options) {
  float zoom = options && options->zoom > 0 ? options->zoom : 1;
  if (!document || document->type != VELT_DOCUMENT) return -1;
  DocumentData *d = document->d1.doc;
  d->zoom = zoom;
  rebuild(document, options);
  StyleDb *db = d->styledb;
  restyle_all(document, db);
  clear_marks(d);
  save_options(db, options);
  d->styled_generation = d->generation;
  style_pass_end(db);
  return 0;
}

char *velt_computed_value(const Node *node, const char *pseudo, const char *name) {
  const ComputedStyle *style = pseudo_style(node, pseudo);
  if (!style || !name) return nullptr;
  if (strncmp(name, "--", 2) == 0) {
    const char *value = nullptr;
    StyleDb *db = node_docdata(node)->styledb;
    const char *interned = db ? db_string(db, name, strlen(name)) : nullptr;
    if (!interned || !custom_lookup(style->custom, interned, &value) || !value) return nullptr;
    return xstrndup(value, strlen(value));
  }
  int32_t p = prop_lookup(name);
  if (p < 0) return nullptr;
  Buf out = {};
  serialize_value(p, &style->slots[p], &out);
  char *text = xstrndup(out.data ? out.data : "", out.len);
  buf_free(&out);
  return text;
}
