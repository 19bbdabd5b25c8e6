// Web fonts: each kept @font-face rule's first usable source fetched and
// added as a face of the document (CSS Fonts 4, section 4).
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "layout/layout.h"
#include "style/collect.h"
#include "style/engine.h"

namespace {

// Set once a WOFF2 file was rejected: woff2 sources are skipped from then on.
bool woff2_failed;

// The descriptors load_face takes from one block. src points into the parsed Crule, so it is
// usable only until that block is freed; weight and italic stay 0 when the block does not set
// them.
struct FaceRule {
  std::string family;
  const CssDecl *src = nullptr;
  int32_t weight = 0;
  int32_t italic = 0;
};

// A value made of one string gives that string's text; anything else, such as an unquoted family
// of several words, is serialized back to CSS text.
std::string value_text(const Cvlist &v) {
  CssCursor cur = {v.items, 0, v.len};
  CssValue *first = cur_peek(&cur);
  if (first && first->type == CSS_STRING && cur.pos + 1 == v.len) return first->text;
  Buf b = {};
  css_serialize(&b, v.items, v.len);
  std::string text(b.data ? b.data : "", b.len);
  buf_free(&b);
  return text;
}

// A number's integer part, clamped to the int range; bold 700; else 400.
int32_t weight_of(const Cvlist &v) {
  CssCursor cur = {v.items, 0, v.len};
  CssValue *first = cur_peek(&cur);
  if (first && first->type == CSS_NUMBER) {
    double n = first->num;
    // Clamped before the cast, since converting an out-of-range double to int is undefined: 1e12
    // gives INT_MAX, 450.7 gives 450.
    return n >= INT_MAX ? INT_MAX : n <= INT_MIN ? INT_MIN : static_cast<int32_t>(n);
  }
  return first && cv_ident(first, "bold") ? 700 : 400;
}

void read_descriptors(const Crule *block, FaceRule &f) {
  for (int32_t i = 0; i < block->decl_count; i++) {
    const CssDecl &d = block->decls[i];
    bool has_value = d.value.len > 0;
    if (ascii_ieq(d.name, "font-family") && has_value) {
      f.family += value_text(d.value);
    } else if (ascii_ieq(d.name, "src")) {
      // A later src replaces an earlier one even when its value is empty, unlike the other
      // descriptors, which ignore empty values.
      f.src = &d;
    } else if (ascii_ieq(d.name, "font-weight") && has_value) {
      f.weight = weight_of(d.value);
    } else if (ascii_ieq(d.name, "font-style") && has_value) {
      CssCursor cur = {d.value.items, 0, d.value.len};
      CssValue *first = cur_peek(&cur);
      // Whatever is not normal counts as italic, oblique included.
      f.italic = first && cv_ident(first, "normal") ? 0 : 1;
    }
  }
}

// The URL that starts the source [start, end), or null.
const char *source_url(const CssValue *items, int32_t start, int32_t end) {
  for (int32_t i = start; i < end; i++) {
    const CssValue &v = items[i];
    if (v.type == CSS_URL) return v.text;
    // A quoted URL arrives as a url() function holding a string, an unquoted one as a single URL
    // value. A local() source matches neither and is passed over.
    if (cv_func(&v, "url") && v.children.len && v.children.items[0].type == CSS_STRING)
      return v.children.items[0].text;
  }
  return nullptr;
}

// The first format() of the source decides alone; a source without one is not rejected.
bool format_rejected(const CssValue *items, int32_t start, int32_t end) {
  for (int32_t i = start; i < end; i++) {
    if (!cv_func(&items[i], "format")) continue;
    CssCursor cur = {items[i].children.items, 0, items[i].children.len};
    CssValue *f = cur_peek(&cur);
    const char *name = f && (f->type == CSS_STRING || f->type == CSS_IDENT) ? f->text : "";
    return ascii_ieq(name, "embedded-opentype") || ascii_ieq(name, "svg") ||
           (woff2_failed && ascii_ieq(name, "woff2"));
  }
  return false;
}

enum { TRY_NEXT, TRY_DONE };

// Returns TRY_DONE when the face was added or its fetch is pending, TRY_NEXT when load_face should
// go on to the following source.
int try_source(StyleDb *db, Node *document, const FaceRule &f, const char *url, const char *base) {
  const StyleOptions *o = db->options;
  char *abs = base ? velt_url_resolve(base, url) : nullptr;
  const char *target = abs ? abs : url;
  uint8_t *data = nullptr;
  size_t len = 0;
  int r = o->fetch(o->fetch_user, target, &data, &len);
  // Pending ends the search, so no later source is taken in place of this one. target may be abs
  // itself, which is why abs is freed only afterwards.
  if (r == 1) db_record_pending(db, target);
  free(abs);
  if (r == 1) return TRY_DONE;
  if (r || !data) return TRY_NEXT;
  // Tested before the buffer is handed over, so data is not read after font_add_memory.
  bool woff2 = len > 4 && memcmp(data, "wOF2", 4) == 0;
  if (font_add_memory(document, f.family.c_str(), data, len, f.weight, f.italic)) return TRY_DONE;
  if (woff2) woff2_failed = true;
  return TRY_NEXT;
}

void load_face(StyleDb *db, Node *document, const char *text, const char *base) {
  Cvlist values;
  css_component_values(text, strlen(text), &values);
  Crule *block = static_cast<Crule *>(xmalloc(sizeof(Crule)));
  *block = Crule{};
  css_parse_block(&values, block);
  cvlist_free(&values);
  FaceRule f;
  read_descriptors(block, f);
  if (f.src && !f.family.empty() && db->options && db->options->fetch) {
    const CssValue *items = f.src->value.items;
    int32_t n = f.src->value.len;
    // Walks the comma-separated sources: with 7 values and a comma at 3, the ranges are [0,3) and
    // [4,7), then start is 8 and the loop ends.
    for (int32_t start = 0; start <= n;) {
      int32_t end = find_comma(items, start, n);
      const char *url = source_url(items, start, end);
      if (url && !format_rejected(items, start, end) && try_source(db, document, f, url, base) == TRY_DONE)
        break;
      start = end + 1;
    }
  }
  // Freed last because f.src and the URLs point into the block.
  crule_free(block);
}

}  // namespace

void fonts_load(StyleDb *db, Node *document) {
  for (int32_t i = 0; i < db->font_face_count; i++)
    load_face(db, document, db->font_face_texts[i], db->font_face_bases[i]);
}
