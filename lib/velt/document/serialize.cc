// Markup serialisation and the html5lib-style tree dump.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document/node.h"

// Turns a node tree into text in two forms: HTML markup, and an indented dump that shows
// structure. Both collect their output in a Buf whose data hand_over passes to the caller, and
// both keep an explicit stack, so deep trees don't use up the call stack. For markup,
// velt_node_serialize picks the starting node and serialize_run writes each node through put_node,
// closing elements as their child lists end. For the dump, node_dump_with pushes the first item
// and dump_tree pops items, writes lines and pushes what lies below. Both enter template contents,
// but shadow trees appear only in the dump.
static const uint16_t void_tags[] = {
    TAG_AREA, TAG_BASE,   TAG_BASEFONT, TAG_BGSOUND, TAG_BR,    TAG_COL,    TAG_EMBED,
    TAG_FRAME, TAG_HR,    TAG_IMG,      TAG_INPUT,   TAG_KEYGEN, TAG_LINK,  TAG_META,
    TAG_PARAM, TAG_SOURCE, TAG_TRACK,   TAG_WBR,
};

// Text directly inside these elements is written unescaped, because an HTML parser doesn't decode
// character references there and escaping would change the content.
static const uint16_t raw_text_tags[] = {
    TAG_STYLE, TAG_SCRIPT, TAG_XMP, TAG_IFRAME, TAG_NOEMBED, TAG_NOFRAMES, TAG_PLAINTEXT,
};

// Null is accepted because put_node passes the parent of a text node, which may have none.
// Elements of other namespaces don't match, so text in an SVG style element is escaped.
template <size_t N> static bool html_tag_in(const Node *n, const uint16_t (&tags)[N]) {
  if (!n || n->type != VELT_ELEMENT || n->ns != VELT_NS_HTML) return false;
  return std::find(tags, tags + N, n->tag) != tags + N;
}

static void put(Buf *b, const char *s) { buf_add(b, s, strlen(s)); }

// HTML standard 13.3, "escaping a string".
static void put_escaped(Buf *b, const char *s, size_t len, bool attribute) {
  // Marks the start of the stretch not yet written, so that plain text is added in whole runs. For
  // "a<b" the loop adds "a" and "&lt;" and sets run to 2, and the final add writes "b".
  size_t run = 0;
  for (size_t i = 0; i < len; i++) {
    const char *esc = nullptr;
    size_t skip = 1;
    // Plain char may be signed, and then a comparison with 0xC2 would never match. The bytes C2 A0
    // are the UTF-8 form of the no-break space and are replaced together.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '&') esc = "&amp;";
    else if (c == '<') esc = "&lt;";
    else if (c == '>') esc = "&gt;";
    else if (c == '"' && attribute) esc = "&quot;";
    else if (c == 0xC2 && i + 1 < len && static_cast<unsigned char>(s[i + 1]) == 0xA0) esc = "&nbsp;", skip = 2;
    if (!esc) continue;
    buf_add(b, s + run, i - run);
    put(b, esc);
    i += skip - 1;
    run = i + 1;
  }
  buf_add(b, s + run, len - run);
}

static const char *attr_prefix(const Attr *a) {
  switch (a->ns) {
    case VELT_NS_XML: return "xml:";
    // Names are held without their prefix, so "xlink" in this namespace becomes xmlns:xlink. The
    // plain xmlns declaration must not be doubled to xmlns:xmlns.
    case VELT_NS_XMLNS: return strcmp(a->name, "xmlns") == 0 ? "" : "xmlns:";
    case VELT_NS_XLINK: return "xlink:";
    default: return "";
  }
}

static void put_start_tag(Buf *b, const Node *el) {
  buf_putc(b, '<');
  put(b, el->name);
  for (uint32_t i = 0; i < el->d2.attr.count; i++) {
    const Attr *a = &el->d1.attrs[i];
    buf_putc(b, ' ');
    put(b, attr_prefix(a));
    put(b, a->name);
    put(b, "=\"");
    put_escaped(b, a->value, strlen(a->value), true);
    buf_putc(b, '"');
  }
  buf_putc(b, '>');
}

