// Building a document's style database from its style sources, in cascade
// order, and the small queries on it.
#include <stdlib.h>
#include <string.h>

#include "css/selector.h"
#include "image/image.h"
#include "layout/layout.h"
#include "style/collect.h"
#include "style/engine.h"

namespace {

// Incremented before use, so the first database gets serial 1 and style_serial can return 0 for a
// document without one.
uint64_t serial_counter;

// Collected right after ua_css in the same context, so at equal specificity its later order number
// beats the defaults there.
const char quirks_table_rule[] =
    "table { font-weight: initial; font-style: initial; font-variant-caps: initial; font-size: initial; "
    "line-height: initial; white-space: initial; text-align: initial }";

void parse_initial_values(StyleDb *db) {
  for (int32_t p = 0; p < PROP_COUNT; p++) {
    // A value that fails to parse is left zeroed. The property number is written afterwards
    // because the memset would wipe it.
    if (!parse_initial(p, &db->initial[p])) memset(&db->initial[p], 0, sizeof(Sval));
    db->initial[p].prop = static_cast<int16_t>(p);
  }
}

// Scope, parent, chain and base URL stay null and depth stays 0. The UA and user sheets use it as
// it is, so their URL texts are not made absolute.
SheetContext origin_context(StyleDb *db, int32_t origin) {
  SheetContext ctx = {};
  ctx.origin = origin;
  ctx.layer = &db->origin_layers[origin];
  return ctx;
}

// A missing or empty attribute matches without a record.
bool media_attr_matches(StyleDb *db, const Node *element) {
  const char *media = velt_element_get_attr(element, "media");
  if (!media) return true;
  Cvlist values;
  css_component_values(media, strlen(media), &values);
  CssCursor cur = {values.items, 0, values.len};
  bool ok = cur_end(&cur) || media_record(db, &values, 0, values.len);
  cvlist_free(&values);
  return ok;
}

void collect_style_element(StyleDb *db, Node *element, const SheetContext *ctx) {
  if (!media_attr_matches(db, element)) return;
  const char *type = velt_element_get_attr(element, "type");
  // A missing or empty type counts as CSS; otherwise the value must be text/css in any letter
  // case.
  if (type && *type && !ascii_ieq(type, "text/css")) return;
  Buf text = {};
  // The direct text children are joined before parsing, so a rule split over two text nodes is
  // still read as one.
  for (Node *c = element->first_child; c; c = c->next_sibling)
    if (c->type == VELT_TEXT) buf_add(&text, c->d1.data, c->d2.len);
  collect_sheet_text(db, text.data ? text.data : "", text.len, ctx);
  buf_free(&text);
}

bool is_style_sheet_link(StyleDb *db, const Node *element) {
  const char *href = velt_element_get_attr(element, "href");
  const char *rel = velt_element_get_attr(element, "rel");
  if (!href || !*href || !rel || !word_in(rel, "stylesheet", 1) || word_in(rel, "alternate", 1)) return false;
  // The media attribute is tested last, so a link already ruled out by href, rel or disabled never
  // reaches media_record.
  return !element_find_attr(element, "disabled") && media_attr_matches(db, element);
}

void collect_link_element(StyleDb *db, Node *element, const SheetContext *ctx) {
  if (!is_style_sheet_link(db, element)) {
    element->link_sheet_state = 1;
    return;
  }
  char *url = velt_url_resolve(db->base_url, velt_element_get_attr(element, "href"));
  int r = url ? load_external_sheet(db, url, ctx) : -1;
  // State 1 means nothing is outstanding: the sheet was collected, or the link names none. State 0
  // means the fetch answered 1, still pending, and state 2 means it failed or the URL did not
  // resolve.
  element->link_sheet_state = r == 0 ? 1 : r == 1 ? 0 : 2;
  free(url);
}

bool counts_for_sheets(const Node *n, const Node *scope) {
  if (n->type != VELT_ELEMENT) return false;
  // Outside the HTML namespace just the SVG style element is accepted. Elements in a scope that
  // has held_style are passed over.
  if (n->ns != VELT_NS_HTML && !(n->ns == VELT_NS_SVG && n->tag == TAG_STYLE)) return false;
  return !scope || !scope->d3.held_style;
}

// The style and link elements of the document and its shadow trees.
void collect_document_sheets(StyleDb *db, Node *document) {
  SheetContext ctx = origin_context(db, ORIGIN_AUTHOR);
  ctx.base_url = db->base_url;
  TreeWalk walk;
  walk_start(&walk, document, nullptr);
  for (Node *n = walk_step(&walk); n; n = walk_step(&walk)) {
    if (!counts_for_sheets(n, walk.scope)) continue;
    bool style = n->tag == TAG_STYLE, link = n->ns == VELT_NS_HTML && n->tag == TAG_LINK;
    if (!style && !link) continue;
    // The context starts at the document's own scope with the author origin's layer. It is
    // switched when the walk enters another scope, and again when it comes back to the null one.
    if (walk.scope != ctx.scope) {
      ctx.scope = walk.scope;
      ctx.layer = scope_root_layer(db, walk.scope);
    }
    if (style)
      collect_style_element(db, n, &ctx);
    else
      collect_link_element(db, n, &ctx);
  }
  walk_end(&walk);
}

// Each entry is its own scope; segments split at NUL bytes when asked.
void collect_held(StyleDb *db, HeldCss *list, bool segments) {
  for (HeldCss *h = list; h; h = h->next) {
    SheetContext ctx = origin_context(db, ORIGIN_AUTHOR);
    ctx.base_url = db->base_url;
    ctx.scope = h;
    ctx.layer = scope_root_layer(db, h);
    if (!segments) {
      collect_sheet_text(db, h->text, h->len, &ctx);
      continue;
    }
    // Segments are parsed as separate sheets, so an unclosed block in one cannot swallow the next.
    // For the 3 bytes a, NUL, b the first pass takes n = 1 and moves to 2, the second takes n = 1
    // and moves to 4, past the end.
    for (uint64_t at = 0; at < h->len;) {
      const char *nul = static_cast<const char *>(memchr(h->text + at, 0, h->len - at));
      uint64_t n = nul ? static_cast<uint64_t>(nul - (h->text + at)) : h->len - at;
      collect_sheet_text(db, h->text + at, n, &ctx);
      at += n + 1;
    }
  }
}

}  // namespace

