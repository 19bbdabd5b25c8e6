// Insertion, removal, adoption, cloning, the tree walker and release.
// Deep trees are handled with explicit stacks, never recursion.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "document/node.h"
#include "ext/ext.h"
#include "image/image.h"
#include "layout/layout.h"
#include "media/media.h"
#include "style/style.h"

// Parent in the tree, or a shadow root's host.
// Shadow roots lead on to their host, template contents to their template.
static Node *parent_or_host(const Node *n) {
  if (n->parent) return n->parent;
  if (n->type == VELT_FRAGMENT && n->is_content) return n->d4.owner;
  return node_is_shadow_root(n) ? n->d1.host : nullptr;
}

static bool is_inclusive_ancestor(const Node *ancestor, const Node *node) {
  for (const Node *n = node; n; n = parent_or_host(n))
    if (n == ancestor) return true;
  return false;
}

// The focused element leaves with any subtree above it.
static void drop_focus_under(Node *node) {
  DocumentData *d = node_docdata(node);
  if (d->focused && is_inclusive_ancestor(node, d->focused)) d->focused = nullptr;
}

static void unlink_child(Node *node) {
  Node *p = node->parent;
  if (node->prev_sibling)
    node->prev_sibling->next_sibling = node->next_sibling;
  else
    p->first_child = node->next_sibling;
  if (node->next_sibling)
    node->next_sibling->prev_sibling = node->prev_sibling;
  else
    p->last_child = node->prev_sibling;
  node->parent = node->prev_sibling = node->next_sibling = nullptr;
}

static void link_before(Node *parent, Node *child, Node *reference) {
  child->parent = parent;
  child->next_sibling = reference;
  child->prev_sibling = reference ? reference->prev_sibling : parent->last_child;
  if (child->prev_sibling)
    child->prev_sibling->next_sibling = child;
  else
    parent->first_child = child;
  if (reference)
    reference->prev_sibling = child;
  else
    parent->last_child = child;
}

void node_detach(Node *node) {
  Node *parent = node->parent;
  if (!parent) return;
  DocumentData *d = node_docdata(node);
  style_changed(node, 2);
  layout_touch(parent);
  drop_focus_under(node);
  unlink_child(node);
  d->generation++;
  if (d->shadow_roots) slots_after_tree(parent, node);
}

void node_insert(Node *parent, Node *child, Node *reference) {
  node_detach(child);
  link_before(parent, child, reference);
  DocumentData *d = node_docdata(parent);
  d->generation++;
  layout_touch(parent);
  if (d->shadow_roots) slots_after_tree(parent, child);
  style_changed(child, 1);
}

static bool insert_refused(const Node *parent, const Node *child, const Node *reference) {
  if (!parent || !child) return true;
  if (parent->type != VELT_DOCUMENT && parent->type != VELT_FRAGMENT && parent->type != VELT_ELEMENT)
    return true;
  if (child->type == VELT_DOCUMENT || child->document != parent->document) return true;
  if (reference && (reference->parent != parent || reference == child)) return true;
  // A node without children, shadow tree or template content is an ancestor of nothing.
  // An empty template content holds nothing but may itself be the parent.
  const Node *content = child->type == VELT_ELEMENT ? child->d3.content : nullptr;
  bool leaf = !child->first_child && !(child->type == VELT_ELEMENT && child->d4.shadow) &&
              !(content && content->first_child);
  if (leaf) return child == parent || content == parent;
  return is_inclusive_ancestor(child, parent);
}

int velt_node_insert_before(Node *parent, Node *child, Node *reference) {
  if (insert_refused(parent, child, reference)) return -1;
  if (child->type == VELT_FRAGMENT) {
    while (child->first_child) node_insert(parent, child->first_child, reference);
  } else {
    node_insert(parent, child, reference);
  }
  return 0;
}

int velt_node_append(Node *parent, Node *child) {
  return velt_node_insert_before(parent, child, nullptr);
}

