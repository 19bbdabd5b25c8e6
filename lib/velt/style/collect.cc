// Collecting parsed style sheets into a database: style rules with nesting
// and the at-rules (CSS Cascade 5, Conditional 3, Properties and Values,
// Fonts 4, Animations 1).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "css/conditions.h"
#include "css/selector.h"
#include "html/html.h"
#include "style/collect.h"

namespace {

// Grows by exactly one element. The new element is uninitialized, so callers assign it whole, and
// the returned pointer is good until the next append to the same array.
template <typename T>
T *append(T *&array, int32_t &count) {
  array = static_cast<T *>(xrealloc(array, sizeof(T) * (static_cast<uint64_t>(count) + 1)));
  return &array[count++];
}

// The caller owns the text, which is an empty string rather than null for an empty list.
char *serialized(const CssValue *items, int32_t count) {
  Buf b = {};
  css_serialize(&b, items, count);
  char *text = xstrndup(b.data ? b.data : "", b.len);
  buf_free(&b);
  return text;
}

// URL texts replaced by their absolute form, inside functions and blocks too.
void absolutize(Cvlist *values, const char *base) {
  for (int32_t i = 0; i < values->len; i++) {
    CssValue &v = values->items[i];
    // The text to replace is that of a url token itself, or of the first string inside url() or
    // src().
    CssValue *target = nullptr;
    if (v.type == CSS_URL) target = &v;
    if (cv_func(&v, "url") || cv_func(&v, "src"))
      for (int32_t k = 0; k < v.children.len && !target; k++)
        if (v.children.items[k].type == CSS_STRING) target = &v.children.items[k];
    // A URL that does not resolve keeps its original text.
    if (target && target->text)
      if (char *abs = velt_url_resolve(base, target->text)) {
        free(target->text);
        target->text = abs;
      }
    if (v.type == CSS_FUNCTION || v.type == CSS_BLOCK) absolutize(&v.children, base);
  }
}

// Custom values are kept as text because var() substitution works on text and parses the result
// later. Both strings are copies, as the parsed sheet is freed after collection.
void add_custom(StyleRule *rule, const CssDecl &d) {
  CustomDecl *c = append(rule->customs, rule->custom_count);
  *c = CustomDecl{xstrndup(d.name, strlen(d.name)), serialized(d.value.items, d.value.len), d.important};
}

// A rule of the list with the declarations: indexed, or freed when it has none.
void add_style_rule(StyleDb *db, Sellist *list, CssDecl *decls, int32_t count, const SheetContext *ctx) {
  // The rule takes the next order number even if it turns out empty and is freed; a gap does no
  // harm, since the numbers just have to increase. The selector list stays the database's, so
  // several rules may share it.
  StyleRule *rule = static_cast<StyleRule *>(xmalloc(sizeof(StyleRule)));
  *rule = StyleRule{list,
                    Svec{},
                    nullptr,
                    0,
                    static_cast<uint32_t>(db->rule_order++),
                    ctx->layer,
                    static_cast<uint8_t>(ctx->origin),
                    ctx->scope};
  rule_enter_declarations(rule, decls, count, ctx);
  if (rule->decls.count == 0 && rule->custom_count == 0) {
    style_rule_free(rule);
    return;
  }
  // Kept for the database's life: no room beyond what it holds.
  if (rule->decls.cap > rule->decls.count) {
    // A rule with custom properties alone can have spare room and no declarations; asking for one
    // element then avoids a realloc to zero bytes.
    rule->decls.items = static_cast<Sval *>(xrealloc(
        rule->decls.items, sizeof(Sval) * static_cast<uint64_t>(rule->decls.count ? rule->decls.count : 1)));
    rule->decls.cap = rule->decls.count;
  }
  index_rule(db, rule);
}

// The database holds the list from here on, whether or not a rule keeps using it. The flags gather
// over the lists kept, and once reads_style_attr is set no further list is searched for it.
void keep_sellist(StyleDb *db, Sellist *list) {
  array_grow(db->sellists, db->sellist_count, db->sellist_cap, 64);
  db->sellists[db->sellist_count++] = list;
  uint32_t flags = sellist_flags(list);
  db->selector_flags |= flags;
  if (!db->reads_style_attr) db->reads_style_attr = sellist_reads_attr(list, "style");
  if (flags & 0x800) {
    array_grow(db->has_lists, db->has_count, db->has_cap, 16);
    db->has_lists[db->has_count++] = list;
  }
}

void collect_style_rule(StyleDb *db, Crule *r, const SheetContext *ctx) {
  // The outer list is passed along so that nested selectors can refer to it. If parsing fails, the
  // rule is dropped together with the rules nested in it.
  Sellist *list = selector_parse(&r->prelude, 0, r->prelude.len, ctx->parent, 0);
  if (!list) return;
  // Done before the rule is added, because an empty rule is freed while its list is still needed
  // as the parent of nested rules.
  keep_sellist(db, list);
  add_style_rule(db, list, r->decls, r->decl_count, ctx);
  if (r->rule_count == 0) return;
  // Nested rules get a copy of the context, so the new parent does not leak to the sheet's
  // following rules. They are collected after the rule's own declarations and therefore win ties
  // against them.
  SheetContext inner = *ctx;
  inner.parent = list;
  collect_rules(db, r->rules, r->rule_count, &inner);
}

// A layer name at the cursor: an ident and '.' ident pairs. Empty when none;
// false when something else is there.
bool read_layer_name(CssCursor *cur, Buf *name) {
  CssValue *v = cur_peek(cur);
  if (!v || v->type != CSS_IDENT) return false;
  cur->pos++;
  buf_add(name, v->text, strlen(v->text));
  // The dot is taken only with an ident behind it. For "a." the cursor stops before the dot, and
  // the caller then rejects the leftover.
  while (cur->pos + 1 < cur->end && cur->items[cur->pos].type == CSS_DELIM &&
         cur->items[cur->pos].ch == '.' && cur->items[cur->pos + 1].type == CSS_IDENT) {
    buf_putc(name, '.');
    const char *part = cur->items[cur->pos + 1].text;
    buf_add(name, part, strlen(part));
    cur->pos += 2;
  }
  return true;
}

// The layer of the dotted path under the given one, one level per part.
CascadeLayer *layer_path(CascadeLayer *layer, const char *path) {
  // For "a.b" this asks for child a of the given layer, then for child b of a, and returns the
  // latter.
  for (const char *p = path;;) {
    const char *dot = strchr(p, '.');
    size_t n = dot ? static_cast<size_t>(dot - p) : strlen(p);
    char *part = xstrndup(p, n);
    layer = layer_child(layer, part);
    free(part);
    if (!dot) return layer;
    p = dot + 1;
  }
}

// A name no written layer can take.
CascadeLayer *anonymous_layer(StyleDb *db, CascadeLayer *parent) {
  char name[16];
  // The counter makes each name new, so two anonymous layers never merge. The prefix, up to 11
  // characters for the number and the terminator need at most 13 bytes.
  snprintf(name, sizeof name, "\x01%d", db->anonymous_layers++);
  return layer_child(parent, name);
}

void collect_layer_block(StyleDb *db, Crule *r, const SheetContext *ctx) {
  CssCursor cur = {r->prelude.items, 0, r->prelude.len};
  SheetContext inner = *ctx;
  if (cur_end(&cur)) {
    inner.layer = anonymous_layer(db, ctx->layer);
  } else {
    Buf name = {};
    // A block takes a single name. A list such as "a, b" leaves the cursor short of the end, and
    // the whole block is dropped.
    bool ok = read_layer_name(&cur, &name) && cur_end(&cur);
    if (ok) inner.layer = layer_path(ctx->layer, name.data);
    buf_free(&name);
    if (!ok) return;
  }
  collect_block(db, r, &inner);
}

void collect_layer_statement(const Crule *r, const SheetContext *ctx) {
  CssCursor cur = {r->prelude.items, 0, r->prelude.len};
  while (!cur_end(&cur)) {
    Buf name = {};
    bool ok = read_layer_name(&cur, &name);
    // The result is unused: the call is made for its effect of entering the name, so that layers
    // rank in the order of this statement and not of their later blocks.
    if (ok) layer_path(ctx->layer, name.data);
    buf_free(&name);
    // Null at the end of the prelude, which ends the loop. Anything else but a comma stops the
    // statement, and names already read stay entered.
    CssValue *sep = cur_next(&cur);
    if (!ok || (sep && sep->type != CSS_COMMA)) return;
  }
}

// Compares the absolute URLs as exact text.
bool on_chain(const SheetChain *chain, const char *url) {
  for (; chain; chain = chain->outer)
    if (strcmp(chain->url, url) == 0) return true;
  return false;
}

// The url of an @import prelude: a string, a url token or url("...").
const char *import_url(CssCursor *cur) {
  CssValue *v = cur_next(cur);
  if (!v) return nullptr;
  if (v->type == CSS_STRING || v->type == CSS_URL) return v->text;
  if (!cv_func(v, "url")) return nullptr;
  CssCursor in = {v->children.items, 0, v->children.len};
  CssValue *s = cur_next(&in);
  return s && s->type == CSS_STRING && cur_end(&in) ? s->text : nullptr;
}

// supports(): a condition, or a declaration alone.
bool import_supports(CssValue *fn) {
  if (supports_match(&fn->children, 0, fn->children.len)) return true;
  // A bare declaration such as display: grid is no condition by itself, so it is wrapped in a
  // parenthesis block and tested as (display: grid).
  CssValue block = {};
  block.type = CSS_BLOCK;
  block.ch = '(';
  block.children = fn->children;  // borrowed
  Cvlist one = {&block, 1, 1};
  return supports_match(&one, 0, 1);
}

// The import's layer and supports() parts: false when the import is dropped.
bool import_conditions(StyleDb *db, CssCursor *cur, SheetContext *inner) {
  // The parts are accepted in one order, layer before supports(). The cursor is left behind them,
  // and the caller takes what remains as the media query.
  CssValue *v = cur_peek(cur);
  if (v && cv_ident(v, "layer")) {
    inner->layer = anonymous_layer(db, inner->layer);
    cur->pos++;
  } else if (v && cv_func(v, "layer")) {
    CssCursor in = {v->children.items, 0, v->children.len};
    Buf name = {};
    bool ok = read_layer_name(&in, &name) && cur_end(&in);
    if (ok) inner->layer = layer_path(inner->layer, name.data);
    buf_free(&name);
    if (!ok) return false;
    cur->pos++;
  }
  v = cur_peek(cur);
  if (v && cv_func(v, "supports")) {
    if (!import_supports(v)) return false;
    cur->pos++;
  }
  return true;
}

void collect_import(StyleDb *db, const Crule *r, const SheetContext *ctx) {
  // An import inside a style rule is ignored.
  if (ctx->parent) return;
  CssCursor cur = {r->prelude.items, 0, r->prelude.len};
  const char *url = import_url(&cur);
  if (!url) return;
  // The copy carries the import's own layer, which then holds the sheet's rules.
  SheetContext inner = *ctx;
  if (!import_conditions(db, &cur, &inner)) return;
  if (!cur_end(&cur) && !media_record(db, &r->prelude, cur.pos, cur.end)) return;
  // Resolved against the importing sheet's URL, since load_external_sheet sets base_url to the
  // sheet it is reading.
  char *abs = velt_url_resolve(ctx->base_url, url);
  if (!abs) return;
  // A sheet already on the chain that leads here would import itself again.
  if (!on_chain(ctx->chain, abs)) load_external_sheet(db, abs, &inner);
  free(abs);
}

// The declarations of a parsed block; borrowed block values are moved out.
struct Block {
  Crule *rule;
  // Allocated on the heap because crule_free releases the rule itself along with its contents.
  explicit Block(Cvlist *values) : rule(static_cast<Crule *>(xmalloc(sizeof(Crule)))) {
    *rule = Crule{};
    css_parse_block(values, rule);
  }
  ~Block() { crule_free(rule); }
  // Two copies would free the same rule twice.
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;
};

void collect_property(StyleDb *db, Crule *r) {
  CssCursor cur = {r->prelude.items, 0, r->prelude.len};
  CssValue *name = cur_next(&cur);
  if (!name || name->type != CSS_IDENT || strncmp(name->text, "--", 2) != 0) return;
  Block block(&r->block);
  // Without descriptors the property inherits and has no initial value. If a descriptor is
  // repeated, the last one stands.
  RegisteredProperty reg = {db_string(db, name->text, strlen(name->text)), nullptr, 1};
  for (int32_t i = 0; i < block.rule->decl_count; i++) {
    CssDecl &d = block.rule->decls[i];
    if (ascii_ieq(d.name, "inherits")) {
      CssCursor in = {d.value.items, 0, d.value.len};
      CssValue *first = cur_peek(&in);
      // Anything other than true, an empty value included, turns inheritance off.
      reg.inherits = first && cv_ident(first, "true");
    } else if (ascii_ieq(d.name, "initial-value")) {
      char *text = serialized(d.value.items, d.value.len);
      reg.initial = db_string(db, text, strlen(text));
      free(text);
    }
  }
  *append(db->registrations, db->registration_count) = reg;
  if (!reg.inherits) db->non_inheriting_registration = 1;
}

// The block is kept as text with the URL of its sheet, for relative sources are relative to that
// sheet. The two arrays share one count, so both must grow before it is raised.
void collect_font_face(StyleDb *db, const Crule *r, const SheetContext *ctx) {
  uint64_t n = static_cast<uint64_t>(db->font_face_count) + 1;
  db->font_face_texts = static_cast<char **>(xrealloc(db->font_face_texts, sizeof(char *) * n));
  db->font_face_bases = static_cast<char **>(xrealloc(db->font_face_bases, sizeof(char *) * n));
  db->font_face_texts[db->font_face_count] = serialized(r->block.items, r->block.len);
  db->font_face_bases[db->font_face_count] =
      ctx->base_url ? xstrndup(ctx->base_url, strlen(ctx->base_url)) : nullptr;
  db->font_face_count++;
}

Keyframes *keyframes_entry(StyleDb *db, const char *name) {
  // A later @keyframes of the same name replaces the earlier one instead of adding to it, so the
  // old declarations are emptied and the entry is reused.
  for (int32_t i = 0; i < db->keyframe_count; i++)
    if (strcmp(db->keyframes[i].name, name) == 0) {
      svec_free(&db->keyframes[i].from);
      svec_free(&db->keyframes[i].to);
      return &db->keyframes[i];
    }
  Keyframes *k = append(db->keyframes, db->keyframe_count);
  *k = Keyframes{xstrndup(name, strlen(name)), Svec{}, Svec{}};
  return k;
}

// The declarations of one keyframe rule into the vectors its selector names.
void collect_keyframe(Keyframes *k, Crule *r, const SheetContext *ctx) {
  bool from = false, to = false;
  for (int32_t i = 0; i < r->prelude.len; i++) {
    const CssValue &v = r->prelude.items[i];
    bool pct = v.type == CSS_PERCENTAGE;
    // A selector such as "0%, 100%" sets both flags and fills both vectors. Other percentages set
    // neither, so those keyframes are dropped.
    from = from || cv_ident(&v, "from") || (pct && v.num == 0);
    to = to || cv_ident(&v, "to") || (pct && v.num == 100);
  }
  for (int32_t i = 0; i < r->decl_count; i++) {
    CssDecl &d = r->decls[i];
    // Custom properties inside keyframes are skipped.
    if (strncmp(d.name, "--", 2) == 0) continue;
    if (ctx->base_url) absolutize(&d.value, ctx->base_url);
    if (from) parse_declaration(d.name, &d.value, d.important, &k->from);
    if (to) parse_declaration(d.name, &d.value, d.important, &k->to);
  }
}

void collect_keyframes(StyleDb *db, Crule *r, const SheetContext *ctx) {
  const char *name = nullptr;
  for (int32_t i = 0; i < r->prelude.len && !name; i++) {
    const CssValue &v = r->prelude.items[i];
    if (v.type == CSS_IDENT || v.type == CSS_STRING) name = v.text;
  }
  if (!name) return;
  // Fetched before the block is parsed, so even an empty @keyframes clears an earlier one of that
  // name.
  Keyframes *k = keyframes_entry(db, name);
  Block block(&r->block);
  for (int32_t i = 0; i < block.rule->rule_count; i++)
    if (block.rule->rules[i]->kind == 0) collect_keyframe(k, block.rule->rules[i], ctx);
}

// Conditions are decided here, at collection time: the contents of an @media or @supports that
// does not match never enter the database. Unknown at-rules are ignored, as are known ones that
// lack the block they need.
void collect_at_rule(StyleDb *db, Crule *r, const SheetContext *ctx) {
  const char *name = r->name ? r->name : "";
  bool block = r->has_block;
  if (ascii_ieq(name, "media") && block) {
    if (media_record(db, &r->prelude, 0, r->prelude.len)) collect_block(db, r, ctx);
  } else if (ascii_ieq(name, "supports") && block) {
    if (supports_match(&r->prelude, 0, r->prelude.len)) collect_block(db, r, ctx);
  } else if (ascii_ieq(name, "layer")) {
    if (block)
      collect_layer_block(db, r, ctx);
    else
      collect_layer_statement(r, ctx);
  } else if (ascii_ieq(name, "import")) {
    collect_import(db, r, ctx);
  } else if (ascii_ieq(name, "property") && block) {
    collect_property(db, r);
  } else if (ascii_ieq(name, "font-face") && block) {
    collect_font_face(db, r, ctx);
  } else if ((ascii_ieq(name, "keyframes") || ascii_ieq(name, "-webkit-keyframes")) && block) {
    collect_keyframes(db, r, ctx);
  }
}

}  // namespace

