// Presentational hints: legacy HTML attributes and SVG presentation
// attributes as declarations (HTML standard, rendering section).
#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "css/values.h"
#include "style/engine.h"

namespace {

const char *attr(const Node *e, const char *name) {
  return velt_element_get_attr(e, name);
}

bool is_tag(const Node *e, std::initializer_list<uint16_t> tags) {
  for (uint16_t t : tags)
    if (e->tag == t) return true;
  return false;
}

// A missing or unparsable value adds no hint. The buffer has the 48 bytes html_dimension counts
// on.
void dimension_hint(Svec *hints, const char *property, const char *value, int32_t percent) {
  char text[48];
  if (value && html_dimension(value, text, percent)) hint_declare(hints, property, text);
}

// Each name is both the attribute and the property, and its value is passed on unchanged.
// font-size is absent because svg_hints has to give plain numbers a unit.
const char *const svg_presentation[] = {
    "fill",      "stroke",       "stroke-width",   "stroke-linejoin", "stroke-linecap", "stroke-miterlimit",
    "fill-rule", "fill-opacity", "stroke-opacity", "opacity",         "display",        "visibility",
    "color",     "font-family",  "font-weight",    "font-style",      "text-anchor",
};

void svg_hints(Node *e, Svec *hints) {
  for (const char *name : svg_presentation)
    if (const char *v = attr(e, name); v && *v) hint_declare(hints, name, v);
  const char *size = attr(e, "font-size");
  if (!size || !*size) return;
  char last = size[strlen(size) - 1];
  char text[48];
  // The last character tells a plain number from one with a unit: "12" becomes 12px, while "1.5em"
  // goes through as written. A value html_dimension refuses, such as "-5", is also passed on as
  // written.
  bool numeric = isdigit(static_cast<unsigned char>(last)) || last == '.';
  hint_declare(hints, "font-size", numeric && html_dimension(size, text, 0) ? text : size);
}

// html: the color-scheme of the first meta of that name in its first head child.
void color_scheme_hint(Node *html, Svec *hints) {
  Node *head = html->first_child;
  while (head && !node_is_element(head, TAG_HEAD)) head = head->next_sibling;
  if (!head) return;
  for (Node *m = head->first_child; m; m = m->next_sibling) {
    if (!node_is_element(m, TAG_META)) continue;
    const char *name = attr(m, "name"), *content = attr(m, "content");
    // A matching meta without content does not end the search; the next one may still supply the
    // value.
    if (name && ascii_ieq(name, "color-scheme") && content && *content) {
      hint_declare(hints, "color-scheme", content);
      return;
    }
  }
}

// Indexed by the font size from 0 to 7; 0 and 1 share x-small, and 3 is medium.
const char *const legacy_sizes[] = {"x-small", "x-small", "small",    "medium",
                                    "large",   "x-large", "xx-large", "xxx-large"};

void font_hints(Node *e, Svec *hints) {
  if (const char *v = attr(e, "color")) hint_color(hints, "color", v);
  if (const char *v = attr(e, "face")) hint_declare(hints, "font-family", v);
  const char *size = attr(e, "size");
  if (!size || !*size) return;
  // 64 bits wide, so that adding 3 to a saturated INT_MAX cannot overflow.
  int64_t n = atoi_saturated(size);
  const char *p = size;
  while (isspace(static_cast<unsigned char>(*p))) p++;
  // A sign makes the size relative to 3, and n already carries that sign: "+1" gives 4, large, and
  // "-1" gives 2, small. The index is then clamped to the table.
  if (*p == '+' || *p == '-') n += 3;
  hint_declare(hints, "font-size", legacy_sizes[n <= 0 ? 0 : n > 7 ? 7 : n]);
}

// For cells and div, center becomes -webkit-center, which also centers block children and not just
// inline content. Unknown values add nothing.
void text_align_hint(Node *e, Svec *hints) {
  const char *v = attr(e, "align");
  if (!v) return;
  if (ascii_ieq(v, "center") || ascii_ieq(v, "middle"))
    hint_declare(hints, "text-align", is_tag(e, {TAG_TD, TAG_TH, TAG_DIV}) ? "-webkit-center" : "center");
  else if (ascii_ieq(v, "left") || ascii_ieq(v, "right") || ascii_ieq(v, "justify"))
    hint_declare(hints, "text-align", v);
}

// left and right float the element, but a centered table stays in flow and gets auto margins on
// both sides instead.
void float_align_hint(Node *e, Svec *hints) {
  const char *v = attr(e, "align");
  if (!v) return;
  if (ascii_ieq(v, "left") || ascii_ieq(v, "right"))
    hint_declare(hints, "float", v);
  else if (e->tag == TAG_TABLE && ascii_ieq(v, "center"))
    hint_declare(hints, "margin-inline", "auto");
}

// Of the input elements, size_hints gives a width and height only to those this accepts.
bool image_input(const Node *e) {
  const char *type = attr(e, "type");
  return e->tag == TAG_INPUT && type && ascii_ieq(type, "image");
}

void size_hints(Node *e, Svec *hints) {
  bool sized = is_tag(e, {TAG_TABLE, TAG_OBJECT, TAG_TD, TAG_TH, TAG_HR, TAG_COL, TAG_COLGROUP, TAG_EMBED,
                          TAG_IFRAME, TAG_IMG}) ||
               image_input(e);
  if (!sized) return;
  const char *w = attr(e, "width"), *h = attr(e, "height");
  // A value that starts with 0 is passed over, so width="0" leaves the width unset. Percentages
  // are kept here, unlike in the spacing and border hints.
  if (w && w[0] != '0') dimension_hint(hints, "width", w, 1);
  // The height of an hr comes from its size attribute, in hr_hints.
  if (h && h[0] != '0' && e->tag != TAG_HR) dimension_hint(hints, "height", h, 1);
}

// An empty value or a number above 0.
bool border_on(const char *v) {
  return v && (!*v || atoi_saturated(v) > 0);
}

// Gives a cell the innermost table around it, so nested tables do not pick up the outer one's
// attributes. The walk ends at the first parent that is not an element.
Node *nearest_table(Node *e) {
  for (Node *p = e->parent; p && p->type == VELT_ELEMENT; p = p->parent)
    if (node_is_element(p, TAG_TABLE)) return p;
  return nullptr;
}

void table_hints(Node *e, Svec *hints) {
  dimension_hint(hints, "border-spacing", attr(e, "cellspacing"), 0);
  const char *border = attr(e, "border");
  if (!border_on(border)) return;
  char width[24];
  // A bare border attribute counts as 1. border_on has already ruled out zero and negative
  // numbers, and the longest result, "2147483647px", fits the buffer.
  snprintf(width, sizeof width, "%dpx", *border ? atoi_saturated(border) : 1);
  hint_declare(hints, "border-width", width);
  hint_declare(hints, "border-style", "outset");
  hint_declare(hints, "border-color", "gray");
}

// Padding and borders of a cell are set by attributes of its table, not its own. The table's
// border only switches the cell borders on: border="5" gives the table 5px and each cell 1px.
void cell_hints(Node *e, Svec *hints) {
  if (element_find_attr(e, "nowrap")) hint_declare(hints, "white-space", "nowrap");
  Node *table = nearest_table(e);
  if (!table) return;
  dimension_hint(hints, "padding", attr(table, "cellpadding"), 0);
  if (!border_on(attr(table, "border"))) return;
  hint_declare(hints, "border-width", "1px");
  hint_declare(hints, "border-style", "inset");
  hint_declare(hints, "border-color", "gray");
}

void image_hints(Node *e, Svec *hints) {
  if (const char *b = attr(e, "border")) {
    char text[48];
    // The style is set only along with a parsed width, so an invalid border attribute draws
    // nothing.
    if (html_dimension(b, text, 0)) {
      hint_declare(hints, "border-width", text);
      hint_declare(hints, "border-style", "solid");
    }
  }
  // hspace sets both inline margins and vspace both block margins, always in px.
  dimension_hint(hints, "margin-inline", attr(e, "hspace"), 0);
  dimension_hint(hints, "margin-block", attr(e, "vspace"), 0);
}

void hr_hints(Node *e, Svec *hints) {
  dimension_hint(hints, "height", attr(e, "size"), 0);
  if (const char *c = attr(e, "color")) {
    hint_color(hints, "border-color", c);
    hint_color(hints, "background-color", c);
  }
  // Presence alone counts, whatever the value. These declarations go into the list after those
  // from color.
  if (element_find_attr(e, "noshade")) {
    hint_declare(hints, "border-style", "solid");
    hint_declare(hints, "border-color", "gray");
    hint_declare(hints, "background-color", "gray");
  }
}

// nocase is false for the one-character types, where case carries the meaning: "a" is lower-alpha
// and "A" is upper-alpha. The keyword types match in either case.
struct ListType {
  const char *value;
  const char *style;
  bool nocase;
};

const ListType list_types[] = {
    {"1", "decimal", false},     {"a", "lower-alpha", false}, {"A", "upper-alpha", false},
    {"i", "lower-roman", false}, {"I", "upper-roman", false}, {"disc", "disc", true},
    {"circle", "circle", true},  {"square", "square", true},
};

void list_hints(Node *e, Svec *hints) {
  const char *v = attr(e, "type");
  if (!v) return;
  // The first matching row wins, and an unknown type adds no declaration.
  for (const ListType &t : list_types)
    if (strcmp(v, t.value) == 0 || (t.nocase && ascii_ieq(v, t.value)))
      return hint_declare(hints, "list-style-type", t.style);
}

// The HTML rows in their order.
void html_hints(Node *e, Svec *hints) {
  if (e->tag == TAG_HTML) color_scheme_hint(e, hints);
  if (is_tag(e, {TAG_BODY, TAG_TABLE, TAG_TBODY, TAG_TD, TAG_TFOOT, TAG_TH, TAG_THEAD, TAG_TR}))
    if (const char *v = attr(e, "bgcolor")) hint_color(hints, "background-color", v);
  if (e->tag == TAG_BODY)
    if (const char *v = attr(e, "text")) hint_color(hints, "color", v);
  if (e->tag == TAG_FONT) font_hints(e, hints);
  if (is_tag(e, {TAG_P, TAG_DIV, TAG_H1, TAG_H2, TAG_H3, TAG_H4, TAG_H5, TAG_H6, TAG_CAPTION, TAG_TBODY,
                 TAG_TD, TAG_TFOOT, TAG_TH, TAG_THEAD, TAG_TR}))
    text_align_hint(e, hints);
  if (is_tag(e, {TAG_TABLE, TAG_EMBED, TAG_IFRAME, TAG_IMG, TAG_INPUT, TAG_OBJECT}))
    float_align_hint(e, hints);
  if (is_tag(e, {TAG_TBODY, TAG_TD, TAG_TFOOT, TAG_TH, TAG_THEAD, TAG_TR}))
    if (const char *v = attr(e, "valign")) hint_declare(hints, "vertical-align", v);
  size_hints(e, hints);
  if (e->tag == TAG_TABLE) table_hints(e, hints);
  if (is_tag(e, {TAG_TD, TAG_TH})) cell_hints(e, hints);
  if (is_tag(e, {TAG_IMG, TAG_OBJECT})) image_hints(e, hints);
  if (e->tag == TAG_HR) hr_hints(e, hints);
  if (is_tag(e, {TAG_LI, TAG_OL, TAG_UL})) list_hints(e, hints);
}

}  // namespace

