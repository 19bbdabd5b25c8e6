// Node creation, read accessors, attributes and character data.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "document/node.h"
#include "layout/layout.h"
#include "style/style.h"

// Layout and painting read these records directly.
static_assert(offsetof(Node, tag) == 12);
static_assert(offsetof(Node, touch) == 16);
static_assert(offsetof(Node, document) == 24);
static_assert(offsetof(Node, parent) == 32);
static_assert(offsetof(Node, next_sibling) == 64);
static_assert(offsetof(Node, all_next) == 72);
static_assert(offsetof(Node, user) == 88);
static_assert(offsetof(Node, name) == 96);
static_assert(offsetof(Node, d1) == 104);
static_assert(offsetof(Node, d4) == 128);
static_assert(offsetof(Node, style) == 136);
static_assert(offsetof(Node, before_style) == 144);
static_assert(offsetof(Node, box) == 160);
static_assert(offsetof(Node, box_generation) == 168);
static_assert(offsetof(Node, scroll_x) == 176);
// The size is a multiple of 8, so an Attr array or a u64 placed directly behind the node at n + 1
// is aligned. Blocks built by element_new_attrs rely on this.
static_assert(sizeof(Node) == 184);
static_assert(sizeof(Attr) == 24 && offsetof(Attr, ns) == 16);
static_assert(offsetof(DocumentData, charset) == 8);
static_assert(offsetof(DocumentData, focused) == 40);
static_assert(offsetof(DocumentData, caret) == 48);
static_assert(offsetof(DocumentData, all_nodes) == 56);
static_assert(offsetof(DocumentData, generation) == 64);
static_assert(offsetof(DocumentData, restyle) == 88);
static_assert(offsetof(DocumentData, restyle_all) == 104);
static_assert(offsetof(DocumentData, script) == 112);
static_assert(offsetof(DocumentData, last_width) == 128);
static_assert(offsetof(DocumentData, touch) == 144);
static_assert(offsetof(DocumentData, damage) == 160);
static_assert(offsetof(DocumentData, zoom) == 176);
static_assert(offsetof(DocumentData, shadow_roots) == 180);
static_assert(offsetof(DocumentData, held_css) == 184);
static_assert(offsetof(DocumentData, frame_callback) == 200);
static_assert(offsetof(DocumentData, states) == 216);
static_assert(sizeof(DocumentData) == 232);
static_assert(sizeof(TreeWalk) == 40);

static void *zalloc(size_t size) {
  void *p = xmalloc(size);
  memset(p, 0, size);
  return p;
}

// Creation

// A zero-filled node of size bytes (sizeof(Node) and what shares its block).
static Node *node_alloc(Node *document, int type, size_t size) {
  // Only the Node part is zeroed. Bytes behind it stay as xmalloc left them, so element_new_attrs
  // and chardata_new must fill their own tail.
  static const Node zero = {};
  Node *n = static_cast<Node *>(xmalloc(size));
  memcpy(n, &zero, sizeof(Node));  // plain stores, cheaper than a string store here
  n->type = static_cast<uint8_t>(type);
  // An empty name instead of null lets readers such as velt_doctype_name and the serialiser use it
  // without a check.
  n->name = "";
  // A document points at itself so that node_docdata works on it like on other nodes. It returns
  // before the linking below and so is not in its own all_nodes list.
  if (type == VELT_DOCUMENT) {
    n->document = n;
    n->d1.doc = static_cast<DocumentData *>(zalloc(sizeof(DocumentData)));
    return n;
  }
  n->document = document;
  DocumentData *d = document->d1.doc;
  // The node becomes the head of the document's doubly linked list, newest first. Its all_prev
  // stays null from the zero fill, which marks the head.
  n->all_next = d->all_nodes;
  if (d->all_nodes) d->all_nodes->all_prev = n;
  d->all_nodes = n;
  return n;
}

Node *node_new(Node *document, int type) { return node_alloc(document, type, sizeof(Node)); }