void velt_node_remove(Node *node) {
  if (node) node_detach(node);
}

// Visits a subtree with shadow trees and template contents, in no set order.
template <class F> static void each_owned_node(Node *root, F visit) {
  std::vector<Node *> stack{root};
  while (!stack.empty()) {
    Node *n = stack.back();
    stack.pop_back();
    if (n->type == VELT_ELEMENT) {
      if (n->d4.shadow) stack.push_back(n->d4.shadow);
      if (n->d3.content) stack.push_back(n->d3.content);
    }
    for (Node *c = n->first_child; c; c = c->next_sibling) stack.push_back(c);
    visit(n);
  }
}

// Adoption

static void all_nodes_unlink(Node *n) {
  DocumentData *d = node_docdata(n);
  if (n->all_prev)
    n->all_prev->all_next = n->all_next;
  else
    d->all_nodes = n->all_next;
  if (n->all_next) n->all_next->all_prev = n->all_prev;
  n->all_next = n->all_prev = nullptr;
}

static void all_nodes_push(DocumentData *d, Node *n) {
  n->all_prev = nullptr;
  n->all_next = d->all_nodes;
  if (d->all_nodes) d->all_nodes->all_prev = n;
  d->all_nodes = n;
}

static void leave_old_document(Node *n, DocumentData *old) {
  style_forget(n);
  if (n->type == VELT_ELEMENT) {
    if (old->media) media_forget(n);
    if (old->focused == n) old->focused = nullptr;
  }
  all_nodes_unlink(n);
}

static void move_node(Node *n, Node *to) {
  DocumentData *old = node_docdata(n), *d = to->d1.doc;
  char *states = n->has_states ? states_take(old, n) : nullptr;
  leave_old_document(n, old);
  all_nodes_push(d, n);
  n->document = to;
  if (states) states_put(d, n, states);
  if (n->type == VELT_ELEMENT) {
    n->style.computed = nullptr;
    n->before_style = n->after_style = nullptr;
    if (n->d4.shadow) d->shadow_roots++;
  } else if (node_is_shadow_root(n)) {
    HeldCss *held = n->d2.held_css;
    n->d2.held_css = held ? css_hold(&d->held_css, held->text, held->len) : nullptr;
    css_drop(&old->held_css, held);
    css_drop(&old->held_style, n->d3.held_style);
    n->d3.held_style = nullptr;
  }
}

int velt_node_adopt(Node *document, Node *node) {
  if (!document || document->type != VELT_DOCUMENT || !node) return -1;
  if (node->type == VELT_DOCUMENT || node_is_shadow_root(node)) return -1;
  if (node->type == VELT_FRAGMENT && node->is_content && node->d4.owner) return -1;
  node_detach(node);
  Node *old = node->document;
  if (old == document) return 0;
  each_owned_node(node, [document](Node *n) { move_node(n, document); });
  // Held texts of shadow roots moved between the documents' lists.
  style_sources_changed(old);
  style_sources_changed(document);
  old->d1.doc->generation++;
  document->d1.doc->generation++;
  return 0;
}

// Cloning

static Node *copy_element(const Node *src, Node *doc) {
  uint32_t count = src->d2.attr.count;
  std::vector<AttrInit> attrs(count);
  for (uint32_t i = 0; i < count; i++) {
    const Attr *a = &src->d1.attrs[i];
    attrs[i] = {a->name, strlen(a->name), a->value, strlen(a->value), a->ns};
  }
  return element_new_attrs(doc, src->ns, src->tag, src->name, strlen(src->name), attrs.data(), count);
}