// Everything but an element's children and end tag.
static void put_node(Buf *b, const Node *n) {
  switch (n->type) {
    case VELT_ELEMENT:
      put_start_tag(b, n);
      break;
    case VELT_TEXT:
      if (html_tag_in(n->parent, raw_text_tags))
        buf_add(b, n->d1.data, n->d2.len);
      else
        put_escaped(b, n->d1.data, n->d2.len, false);
      break;
    case VELT_COMMENT:
      put(b, "<!--");
      buf_add(b, n->d1.data, n->d2.len);
      put(b, "-->");
      break;
    // Markup carries the name alone; the public and system ids show up only in the dump.
    case VELT_DOCTYPE:
      put(b, "<!DOCTYPE ");
      put(b, n->name);
      buf_putc(b, '>');
      break;
  }
}

// The node whose children an element's markup holds.
static const Node *child_holder(const Node *n) {
  // A template's markup children live in its content fragment, so its own child list is passed
  // over when there is one.
  return node_is_element(n, TAG_TEMPLATE) && n->d3.content ? n->d3.content : n;
}

// HTML standard 13.3, fragment serialisation, with an explicit stack of
// open elements (template contents included). Writes first and, unless
// single, its following siblings.
static void serialize_run(Buf *b, const Node *first, bool single) {
  std::vector<const Node *> open;
  const Node *n = first;
  for (;;) {
    // A null n means that a child list has ended, and the top of the stack is the element it
    // belonged to. Going back through the stack and not through parent links matters for
    // templates, whose content is a fragment of its own.
    if (!n) {
      if (open.empty()) return;
      const Node *el = open.back();
      open.pop_back();
      put(b, "</");
      put(b, el->name);
      buf_putc(b, '>');
      // With single set, the run ends once first is closed, before its siblings. The same test
      // further down covers a first node that is never pushed, such as text or a void element.
      if (open.empty() && single) return;
      n = el->next_sibling;
      continue;
    }
    put_node(b, n);
    if (n->type == VELT_ELEMENT && !html_tag_in(n, void_tags)) {
      open.push_back(n);
      n = child_holder(n)->first_child;
      continue;
    }
    if (open.empty() && single) return;
    n = n->next_sibling;
  }
}

static char *hand_over(Buf *b, size_t *len) {
  // Covers the case where nothing was written and the buffer has no data yet.
  if (!b->data) buf_add(b, "", 0);
  if (len) *len = b->len;
  return b->data;
}

char *velt_node_serialize(const Node *node, int outer, size_t *len) {
  Buf b = {};
  if (node) {
    // Documents and fragments have no markup of their own, so outer makes no difference for them.
    // A null node gives an empty result.
    if (outer && node->type != VELT_DOCUMENT && node->type != VELT_FRAGMENT)
      serialize_run(&b, node, true);
    else
      serialize_run(&b, child_holder(node)->first_child, false);
  }
  return hand_over(&b, len);
}

// Tree dump

enum DumpKind { DUMP_ONE, DUMP_SIBLINGS, DUMP_SHADOW, DUMP_CONTENT };

// A pending piece of the dump. DUMP_SIBLINGS stands for the node and the siblings after it,
// DUMP_ONE for the node alone; the other two write a heading line and then the children of the
// root they hold.
struct DumpItem {
  const Node *node;
  int depth;
  DumpKind kind;
};

static void put_line_start(Buf *b, int depth) {
  put(b, "| ");
  for (int i = 0; i < depth; i++) put(b, "  ");
}

void dump_indent(Buf *b, int32_t depth) { put_line_start(b, depth); }

static const char *attr_key_prefix(uint8_t ns) {
  switch (ns) {
    case VELT_NS_XLINK: return "xlink ";
    case VELT_NS_XML: return "xml ";
    case VELT_NS_XMLNS: return "xmlns ";
    default: return "";
  }
}

static void dump_attrs(Buf *b, const Node *el, int depth) {
  std::vector<std::pair<std::string, const char *>> keyed;
  for (uint32_t i = 0; i < el->d2.attr.count; i++) {
    const Attr *a = &el->d1.attrs[i];
    keyed.emplace_back(std::string(attr_key_prefix(a->ns)) + a->name, a->value);
  }
  // Sorting by prefixed name makes the dump independent of the order in which attributes were
  // added. Equal keys keep their stored order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto &x, const auto &y) { return x.first < y.first; });
  for (const auto &[key, value] : keyed) {
    put_line_start(b, depth);
    buf_add(b, key.data(), key.size());
    put(b, "=\"");
    put(b, value);
    put(b, "\"\n");
  }
}