// The parsed rules do not outlive this call, so the collectors copy or serialize what the database
// is to keep. The text is bounded by its length and may be a segment of a larger string.
void collect_sheet_text(StyleDb *db, const char *text, uint64_t length, const SheetContext *ctx) {
  int32_t count = 0;
  Crule **rules = css_parse_stylesheet(text, length, &count);
  // Each parsed rule freed once collected keeps the peak near one copy.
  for (int32_t i = 0; i < count; i++) {
    collect_rules(db, &rules[i], 1, ctx);
    crule_free(rules[i]);
  }
  free(rules);
}

void collect_rules(StyleDb *db, Crule **rules, int32_t count, const SheetContext *ctx) {
  for (int32_t i = 0; i < count; i++) {
    Crule *r = rules[i];
    // Kind 1 is an at-rule. Loose declarations between nested rules become a rule of their own
    // under the parent's selector, with their own order number, so those after a nested rule beat
    // it at equal specificity. Without a parent they are dropped.
    if (r->kind == 1)
      collect_at_rule(db, r, ctx);
    else if (!r->nested_decls)
      collect_style_rule(db, r, ctx);
    else if (ctx->parent)
      add_style_rule(db, ctx->parent, r->decls, r->decl_count, ctx);
  }
}

void collect_block(StyleDb *db, Crule *rule, const SheetContext *ctx) {
  Block block(&rule->block);
  // Declarations directly in an @media or @layer nested in a style rule apply to that rule's
  // selector. At the top level there is no parent and they are ignored.
  if (ctx->parent && block.rule->decl_count)
    add_style_rule(db, ctx->parent, block.rule->decls, block.rule->decl_count, ctx);
  collect_rules(db, block.rule->rules, block.rule->rule_count, ctx);
}