static Node *copy_one(const Node *src, Node *doc) {
  Node *n;
  switch (src->type) {
    case VELT_ELEMENT:
      n = copy_element(src, doc);
      n->integration_point = src->integration_point;
      return n;
    case VELT_DOCTYPE:
      n = node_new(doc, VELT_DOCTYPE);
      n->name = xstrndup(src->name, strlen(src->name));
      n->name_owned = 1;
      if (src->d1.public_id) n->d1.public_id = xstrndup(src->d1.public_id, strlen(src->d1.public_id));
      if (src->d2.system_id) n->d2.system_id = xstrndup(src->d2.system_id, strlen(src->d2.system_id));
      return n;
    case VELT_TEXT:
    case VELT_COMMENT:
      return chardata_new(doc, src->type, src->d1.data, src->d2.len);
    default:
      return node_new(doc, VELT_FRAGMENT);
  }
}

static void append_raw(Node *parent, Node *child) { link_before(parent, child, nullptr); }

// Copies the children (and template contents) below each pair {source, copy}.
static void clone_below(std::vector<std::pair<const Node *, Node *>> &work, Node *doc) {
  while (!work.empty()) {
    auto [src, dst] = work.back();
    work.pop_back();
    for (const Node *c = src->first_child; c; c = c->next_sibling) {
      Node *copy = copy_one(c, doc);
      append_raw(dst, copy);
      if (c->first_child) work.push_back({c, copy});
      if (c->type == VELT_ELEMENT && c->d3.content && copy->d3.content)
        work.push_back({c->d3.content, copy->d3.content});
    }
  }
}

Node *velt_node_clone(const Node *node, int deep) {
  if (!node || node->type == VELT_DOCUMENT) return nullptr;
  Node *doc = node->document;
  Node *copy = copy_one(node, doc);
  if (!deep) return copy;
  std::vector<std::pair<const Node *, Node *>> work{{node, copy}};
  if (node->type == VELT_ELEMENT && node->d3.content && copy->d3.content)
    work.push_back({node->d3.content, copy->d3.content});
  clone_below(work, doc);
  return copy;
}

// Tree walker

void walk_start(TreeWalk *walk, Node *root, Node *scope) {
  memset(walk, 0, sizeof *walk);
  walk->current = walk->root = root;
  walk->scope = scope;
}

static void walk_push(TreeWalk *w, Node *scope) {
  if (w->count == w->cap) {
    w->cap = w->cap ? w->cap * 2 : 16;
    w->stack = static_cast<Node **>(xrealloc(w->stack, static_cast<size_t>(w->cap) * sizeof(Node *)));
  }
  w->stack[w->count++] = scope;
}

static Node *walk_climb(TreeWalk *w, Node *n) {
  for (;;) {
    if (n == w->root) return nullptr;
    if (n->next_sibling) return n->next_sibling;
    if (n->parent) {
      n = n->parent;
      continue;
    }
    if (!node_is_shadow_root(n) || w->count == 0) return nullptr;
    w->scope = w->stack[--w->count];
    n = n->d1.host;
    if (n->first_child) return n->first_child;
  }
}

Node *walk_step(TreeWalk *w) {
  Node *n = w->current;
  if (!n) return nullptr;
  if (n->type == VELT_ELEMENT && n->d4.shadow) {
    walk_push(w, w->scope);
    w->scope = n->d4.shadow;
    return w->current = n->d4.shadow;
  }
  if (n->first_child) return w->current = n->first_child;
  return w->current = walk_climb(w, n);
}

void walk_end(TreeWalk *walk) {
  free(walk->stack);
  walk->stack = nullptr;
  walk->count = walk->cap = 0;
}

// Release

static bool has_user_pointer(Node *root) {
  bool found = false;
  each_owned_node(root, [&found](Node *n) { found = found || n->user; });
  return found;
}

// Frees what the node itself owns, and the node.
static void free_storage(Node *n) {
  switch (n->type) {
    case VELT_ELEMENT:
      element_attrs_free(n);
      break;
    case VELT_TEXT:
    case VELT_COMMENT:
      chardata_free(n);
      break;
    case VELT_DOCTYPE:
      free(n->d1.public_id);
      free(n->d2.system_id);
      break;
    case VELT_FRAGMENT:
      if (!n->is_content) free(n->d4.slots);
      break;
  }
  if (n->name_owned) free(const_cast<char *>(n->name));
  free(n);
}