// Pre-order over the light tree, without recursion.
Node *first_base_element(Node *root) {
  for (Node *n = root->first_child; n;) {
    if (node_is_element(n, TAG_BASE) && element_find_attr(n, "href")) return n;
    if (n->first_child) {
      n = n->first_child;
      continue;
    }
    while (n != root && !n->next_sibling) n = n->parent;
    // Climbing back to the root means the whole tree was visited. The root itself is never tested.
    if (n == root) break;
    n = n->next_sibling;
  }
  return nullptr;
}

// The caller owns the result. A base href that does not resolve falls back to a copy of the
// document URL, and the result is null when there is no URL either.
char *base_url_of(const Node *base, const char *url) {
  if (base)
    if (char *resolved = velt_url_resolve(url, velt_element_get_attr(base, "href"))) return resolved;
  return url ? xstrndup(url, strlen(url)) : nullptr;
}

// The styling call's walk found the base element; any change to a base
// element marks the sources, and then it is looked for again.
char *document_base(Node *document, const char *url) {
  const StyleDb *db = document->d1.doc->styledb;
  bool known = db && db->base_found && !db->sources_dirty;
  return base_url_of(known ? db->base_element : first_base_element(document), url);
}

StyleDb *styledb_build(Node *document, const StyleOptions *options, uint32_t hash) {
  return styledb_build_at(document, options, hash, first_base_element(document));
}

// Collection order matters, since rule_order counts up and settles ties. The base URL is set after
// the UA and user sheets, so it applies to author sources. Fonts wait until the sheets have
// delivered their @font-face texts, and layers are numbered last because any sheet may add one.
StyleDb *styledb_build_at(Node *document, const StyleOptions *options, uint32_t hash, Node *base) {
  DocumentData *d = document->d1.doc;
  StyleDb *db = styledb_new(options);
  db->serial = ++serial_counter;
  db->hash = hash;
  // Borrowed from the caller until style_pass_end clears it; external sheets cannot be loaded
  // without it.
  db->options = options;
  db->charset = d->charset;
  db->quirks = d->quirks == 1;
  parse_initial_values(db);
  SheetContext ua = origin_context(db, ORIGIN_UA);
  collect_sheet_text(db, ua_css, strlen(ua_css), &ua);
  if (db->quirks) collect_sheet_text(db, quirks_table_rule, strlen(quirks_table_rule), &ua);
  if (options && options->user_css) {
    SheetContext user = origin_context(db, ORIGIN_USER);
    collect_sheet_text(db, options->user_css, strlen(options->user_css), &user);
  }
  db->base_url = base_url_of(base, options ? options->document_url : nullptr);
  collect_document_sheets(db, document);
  collect_held(db, d->held_style, true);
  collect_held(db, d->held_css, false);
  fonts_drop_document(document);
  fonts_load(db, document);
  images_setup(document, options ? options->fetch : nullptr, options ? options->fetch_user : nullptr,
               db->base_url);
  layers_number(db);
  return db;
}

// The base URL belongs to the database and is freed here, while the options were the caller's and
// are just forgotten. A later load_external_sheet then returns -1.
void style_pass_end(StyleDb *db) {
  free(db->base_url);
  db->base_url = nullptr;
  db->options = nullptr;
}

uint64_t style_serial(const Node *document) {
  if (!document || document->type != VELT_DOCUMENT || !document->d1.doc->styledb) return 0;
  return document->d1.doc->styledb->serial;
}

const StyleOptions *style_saved_options(const Node *node) {
  if (!node) return nullptr;
  StyleDb *db = node_docdata(node)->styledb;
  // Points into the database, so it must not be used after that database is gone.
  return db ? &db->saved_options : nullptr;
}