// Three sources in rising precedence: the given charset or UTF-8, an @charset at the very start,
// then a byte order mark. The returned name may be the charset argument itself, so it is not the
// caller's to free.
const char *sheet_decode(const char *charset, const uint8_t *data, uint64_t len, Buf *out) {
  const char *name = charset ? charset : "UTF-8";
  const char *bytes = reinterpret_cast<const char *>(data);
  if (len >= 10 && memcmp(bytes, "@charset \"", 10) == 0) {
    const char *quote = static_cast<const char *>(memchr(bytes + 10, '"', len - 10));
    // The length between the quotes: for @charset "latin1"; the closing quote is at 16, so n is 6.
    // Without a closing quote, or without the semicolon right behind it, the rule is ignored.
    size_t n = quote ? static_cast<size_t>(quote - bytes - 10) : 0;
    if (quote && quote + 1 < bytes + len && quote[1] == ';' && n <= 31) {
      const char *found = charset_lookup(bytes + 10, n);
      name = found ? found : "UTF-8";
      // Bytes in which @charset could be read one by one cannot be UTF-16, so such a claim is
      // taken as UTF-8.
      if (strncmp(name, "UTF-16", 6) == 0) name = "UTF-8";
    }
  }
  // The mark is left out of the decoded text, where it would otherwise stand before the first
  // selector.
  uint64_t skip = 0;
  if (len >= 3 && memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
    name = "UTF-8";
    skip = 3;
  } else if (len >= 2 && memcmp(bytes, "\xFE\xFF", 2) == 0) {
    name = "UTF-16BE";
    skip = 2;
  } else if (len >= 2 && memcmp(bytes, "\xFF\xFE", 2) == 0) {
    name = "UTF-16LE";
    skip = 2;
  }
  charset_decode(name, bytes + skip, len - skip, out);
  return name;
}