Node *velt_document_new(void) {
  Node *doc = node_new(nullptr, VELT_DOCUMENT);
  doc->d1.doc->charset = "UTF-8";
  return doc;
}

Node *velt_document_fragment_new(Node *document) {
  if (!document || document->type != VELT_DOCUMENT) return nullptr;
  return node_new(document, VELT_FRAGMENT);
}

// Whether the len bytes of name spell the NUL-terminated known text.
static bool spells(const char *known, const char *name, size_t len) {
  // Stopping at the NUL of known keeps the loop inside that string, and the last test rejects a
  // mere prefix: "tab" with len 3 against "table" finds 'l' at index 3 and fails.
  for (size_t i = 0; i < len; i++)
    if (known[i] != name[i] || !known[i]) return false;
  return known[len] == 0;
}

// The name is shared with the tag table only when the spelling matches exactly. A known tag
// written as "DIV" still gets its tag number but keeps its own copy in the given case, and
// name_owned records that the copy must be freed.
static void element_set_name(Node *n, int ns, unsigned tag, const char *name, size_t len) {
  n->ns = static_cast<uint8_t>(ns);
  n->tag = static_cast<uint16_t>(tag);
  const char *known = tag_name(tag);
  if (tag && spells(known, name, len)) {
    n->name = known;
  } else {
    n->name = xstrndup(name, len);
    n->name_owned = 1;
  }
  // The content is a separate fragment, not a child. Its owner pointer leads back to the template,
  // and is_content tells it from other fragments.
  if (ns == VELT_NS_HTML && tag == TAG_TEMPLATE) {
    n->d3.content = node_new(n->document, VELT_FRAGMENT);
    n->d3.content->is_content = 1;
    n->d3.content->d4.owner = n;
  }
}

Node *element_new_tag(Node *document, int ns, unsigned tag, const char *name, size_t len) {
  Node *n = node_new(document, VELT_ELEMENT);
  element_set_name(n, ns, tag, name, len);
  return n;
}

// A one-block element: the node, then its attribute array, then a u64 length
// and the attribute texts. An array that lies right behind the node is in the
// block (no other allocation can begin there); so are texts within the length.
static bool attrs_in_block(const Node *n) {
  // A null array compares unequal, so an element without attributes counts as not in the block and
  // the free of its null array does nothing.
  return reinterpret_cast<uintptr_t>(n->d1.attrs) == reinterpret_cast<uintptr_t>(n + 1);
}

// The texts are found behind cap slots, not count slots. While the array lies in the block, cap
// must therefore keep its value from creation; removing an attribute lowers count alone.
static const char *block_texts(const Node *n, uint64_t *len) {
  const char *at = reinterpret_cast<const char *>(n->d1.attrs + n->d2.attr.cap);
  memcpy(len, at, sizeof *len);
  return at + sizeof *len;
}

// Testing at >= start first keeps the unsigned subtraction from wrapping. The addresses are
// compared as integers because the text may belong to an unrelated allocation.
static bool text_in_block(const Node *n, const char *text) {
  if (!attrs_in_block(n)) return false;
  uint64_t len = 0;
  uintptr_t start = reinterpret_cast<uintptr_t>(block_texts(n, &len)), at = reinterpret_cast<uintptr_t>(text);
  return at >= start && at - start < len;
}

// An array in the block doesn't mean that its texts are too: setting a new value on such an
// element stores a heap copy, so each text is tested by itself.
void attr_text_free(const Node *element, char *text) {
  if (!text_in_block(element, text)) free(text);
}

// The texts go before the array, since deciding where a text lies reads the array pointer, and
// with an array in the block also cap and the stored length. The pointers and count are left as
// they were, so the attributes must not be used afterwards.
void element_attrs_free(Node *element) {
  for (uint32_t i = 0; i < element->d2.attr.count; i++) {
    attr_text_free(element, element->d1.attrs[i].name);
    attr_text_free(element, element->d1.attrs[i].value);
  }
  if (!attrs_in_block(element)) free(element->d1.attrs);
}

