// Damage tracking of a document's layouts.
#include <stdlib.h>

#include "layout/layout.h"

// Until damage records are kept, every layout repaints the whole page.
void damage_before(Node *document) { (void)document; }
void damage_after(Node *document) { (void)document; }
void damage_images(Node *document) { (void)document; }

void damage_free(Node *document) {
  DocumentData *d = document->d1.doc;
  free(d->damage);
  d->damage = nullptr;
}

// No damage record is kept yet, so there is nothing to add to.
void damage_rect(Node *document, const float r[4]) {
  (void)document;
  (void)r;
}