// Returns 0 when the sheet was collected, 1 when the fetch is pending and another value when it
// failed or was refused. The depth bounds a chain of imports, and external_sheets bounds the total
// for one database.
int load_external_sheet(StyleDb *db, const char *url, const SheetContext *ctx) {
  const StyleOptions *o = db->options;
  if (!o || !o->fetch || ctx->depth > SHEET_DEPTH_LIMIT) return -1;
  if (db->external_sheets >= SHEET_LOAD_LIMIT) return -1;
  // Counted before the fetch, so failed and pending loads use up the limit too.
  db->external_sheets++;
  uint8_t *data = nullptr;
  size_t len = 0;
  int r = o->fetch(o->fetch_user, url, &data, &len);
  if (r == 1) db_record_pending(db, url);
  if (r) return r;
  if (!data) return -1;
  Buf text = {};
  sheet_decode(db->charset, data, len, &text);
  // The fetch callback hands over its buffer on success, so it must come from malloc.
  free(data);
  // The link lives on this stack frame and borrows url, so the chain is valid just while the sheet
  // is being collected.
  SheetChain link = {url, ctx->chain};
  SheetContext inner = *ctx;
  inner.depth = ctx->depth + 1;
  // The sheet starts at its own top level, so no selector of the importing side may act as a
  // parent. Layer, origin and scope are taken over from the context.
  inner.parent = nullptr;
  inner.base_url = url;
  inner.chain = &link;
  collect_sheet_text(db, text.data ? text.data : "", text.len, &inner);
  buf_free(&text);
  return 0;
}

// The selector list is left alone: it is kept in db->sellists and may serve other rules.
void style_rule_free(StyleRule *rule) {
  svec_free(&rule->decls);
  for (int32_t i = 0; i < rule->custom_count; i++) {
    free(rule->customs[i].name);
    free(rule->customs[i].value);
  }
  free(rule->customs);
  free(rule);
}

void db_record_pending(StyleDb *db, const char *url) {
  // The URL is copied because collect_import and collect_link_element free theirs after the load.
  db->pending = 1;
  *append(db->pending_urls, db->pending_count) = xstrndup(url, strlen(url));
}

void rule_enter_declarations(StyleRule *rule, CssDecl *decls, int32_t count, const SheetContext *ctx) {
  for (int32_t i = 0; i < count; i++) {
    CssDecl &d = decls[i];
    // Done before the value is stored, so a url() in a custom property stays relative to the sheet
    // that defines it, not to where var() uses it. The parsed values are changed in place.
    if (ctx->base_url) absolutize(&d.value, ctx->base_url);
    if (strncmp(d.name, "--", 2) == 0)
      add_custom(rule, d);
    else
      parse_declaration(d.name, &d.value, d.important, &rule->decls);
  }
}