// The capacity that adding count attributes one by one gives: 4, doubling.
static uint32_t attr_capacity(uint32_t count) {
  // Counts of 1 to 4 give 4, 5 gives 8 and 9 gives 16, the same steps that element_add_attr takes.
  uint32_t cap = 4;
  while (cap < count) cap *= 2;
  return cap;
}

// Copies n bytes, adds a NUL and moves *at past both, so that the next text starts right behind.
// The bytes need no terminator, and may be null when n is 0.
static char *put_text(char **at, const char *bytes, size_t n) {
  char *start = *at;
  if (n) memcpy(start, bytes, n);
  start[n] = 0;
  *at += n + 1;
  return start;
}

Node *element_new_attrs(Node *document, int ns, unsigned tag, const char *name, size_t len,
                        const AttrInit *attrs, uint32_t count) {
  // Without attributes the array stays null with cap 0, and a later element_add_attr starts a heap
  // array.
  if (!count) return element_new_tag(document, ns, tag, name, len);
  uint32_t cap = attr_capacity(count);
  // The 2 covers the NULs after name and value. For id="a" and class="bc" the texts take 5 + 9 =
  // 14 bytes; with cap 4 the head is 184 + 4 * 24 = 280, and the block is 280 + 8 + 14 = 302
  // bytes.
  uint64_t texts = 0;
  for (uint32_t i = 0; i < count; i++) texts += attrs[i].name_len + attrs[i].value_len + 2;
  size_t head = sizeof(Node) + cap * sizeof(Attr);
  Node *n = node_alloc(document, VELT_ELEMENT, head + sizeof texts + texts);
  element_set_name(n, ns, tag, name, len);
  n->d1.attrs = reinterpret_cast<Attr *>(n + 1);
  n->d2.attr.count = count;
  n->d2.attr.cap = cap;
  char *at = reinterpret_cast<char *>(n) + head;
  // The length lies exactly where block_texts looks for it, behind all cap slots, including those
  // not yet in use.
  memcpy(at, &texts, sizeof texts);
  at += sizeof texts;
  for (uint32_t i = 0; i < count; i++) {
    Attr *a = &n->d1.attrs[i];
    a->name = put_text(&at, attrs[i].name, attrs[i].name_len);
    a->value = put_text(&at, attrs[i].value, attrs[i].value_len);
    a->ns = attrs[i].ns;
  }
  return n;
}

Node *velt_element_new(Node *document, int ns, const char *name) {
  if (!document || document->type != VELT_DOCUMENT || !name) return nullptr;
  size_t len = strlen(name);
  unsigned tag = 0;
  // The lookup gets a copy with ASCII letters in lower case, while the original spelling goes on
  // to element_new_tag. Names of 32 bytes or more don't fit the buffer, skip the lookup and keep
  // tag 0.
  if (len < 32) {
    char low[32];
    for (size_t i = 0; i < len; i++)
      low[i] = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
    tag = tag_lookup(low, len);
  }
  return element_new_tag(document, ns, tag, name, len);
}

// Capacity of character data for needed bytes: 16, doubling.
static uint64_t chardata_capacity(uint64_t cap, uint64_t need) {
  // Doubling zero would never end, so an empty capacity starts at 16. From 16, a need of 40 gives
  // 32 and then 64. The test before each doubling stops the value from wrapping.
  if (!cap) cap = 16;
  while (cap < need) {
    if (cap > UINT64_MAX / 2) out_of_memory();
    cap *= 2;
  }
  return cap;
}

static bool data_in_block(const Node *n) {
  return reinterpret_cast<uintptr_t>(n->d1.data) == reinterpret_cast<uintptr_t>(n + 1);
}

