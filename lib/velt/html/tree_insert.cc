// Creating and inserting nodes: the appropriate place for inserting, elements
// for tokens, characters, comments and the orphan list.
#include <string.h>

#include <vector>

#include "html/tree.h"
#include "style/style.h"

const Buf *token_attr(const HtmlToken *t, const char *name) {
  size_t n = strlen(name);
  for (int32_t i = 0; i < t->attr_count; i++) {
    const Buf &b = t->attrs[i].name;
    if (b.len == n && memcmp(b.data, name, n) == 0) return &t->attrs[i].value;
  }
  return nullptr;
}

bool ascii_ieq_str(const char *a, size_t n, const char *b) {
  if (strlen(b) != n) return false;
  for (size_t i = 0; i < n; i++) {
    char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

void orphan_add(HtmlParser *p, Node *n) {
  for (int32_t i = 0; i < p->orphan_count; i++)
    if (p->orphans[i] == n) return;
  orphan_add_new(p, n);
}

void orphan_add_new(HtmlParser *p, Node *n) {
  if (p->orphan_count == p->orphan_cap) {
    p->orphan_cap = p->orphan_cap ? p->orphan_cap * 2 : 8;
    p->orphans =
        static_cast<Node **>(xrealloc(p->orphans, sizeof(Node *) * static_cast<size_t>(p->orphan_cap)));
  }
  p->orphans[p->orphan_count++] = n;
}

// ---- Appropriate place (HTML standard 13.2.6.1) ----------------------------------------

namespace {

bool foster_target(const Node *n) {
  if (!is_html(n)) return false;
  return n->tag == TAG_TABLE || n->tag == TAG_TBODY || n->tag == TAG_TFOOT || n->tag == TAG_THEAD ||
         n->tag == TAG_TR;
}

int32_t last_open_of(const HtmlParser *p, uint16_t tag) {
  if (!tag_open(p, tag)) return -1;
  for (int32_t i = p->open_count - 1; i >= 0; i--)
    if (node_is_element(p->open[i], tag)) return i;
  return -1;
}

InsertPlace foster_place(const HtmlParser *p) {
  int32_t table = last_open_of(p, TAG_TABLE), tmpl = last_open_of(p, TAG_TEMPLATE);
  if (tmpl >= 0 && (table < 0 || tmpl > table)) return {p->open[tmpl], nullptr};
  if (table < 0) return {p->open[0], nullptr};
  Node *t = p->open[table];
  if (t->parent) return {t->parent, t};
  return {p->open[table - 1], nullptr};
}

// A declarative template's shadow root, from the most recent pair.
Node *paired_shadow_root(const HtmlParser *p, const Node *tmpl) {
  for (int32_t i = p->shadow_count - 2; i >= 0; i -= 2)
    if (p->shadow_pairs[i] == tmpl) return p->shadow_pairs[i + 1];
  return nullptr;
}

}  // namespace

InsertPlace appropriate_place(HtmlParser *p, Node *override_target) {
  Node *target = override_target ? override_target : current_node(p);
  if (!target) target = p->document;
  InsertPlace place = {target, nullptr};
  if (p->foster_parenting && foster_target(target)) place = foster_place(p);
  if (node_is_element(place.parent, TAG_TEMPLATE)) {
    Node *inside = place.parent->d3.content ? place.parent->d3.content : paired_shadow_root(p, place.parent);
    if (inside) place = {inside, nullptr};
  }
  return place;
}

// ---- Elements ---------------------------------------------------------------------

void add_missing_attrs(Node *element, const HtmlToken *t) {
  for (int32_t i = 0; i < t->attr_count; i++) {
    const HtmlAttr &a = t->attrs[i];
    if (!element_find_attr(element, a.name.data))
      element_add_attr(element, 0, a.name.data, a.value.data, a.value.len);
  }
}

// HTML standard 13.2.6.1: "create an element for a token".
// Foreign elements take the SVG and MathML case fixes and the foreign attributes.
Node *create_element(HtmlParser *p, const HtmlToken *t, int ns) {
  const char *fixed = ns == VELT_NS_SVG ? svg_tag_fix(t->name) : nullptr;
  AttrInit small[16];
  std::vector<AttrInit> many;
  AttrInit *attrs = small;
  uint32_t count = static_cast<uint32_t>(t->attr_count);
  if (count > 16) {
    many.resize(count);
    attrs = many.data();
  }
  for (uint32_t i = 0; i < count; i++) {
    const HtmlAttr &a = t->attrs[i];
    ForeignName f = ns == VELT_NS_HTML ? ForeignName{nullptr, 0} : foreign_attr_name(ns, a.name);
    const char *name = f.name ? f.name : a.name.data;
    attrs[i] = {name, f.name ? strlen(f.name) : a.name.len, a.value.data, a.value.len, f.ns};
  }
  Node *n = element_new_attrs(p->document, ns, static_cast<unsigned>(t->tag), fixed ? fixed : t->name.data,
                              fixed ? strlen(fixed) : t->name.len, attrs, count);
  if (ns == VELT_NS_MATHML) mark_integration_point(n, t);
  return n;
}

void insert_at_place(HtmlParser *p, InsertPlace place, Node *n) {
  if (place.parent->type == VELT_DOCUMENT && velt_document_element(place.parent)) {
    orphan_add(p, n);
    return;
  }
  node_insert(place.parent, n, place.before);
}

Node *insert_element(HtmlParser *p, const HtmlToken *t, int ns) {
  InsertPlace place = appropriate_place(p, nullptr);
  Node *n = create_element(p, t, ns);
  insert_at_place(p, place, n);
  open_push(p, n);
  return n;
}

Node *insert_html_tag(HtmlParser *p, uint16_t tag) {
  HtmlToken fake{};
  const char *name = tag_name(tag);
  fake.type = TOKEN_START_TAG;
  fake.tag = tag;
  fake.name.data = const_cast<char *>(name);
  fake.name.len = strlen(name);
  return insert_html_element(p, &fake);
}

void insert_void_element(HtmlParser *p, const HtmlToken *t) {
  insert_html_element(p, t);
  open_pop(p);
}

void insert_characters(HtmlParser *p, const char *text, size_t n) {
  InsertPlace place = appropriate_place(p, nullptr);
  if (place.parent->type == VELT_DOCUMENT || !n) return;
  Node *before = place.before ? place.before->prev_sibling : place.parent->last_child;
  if (before && before->type == VELT_TEXT) {
    text_append(before, text, n);
    style_sources_check(before, 1, nullptr);
    return;
  }
  node_insert(place.parent, chardata_new(p->document, VELT_TEXT, text, n), place.before);
}

void insert_comment(HtmlParser *p, const HtmlToken *t, Node *parent) {
  InsertPlace place = parent ? InsertPlace{parent, nullptr} : appropriate_place(p, nullptr);
  Node *node = chardata_new(p->document, VELT_COMMENT, t->data.data ? t->data.data : "", t->data.len);
  node_insert(place.parent, node, place.before);
}

// HTML standard 13.2.6.2.
void parse_raw_text(HtmlParser *p, const HtmlToken *t, int tokenizer_state) {
  insert_html_element(p, t);
  p->state = tokenizer_state;
  p->original_mode = p->mode;
  p->mode = IM_TEXT;
}