// Text without a leading number gives 0. long can be wider than int, so the result is clamped
// rather than cut off; strtol itself saturates at the range of long.
int32_t atoi_saturated(const char *text) {
  long n = strtol(text, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(n);
}

// The value goes through the CSS parser like a stylesheet declaration, so an attribute can use
// whatever syntax the property accepts. The token list is owned here and freed after parsing.
void hint_declare(Svec *hints, const char *property, const char *value) {
  Cvlist values;
  css_component_values(value, strlen(value), &values);
  parse_declaration(property, &values, 0, hints);
  cvlist_free(&values);
}

// Takes a colour name, a value starting with #, or 3 or 6 bare hex digits, which get the # added:
// "ff0000" becomes "#ff0000". Other text, such as "ff00", is dropped.
void hint_color(Svec *hints, const char *property, const char *value) {
  if (!*value) return;
  CssColor c;
  if (named_color(value, &c) || value[0] == '#') return hint_declare(hints, property, value);
  size_t len = strlen(value), hex = 0;
  while (hex < 6 && hex < len && isxdigit(static_cast<unsigned char>(value[hex]))) hex++;
  if (hex != len || (len != 3 && len != 6)) return;
  char text[8] = "#";
  // Copies the terminator too. At most 6 digits get here, so #, digits and NUL fill the 8 bytes
  // exactly.
  memcpy(text + 1, value, len + 1);
  hint_declare(hints, property, text);
}

// Reads a leading unsigned number and ignores what follows it: "12.5abc" gives 12.5px and "12."
// gives 12px, while ".5" fails for lack of a first digit. "50%" stays 50% if percent is set and
// becomes 50px otherwise. Returns 0 without writing to out on failure.
int html_dimension(const char *value, char *out, int32_t percent) {
  const char *p = value;
  while (*p == ' ' || *p == '\t' || *p == '\n') p++;
  const char *start = p;
  while (isdigit(static_cast<unsigned char>(*p))) p++;
  if (p == start) return 0;
  if (*p == '.' && isdigit(static_cast<unsigned char>(p[1])))
    for (p++; isdigit(static_cast<unsigned char>(*p));) p++;
  size_t n = static_cast<size_t>(p - start);
  // Leaves room for "px" and the terminator, so out must hold 48 bytes and the number may take up
  // to 45.
  if (n + 3 > 48) return 0;
  memcpy(out, start, n);
  strcpy(out + n, *p == '%' && percent ? "%" : "px");
  return 1;
}

// Elements in other namespaces, MathML for example, get no hints.
void hints_gather(Node *element, Svec *hints) {
  if (element->ns == VELT_NS_SVG) return svg_hints(element, hints);
  if (element->ns == VELT_NS_HTML) html_hints(element, hints);
}