Node *chardata_new(Node *document, int type, const char *bytes, size_t len) {
  // This keeps len + 1 from wrapping. The second test is still needed, because rounding up to a
  // power of two can push cap past what fits beside the node.
  if (len >= UINT64_MAX - sizeof(Node)) out_of_memory();
  uint64_t cap = chardata_capacity(0, len + 1);
  if (cap > UINT64_MAX - sizeof(Node)) out_of_memory();
  // Five bytes of text need 6 with the NUL, which gives cap 16 and a block of 184 + 16 = 200
  // bytes. The len field leaves out the NUL; cap includes it.
  Node *n = node_alloc(document, type, sizeof(Node) + cap);
  n->d1.data = reinterpret_cast<char *>(n + 1);
  n->d3.cap = cap;
  if (len) memcpy(n->d1.data, bytes, len);
  n->d1.data[len] = 0;
  n->d2.len = len;
  return n;
}

void chardata_free(Node *node) {
  if (!data_in_block(node)) free(node->d1.data);
}

static Node *character_node(Node *document, int type, const char *bytes, size_t len) {
  if (!document || document->type != VELT_DOCUMENT) return nullptr;
  return chardata_new(document, type, bytes, len);
}

Node *velt_text_new(Node *document, const char *bytes, size_t len) {
  return character_node(document, VELT_TEXT, bytes, len);
}

Node *velt_comment_new(Node *document, const char *bytes, size_t len) {
  return character_node(document, VELT_COMMENT, bytes, len);
}

void text_append(Node *node, const char *bytes, size_t len) {
  // The sum counts the terminator, and a result smaller than len means that it wrapped.
  uint64_t need = node->d2.len + len + 1;
  if (need < len) out_of_memory();
  if (node->d3.cap < need) {
    uint64_t cap = chardata_capacity(node->d3.cap, need);
    // Data in the node's block can't be passed to xrealloc, since it isn't the start of an
    // allocation. It is copied to the heap instead, and its old space stays unused until the node
    // itself is freed. A node with null data and cap 0 takes the other branch.
    if (data_in_block(node)) {  // the block keeps the old bytes
      char *data = static_cast<char *>(xmalloc(cap));
      memcpy(data, node->d1.data, node->d2.len);
      node->d1.data = data;
    } else {
      node->d1.data = static_cast<char *>(xrealloc(node->d1.data, cap));
    }
    node->d3.cap = cap;
  }
  if (len) memmove(node->d1.data + node->d2.len, bytes, len);  // bytes may be the old data
  node->d2.len += len;
  node->d1.data[node->d2.len] = 0;
}

// Read accessors

static int is_type(const Node *n, int type) { return n && n->type == type; }

int velt_node_get_type(const Node *node) { return node ? node->type : 0; }
Node *velt_node_document(const Node *node) { return node ? node->document : nullptr; }
Node *velt_node_parent(const Node *node) { return node ? node->parent : nullptr; }
Node *velt_node_first_child(const Node *node) { return node ? node->first_child : nullptr; }
Node *velt_node_last_child(const Node *node) { return node ? node->last_child : nullptr; }
Node *velt_node_next_sibling(const Node *node) { return node ? node->next_sibling : nullptr; }
Node *velt_node_prev_sibling(const Node *node) { return node ? node->prev_sibling : nullptr; }

int velt_document_quirks(const Node *node) {
  return is_type(node, VELT_DOCUMENT) ? node->d1.doc->quirks : 0;
}

const char *velt_document_charset(const Node *node) {
  return is_type(node, VELT_DOCUMENT) ? node->d1.doc->charset : "";
}

// Looks at direct children alone and skips a doctype, comments and text before the first element.
// It accepts nodes of other types as well.
Node *velt_document_element(const Node *node) {
  if (!node) return nullptr;
  for (Node *c = node->first_child; c; c = c->next_sibling)
    if (c->type == VELT_ELEMENT) return c;
  return nullptr;
}

// Any node of the document gives the same counter. Attribute and character data changes raise it,
// but setting an attribute to the value it already has does not.
uint64_t velt_document_generation(const Node *node) {
  return node ? node_docdata(node)->generation : 0;
}

