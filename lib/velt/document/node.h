// The document tree: Node, Attr and DocumentData (their layouts are read by
// layout and painting), creation, changes, the tree walker, shadow roots,
// slots, held style texts and custom states.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "document/buf.h"
#include "document/tags.h"
#include "velt.h"

#ifdef __cplusplus
extern "C" {
#endif

// Records of other modules, held by pointer only.
typedef struct ComputedStyle ComputedStyle;
typedef struct Box Box;
typedef struct StyleDb StyleDb;
typedef struct Layout Layout;
typedef struct ImageCache ImageCache;
typedef struct ScriptInstance ScriptInstance;
typedef struct DamageRecord DamageRecord;
typedef struct DocumentData DocumentData;

// One attribute; ns is 0 or 4-6 (VELT_NS_XLINK, _XML, _XMLNS).
typedef struct Attr {
  char *name;   // owned
  char *value;  // owned
  uint8_t ns;
} Attr;

// A style text shared by shadow roots of one document.
typedef struct HeldCss {
  char *text;  // owned
  uint64_t len;
  int32_t refs;
  struct HeldCss *next;
} HeldCss;

typedef struct CustomState {
  Node *element;
  char *states;  // owned; names separated by ASCII white space
} CustomState;

// Flag bytes of a shadow root, kept in place of the style pointer.
typedef struct ShadowFlags {
  uint8_t closed;
  uint8_t slots_valid;
  uint8_t claimed;
} ShadowFlags;

struct Node {
  uint8_t type;  // VELT_DOCUMENT .. VELT_COMMENT
  uint8_t ns;    // elements: VELT_NS_HTML, _SVG, _MATHML
  uint8_t name_owned;
  uint8_t integration_point;
  uint8_t script_started;
  uint8_t restyle_mark;  // 0 none, 1 the element, 2 its subtree
  uint8_t viewport_units;
  uint8_t link_sheet_state;
  uint8_t defined;
  uint8_t has_states;
  uint8_t animation;
  uint8_t is_content;  // fragment: a template's content (d4.owner)
  uint16_t tag;
  uint64_t touch;
  Node *document;  // a document points at itself
  Node *parent, *first_child, *last_child, *prev_sibling, *next_sibling;
  Node *all_next, *all_prev;
  void *user;
  const char *name;  // owned when name_owned, else tag table text or ""
  union {
    Attr *attrs;        // element
    char *data;         // text, comment
    char *public_id;    // doctype
    DocumentData *doc;  // document
    Node *host;         // fragment: the host of a shadow root
  } d1;
  union {
    struct {
      uint32_t count, cap;
    } attr;             // element
    uint64_t len;       // text, comment
    char *system_id;    // doctype
    HeldCss *held_css;  // shadow root: its style text
  } d2;
  union {
    Node *content;        // HTML template
    uint64_t cap;         // text, comment
    HeldCss *held_style;  // shadow root: the <style> text of its tree
  } d3;
  union {
    Node *shadow;  // element: its shadow root
    Node **slots;  // shadow root: slot cache, null-terminated
    Node *owner;   // template content: its template, null once parted
  } d4;
  union {
    ComputedStyle *computed;  // element
    ShadowFlags shadow;       // shadow root
  } style;
  ComputedStyle *before_style, *after_style;
  Box *box;
  uint64_t box_generation;
  float scroll_x, scroll_y;
};

struct DocumentData {
  uint8_t quirks;  // 0 no quirks, 1 quirks, 2 limited quirks
  const char *charset;  // constant, never freed
  StyleDb *styledb;
  Layout *layout;
  ImageCache *images;
  Node *focused;
  int32_t caret, anchor;
  Node *all_nodes;
  uint64_t generation;
  uint64_t scroll_counter;
  uint64_t styled_generation;
  Node **restyle;
  int32_t restyle_count, restyle_cap;
  int32_t restyle_all;
  ScriptInstance *script;
  void *media;
  int32_t last_width, last_height;
  int32_t pending_animations;
  uint64_t touch;
  uint64_t touch_at_layout;
  DamageRecord *damage;
  float scroll_x, scroll_y;
  float zoom;
  int32_t shadow_roots;
  HeldCss *held_css, *held_style;
  VeltFrameFn frame_callback;
  void *frame_user;
  CustomState *states;
  int32_t state_count;
};

// Pre-order walker over a subtree and the shadow trees inside it.
typedef struct TreeWalk {
  Node *current;
  Node *root;
  Node *scope;
  Node **stack;  // owned
  int32_t count, cap;
} TreeWalk;

static inline DocumentData *node_docdata(const Node *n) { return n->document->d1.doc; }
static inline int node_is_element(const Node *n, uint16_t tag) {
  return n && n->type == VELT_ELEMENT && n->ns == VELT_NS_HTML && n->tag == tag;
}
static inline int node_is_shadow_root(const Node *n) {
  return n && n->type == VELT_FRAGMENT && n->d1.host;
}

// Creation. A null document makes a new one (type must be VELT_DOCUMENT).
Node *node_new(Node *document, int type);
Node *element_new_tag(Node *document, int ns, unsigned tag, const char *name, size_t len);
void text_append(Node *node, const char *bytes, size_t len);

// One attribute of a new element: name and value bytes, namespace.
typedef struct AttrInit {
  const char *name;
  size_t name_len;
  const char *value;
  size_t value_len;
  uint8_t ns;
} AttrInit;
// element_new_tag, then element_add_attr for each attribute in order; the
// node, its attribute array and the attribute texts share one allocation.
Node *element_new_attrs(Node *document, int ns, unsigned tag, const char *name, size_t len,
                        const AttrInit *attrs, uint32_t count);
// A new text or comment node holding a copy of the bytes; the node and its
// character data share one allocation until the data outgrows it.
Node *chardata_new(Node *document, int type, const char *bytes, size_t len);
// Frees the character data unless it lies in the node's block.
void chardata_free(Node *node);
// Frees an attribute's name or value unless it lies in the element's block.
void attr_text_free(const Node *element, char *text);
// Frees what an element's attributes own: texts and array.
void element_attrs_free(Node *element);

// Attributes of namespace 0 only; element_add_attr copies name and value.
Attr *element_find_attr(const Node *element, const char *name);
void element_add_attr(Node *element, int ns, const char *name, const char *value, size_t len);

// Links without checks (node_insert detaches the child first).
void node_insert(Node *parent, Node *child, Node *reference);
void node_detach(Node *node);
// Frees a template's content and clears the template's pointer to it.
void template_content_free(Node *element);

// walk_step returns the next node (also in current), null at the end.
void walk_start(TreeWalk *walk, Node *root, Node *scope);
Node *walk_step(TreeWalk *walk);
void walk_end(TreeWalk *walk);
// walk_step's fast form for the second and later steps: a first child or a
// next sibling is taken in place, anything else goes to walk_step.
static inline Node *walk_next(TreeWalk *walk) {
  Node *n = walk->current;
  if (n && !(n->type == VELT_ELEMENT && n->d4.shadow)) {
    if (n->first_child) return walk->current = n->first_child;
    if (n->next_sibling && n != walk->root) return walk->current = n->next_sibling;
  }
  return walk_step(walk);
}

// Shadow roots and slots.
int shadow_host_ok(const Node *element);
VELT_EXPORT Node *shadow_scope(const Node *node);
VELT_EXPORT const char *slot_name(const Node *node);
VELT_EXPORT Node *slot_find(Node *shadow, const char *name);
Node *slot_of(const Node *node);
VELT_EXPORT Node *flat_parent(const Node *node);
// The shadow root's slot cache (null-terminated, may be null), rebuilt when stale.
Node **shadow_slots(Node *shadow);
void slots_after_attr(Node *element, const char *name);
void slots_after_tree(Node *parent, Node *child);

// Held style texts: the returned entry is shared; css_drop releases one hold.
HeldCss *css_hold(HeldCss **list, const char *text, uint64_t len);
void css_drop(HeldCss **list, HeldCss *entry);

// Tree dumps: the hook writes more lines after an element's attributes, at
// the attributes' depth; dump_indent starts a line at a depth.
typedef void (*DumpHook)(Buf *buf, const Node *element, int32_t depth, void *user);
char *node_dump_with(const Node *node, size_t *len, DumpHook hook, void *user);
void dump_indent(Buf *buf, int32_t depth);

// Custom states: the element's states text, "" when none.
const char *element_states(const Node *element);
// Custom-state storage of a document: remove returns the owned text (or null).
char *states_take(DocumentData *d, Node *element);
void states_put(DocumentData *d, Node *element, char *states);

#ifdef __cplusplus
}
#endif