static void free_one(Node *n) {
  DocumentData *d = node_docdata(n);
  style_forget(n);
  if (n->has_states) free(states_take(d, n));
  if (d->focused == n) d->focused = nullptr;
  if (n->type == VELT_ELEMENT && d->media) media_forget(n);
  if (n->type == VELT_FRAGMENT) {
    if (n->d1.host && n->d1.host->d4.shadow == n) n->d1.host->d4.shadow = nullptr;
    if (n->d2.held_css || n->d3.held_style) style_sources_changed(n);
    css_drop(&d->held_css, n->d2.held_css);
    css_drop(&d->held_style, n->d3.held_style);
  }
  all_nodes_unlink(n);
  free_storage(n);
}

// Post-order: shadow root, children, template content, then the node.
static void free_subtree(Node *root) {
  std::vector<Node *> stack{root};
  while (!stack.empty()) {
    Node *n = stack.back();
    Node *next = nullptr;
    if (n->type == VELT_ELEMENT && n->d4.shadow) {
      next = n->d4.shadow;
      n->d4.shadow = nullptr;
      next->d1.host = nullptr;
    } else if (n->first_child) {
      next = n->first_child;
      unlink_child(next);
    } else if (n->type == VELT_ELEMENT && n->d3.content) {
      next = n->d3.content;
      n->d3.content = nullptr;
      next->d4.owner = nullptr;
    }
    if (next) {
      stack.push_back(next);
    } else {
      stack.pop_back();
      free_one(n);
    }
  }
}

static void free_held_list(HeldCss *h) {
  while (h) {
    HeldCss *next = h->next;
    free(h->text);
    free(h);
    h = next;
  }
}

static void free_document(Node *doc) {
  DocumentData *d = doc->d1.doc;
  velt_script_stop(doc);
  media_free(doc);
  layout_free(d->layout);
  d->layout = nullptr;
  damage_free(doc);
  styledb_free(d->styledb);
  d->styledb = nullptr;
  fonts_drop_document(doc);
  images_free(d->images);
  d->images = nullptr;
  free(d->restyle);
  d->restyle = nullptr;
  d->restyle_count = d->restyle_cap = 0;
  for (Node *n = d->all_nodes; n;) {
    Node *next = n->all_next;
    free_storage(n);
    n = next;
  }
  for (int32_t i = 0; i < d->state_count; i++) free(d->states[i].states);
  free(d->states);
  free_held_list(d->held_css);
  free_held_list(d->held_style);
  free(d);
  // The painter's and the font lookups' document may be this one.
  if (font_doc == doc) font_doc = nullptr;
  if (paint_doc == doc) paint_doc = nullptr;
  free(doc);
}

void template_content_free(Node *element) {
  Node *content = element->d3.content;
  if (!content) return;
  element->d3.content = nullptr;
  content->d4.owner = nullptr;
  velt_node_free(content);
}

// Boxes point at nodes: a freed node takes its document's layout with it.
static void drop_layout(Node *node) {
  DocumentData *d = node_docdata(node);
  layout_free(d->layout);
  d->layout = nullptr;
}

void velt_node_free(Node *node) {
  if (!node || node_is_shadow_root(node)) return;
  if (node->type == VELT_FRAGMENT && node->is_content && node->d4.owner) return;
  if (node->type == VELT_DOCUMENT) {
    velt_script_stop(node);
    node->d1.doc->restyle_all = 1;
    free_document(node);
    return;
  }
  if (has_user_pointer(node)) {
    node_detach(node);
    return;
  }
  node_detach(node);
  drop_layout(node);
  script_node_freed(node);
  free_subtree(node);
}