const char *velt_doctype_name(const Node *node) {
  return is_type(node, VELT_DOCTYPE) ? node->name : "";
}

// A missing id and an empty one both come back as "", so callers can't tell them apart.
const char *velt_doctype_public_id(const Node *node) {
  return is_type(node, VELT_DOCTYPE) && node->d1.public_id ? node->d1.public_id : "";
}

const char *velt_doctype_system_id(const Node *node) {
  return is_type(node, VELT_DOCTYPE) && node->d2.system_id ? node->d2.system_id : "";
}

const char *velt_element_name(const Node *node) {
  return is_type(node, VELT_ELEMENT) ? node->name : "";
}

int velt_element_ns(const Node *node) { return is_type(node, VELT_ELEMENT) ? node->ns : 0; }

int velt_element_attr_count(const Node *node) {
  return is_type(node, VELT_ELEMENT) ? static_cast<int>(node->d2.attr.count) : 0;
}

// The bounds check shared by the indexed accessors. A negative index is refused before the cast,
// which would turn it into a large unsigned number.
static const Attr *attr_at(const Node *node, int i) {
  if (!is_type(node, VELT_ELEMENT) || i < 0 || static_cast<uint32_t>(i) >= node->d2.attr.count)
    return nullptr;
  return &node->d1.attrs[i];
}

const char *velt_element_attr_name(const Node *node, int i) {
  const Attr *a = attr_at(node, i);
  return a ? a->name : nullptr;
}

const char *velt_element_attr_value(const Node *node, int i) {
  const Attr *a = attr_at(node, i);
  return a ? a->value : nullptr;
}

// The result 0 means either no such attribute or an attribute without a namespace; the name
// accessor tells the two apart by returning null.
int velt_element_attr_ns(const Node *node, int i) {
  const Attr *a = attr_at(node, i);
  return a ? a->ns : 0;
}

// Compares case-sensitively and returns the first match. Non-elements and null names give null,
// and velt_element_get_attr and velt_element_remove_attr depend on that, as they make no check of
// their own. The pointer goes stale when the array grows or an entry is removed.
Attr *element_find_attr(const Node *element, const char *name) {
  if (!is_type(element, VELT_ELEMENT) || !name) return nullptr;
  for (uint32_t i = 0; i < element->d2.attr.count; i++) {
    Attr *a = &element->d1.attrs[i];
    if (a->ns == 0 && strcmp(a->name, name) == 0) return a;
  }
  return nullptr;
}

// Null means that the attribute is absent, while a present but empty one gives "". The text stays
// owned by the element and is gone once the attribute is changed or removed.
const char *velt_element_get_attr(const Node *node, const char *name) {
  const Attr *a = element_find_attr(node, name);
  return a ? a->value : nullptr;
}

Node *velt_template_content(const Node *node) {
  return is_type(node, VELT_ELEMENT) ? node->d3.content : nullptr;
}

const char *velt_node_data(const Node *node, size_t *len) {
  // The type has to be tested first because d1 and d2 are unions: in an element the same bytes
  // hold the attribute array and its counts.
  if (!is_type(node, VELT_TEXT) && !is_type(node, VELT_COMMENT)) {
    if (len) *len = 0;
    return nullptr;
  }
  if (len) *len = node->d2.len;
  return node->d1.data ? node->d1.data : "";
}

void *velt_node_user(const Node *node) { return node ? node->user : nullptr; }

void velt_node_set_user(Node *node, void *user) {
  if (node) node->user = user;
}

// Attributes