static void dump_doctype(Buf *b, const Node *n) {
  put(b, "<!DOCTYPE ");
  put(b, n->name);
  const char *pub = n->d1.public_id ? n->d1.public_id : "";
  const char *sys = n->d2.system_id ? n->d2.system_id : "";
  // If either id is present both are written, the absent one as "", so that their positions stay
  // clear.
  if (*pub || *sys) {
    put(b, " \"");
    put(b, pub);
    put(b, "\" \"");
    put(b, sys);
    buf_putc(b, '"');
  }
  buf_putc(b, '>');
}

static void dump_element(Buf *b, const Node *n) {
  buf_putc(b, '<');
  if (n->ns == VELT_NS_SVG) put(b, "svg ");
  if (n->ns == VELT_NS_MATHML) put(b, "math ");
  put(b, n->name);
  buf_putc(b, '>');
}

// Writes the node's line(s) and returns whether it is an element.
static bool dump_line(Buf *b, const Node *n, int depth) {
  put_line_start(b, depth);
  switch (n->type) {
    case VELT_DOCTYPE:
      dump_doctype(b, n);
      break;
    case VELT_ELEMENT:
      dump_element(b, n);
      break;
    case VELT_TEXT:
      buf_putc(b, '"');
      buf_add(b, n->d1.data, n->d2.len);
      buf_putc(b, '"');
      break;
    case VELT_COMMENT:
      put(b, "<!-- ");
      buf_add(b, n->d1.data, n->d2.len);
      put(b, " -->");
      break;
  }
  buf_putc(b, '\n');
  if (n->type != VELT_ELEMENT) return false;
  dump_attrs(b, n, depth + 1);
  return true;
}

// Pushed in reverse: shadow root, then template content, then children.
static void push_parts(std::vector<DumpItem> &stack, const Node *n, int depth) {
  if (n->first_child) stack.push_back({n->first_child, depth + 1, DUMP_SIBLINGS});
  // The fields below are unions that hold other things in other node types, such as the capacity
  // of a text, so they may be read for elements only.
  if (n->type != VELT_ELEMENT) return;
  if (n->d3.content) stack.push_back({n->d3.content, depth + 1, DUMP_CONTENT});
  if (n->d4.shadow) stack.push_back({n->d4.shadow, depth + 1, DUMP_SHADOW});
}

static void dump_tree(Buf *b, std::vector<DumpItem> &stack, DumpHook hook, void *user) {
  while (!stack.empty()) {
    DumpItem it = stack.back();
    stack.pop_back();
    if (it.kind == DUMP_SHADOW || it.kind == DUMP_CONTENT) {
      put_line_start(b, it.depth);
      put(b, it.kind == DUMP_SHADOW ? "#shadow-root\n" : "content\n");
      if (it.node->first_child) stack.push_back({it.node->first_child, it.depth + 1, DUMP_SIBLINGS});
      continue;
    }
    // The next sibling is pushed before the node's own parts, so it is popped after the whole
    // subtree. One entry thus stands for the rest of a sibling list.
    if (it.kind == DUMP_SIBLINGS && it.node->next_sibling)
      stack.push_back({it.node->next_sibling, it.depth, DUMP_SIBLINGS});
    if (it.node->type == VELT_DOCUMENT || it.node->type == VELT_FRAGMENT) continue;
    if (dump_line(b, it.node, it.depth)) {
      if (hook) hook(b, it.node, it.depth + 1, user);
      push_parts(stack, it.node, it.depth);
    } else if (it.node->first_child) stack.push_back({it.node->first_child, it.depth + 1, DUMP_SIBLINGS});
  }
}

char *velt_node_dump(const Node *node, size_t *len) { return node_dump_with(node, len, nullptr, nullptr); }

char *node_dump_with(const Node *node, size_t *len, DumpHook hook, void *user) {
  Buf b = {};
  std::vector<DumpItem> stack;
  stack.reserve(64);
  if (node) {
    if (node->type == VELT_DOCUMENT || node->type == VELT_FRAGMENT) {
      // The root document or fragment gets no line of its own, and its children start at depth 0.
      if (node->first_child) stack.push_back({node->first_child, 0, DUMP_SIBLINGS});
    } else {
      stack.push_back({node, 0, DUMP_ONE});
    }
  }
  dump_tree(&b, stack, hook, user);
  return hand_over(&b, len);
}
