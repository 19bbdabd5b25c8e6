// Scroll containers and sticky boxes.
#include "layout/layout.h"

// No scroll container or sticky box is shifted yet.
void scroll_apply(Node *document, Layout *layout) {
  (void)document;
  (void)layout;
}
void scroll_undo(Layout *layout) { (void)layout; }
void stick_apply(Node *document, Layout *layout, int32_t again) {
  (void)document;
  (void)layout;
  (void)again;
}
void stick_undo(Layout *layout) { (void)layout; }