// A full array in the block moves out with copies of its texts.
static void element_attrs_leave_block(Node *element) {
  uint32_t count = element->d2.attr.count, cap = element->d2.attr.cap * 2;
  Attr *attrs = static_cast<Attr *>(xmalloc(cap * sizeof(Attr)));
  for (uint32_t i = 0; i < count; i++) {
    const Attr &a = element->d1.attrs[i];
    // Texts in the block must be copied, not just pointed at. Once the array has left the block,
    // text_in_block answers false for them and attr_text_free would pass an inner pointer to free.
    // Texts already on the heap move over as they are.
    attrs[i].name = text_in_block(element, a.name) ? xstrndup(a.name, strlen(a.name)) : a.name;
    attrs[i].value = text_in_block(element, a.value) ? xstrndup(a.value, strlen(a.value)) : a.value;
    attrs[i].ns = a.ns;
  }
  // The array and cap are replaced only after the loop, because text_in_block uses the old values
  // of both to find the texts.
  element->d1.attrs = attrs;
  element->d2.attr.cap = cap;
}

// Appends without looking for an existing attribute of that name and without telling style, slots
// or the generation counter. velt_element_set_attr does both around this call.
void element_add_attr(Node *element, int ns, const char *name, const char *value, size_t len) {
  uint32_t &count = element->d2.attr.count, &cap = element->d2.attr.cap;
  if (count == cap && cap && attrs_in_block(element)) {
    element_attrs_leave_block(element);
  } else if (count == cap) {
    cap = cap ? cap * 2 : 4;
    element->d1.attrs = static_cast<Attr *>(xrealloc(element->d1.attrs, cap * sizeof(Attr)));
  }
  // Taken after any growth, since growing can move the array.
  Attr *a = &element->d1.attrs[count++];
  a->name = xstrndup(name, strlen(name));
  a->value = xstrndup(value, len);
  a->ns = static_cast<uint8_t>(ns);
}

// Runs when the new value is already in place. The old value must still be readable here; null
// stands for an attribute that did not exist before.
static void attr_changed(Node *element, const char *name, const char *old_value) {
  node_docdata(element)->generation++;
  style_changed_attr(element, 0, name, old_value);
  slots_after_attr(element, name);
}

int velt_element_set_attr(Node *element, const char *name, const char *value) {
  if (!is_type(element, VELT_ELEMENT) || !name || !value) return -1;
  Attr *a = element_find_attr(element, name);
  // An equal value ends here, so that writing the same value again causes no restyle or layout
  // work.
  if (a && strcmp(a->value, value) == 0) return 0;
  layout_touch(element);
  if (a) {
    // The old text is kept until attr_changed has handed it to the style code, and is freed only
    // then.
    char *old = a->value;
    a->value = xstrndup(value, strlen(value));
    attr_changed(element, a->name, old);
    attr_text_free(element, old);
  } else {
    element_add_attr(element, 0, name, value, strlen(value));
    attr_changed(element, name, nullptr);
  }
  return 0;
}

int velt_element_remove_attr(Node *element, const char *name) {
  Attr *a = element_find_attr(element, name);
  if (!a) return -1;
  // The copy keeps both text pointers, because the memmove below overwrites the entry or leaves it
  // outside the count.
  Attr gone = *a;
  uint32_t i = static_cast<uint32_t>(a - element->d1.attrs);
  uint32_t &count = element->d2.attr.count;
  // Removing index 1 of 3 moves one entry down. The order of the others is kept, but their indices
  // drop by one.
  memmove(a, a + 1, (count - i - 1) * sizeof(Attr));
  count--;
  node_docdata(element)->generation++;
  layout_touch(element);
  style_changed_attr(element, 0, gone.name, gone.value);
  slots_after_attr(element, gone.name);
  // Freed last, since the style and slot calls above still receive these texts.
  attr_text_free(element, gone.name);
  attr_text_free(element, gone.value);
  return 0;
}

int velt_node_set_data(Node *node, const char *bytes, size_t len) {
  if (!is_type(node, VELT_TEXT) && !is_type(node, VELT_COMMENT)) return -1;
  // Setting the length to 0 turns the append into a replacement that reuses the present capacity
  // when it is large enough.
  node->d2.len = 0;
  text_append(node, bytes, len);
  node_docdata(node)->generation++;
  layout_touch(node);
  // Comments raise the generation and touch layout too, but only text is reported to style.
  if (node->type == VELT_TEXT) style_changed(node, 1);
  return 0;
}
