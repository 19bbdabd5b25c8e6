// Select popups: the option rows, the popup's own document, its placement
// over the page, highlight, scrolling, choosing and type-ahead.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "debug.h"

namespace {

constexpr size_t option_text_limit = 1024;  // an option's text, with its NUL
constexpr double typeahead_pause = 1.0;     // seconds between keys of one search

bool is_element(const Node *n) {
  return n && velt_node_get_type(n) == VELT_ELEMENT;
}

bool named(const Node *n, const char *name) {
  return is_element(n) && strcmp(velt_element_name(n), name) == 0;
}

bool has(const Node *n, const char *attr) {
  return velt_element_get_attr(n, attr) != nullptr;
}

bool enabled(const PopupRow &row) {
  return (row.flags & 3) == 0;
}

// The node lies in doc, also inside shadow trees.
bool tree_contains(const Node *doc, const Node *node) {
  for (const Node *n = node; n;) {
    if (n == doc) return true;
    const Node *up = velt_node_parent(n);
    n = up ? up : velt_shadow_host(n);
  }
  return false;
}

// The next node after n in document order inside root, or NULL; with
// enter false, n's children are skipped.
Node *walk_next(Node *n, const Node *root, bool enter) {
  if (Node *c = enter ? velt_node_first_child(n) : nullptr) return c;
  for (; n && n != root; n = velt_node_parent(n))
    if (Node *s = velt_node_next_sibling(n)) return s;
  return nullptr;
}

struct RowList {
  PopupRow *rows = nullptr;
  int32_t count = 0, cap = 0;
  void add(Node *option, int32_t flags) {
    if (count == cap) {
      cap = cap ? cap * 2 : 16;
      rows = static_cast<PopupRow *>(realloc(rows, sizeof(PopupRow) * static_cast<size_t>(cap)));
      if (!rows) abort();
    }
    rows[count++] = PopupRow{option, nullptr, flags, 0, 0};
  }
};

void collect_rows(Node *parent, Node *group, RowList *list) {
  for (Node *el = velt_node_first_child(parent); el; el = velt_node_next_sibling(el)) {
    if (!is_element(el) || named(el, "select")) continue;
    bool option = named(el, "option"), optgroup = named(el, "optgroup");
    if ((option || optgroup) && has(el, "hidden")) continue;
    if (option) {
      int32_t flags = has(el, "disabled") ? 2 : 0;
      if (group) flags |= 4 | (has(group, "disabled") ? 2 : 0);
      list->add(el, flags);
      continue;
    }
    if (optgroup) list->add(el, 1 | (has(el, "disabled") ? 2 : 0));
    collect_rows(el, optgroup ? el : group, list);
  }
}

bool label_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// One of the select's font properties for the popup's style attribute.
void font_property(NetBuf *out, Node *select, const char *name, float zoom) {
  char *value = velt_computed_value(select, nullptr, name);
  if (!value) return;
  page_text(out, ";");
  page_text(out, name);
  page_text(out, ":");
  char *end = nullptr;
  double px = strtod(value, &end);
  if (strcmp(name, "font-size") == 0 && end != value && strcmp(end, "px") == 0) {
    char number[64];
    snprintf(number, sizeof number, "%.2fpx", zoom > 0 ? px / zoom : px);
    page_text(out, number);
  } else {
    page_escaped(out, value);
  }
  free(value);
}

const char popup_head[] =
    "\"><style>html{background:Field;color:FieldText;line-height:normal}body{margin:0}"
    "#w{display:inline-block;min-width:100%}#w div{padding:2px 6px;white-space:pre}#w .i{padding-left:20px}"
    ".g{font-weight:bold}.d{color:GrayText}#w [h]{background:Highlight;color:HighlightText}</style>"
    "<body><div id=w>";

void row_markup(NetBuf *out, const PopupRow &row, bool hot) {
  page_text(out, "<div class=\"");
  page_text(out, (row.flags & 1) ? "g" : (row.flags & 4) ? "i" : "");
  if (row.flags & 2) page_text(out, " d");
  page_text(out, hot ? "\" h>" : "\">");
  char label[256];
  row_label(row.option, label);
  if (label[0])
    page_escaped(out, label);
  else
    page_text(out, "\xC2\xA0");
  page_text(out, "</div>");
}

// The select's computed colour scheme: dark when it names "dark" and not
// "light"; the shell's own choice when it names both.
bool scheme_dark(Shell *shell, Node *select) {
  char *value = velt_computed_value(select, nullptr, "color-scheme");
  bool dark = false, light = false;
  for (char *p = value; p && *p;) {
    while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
    size_t n = strcspn(p, " \t\n");
    if (n == 4 && strncasecmp(p, "dark", 4) == 0) dark = true;
    if (n == 5 && strncasecmp(p, "light", 5) == 0) light = true;
    p += n;
  }
  free(value);
  return dark && light ? shell->dark != 0 : dark;
}

std::string markup(Shell *shell, Node *select, const PopupRow *rows, int32_t count, bool dark, int32_t hot) {
  char *html = popup_html_build(shell, select, rows, count, dark, hot);
  std::string text = html;
  free(html);
  return text;
}

// Places the popup below or above the select: 0 when it has no room.
bool place(Shell *shell, const float rect[4], float lw, float lh) {
  int32_t top = static_cast<int32_t>(floorf(rect[1])) - shell->scroll_y;
  int32_t bottom = static_cast<int32_t>(ceilf(rect[1] + rect[3])) - shell->scroll_y;
  int32_t above = std::clamp(top, 0, std::max(shell->view_h, 0));
  int32_t b = std::clamp(bottom, above, std::max(shell->view_h, above));
  int32_t below = shell->view_h - b;
  int32_t need = static_cast<int32_t>(ceilf(lh)) + 2;
  if (need <= below || above <= below) {
    shell->popup_y = b;
    shell->popup_h = std::min(need, below);
  } else {
    shell->popup_h = std::min(need, above);
    shell->popup_y = above - shell->popup_h;
  }
  shell->popup_bar_w = need > shell->popup_h ? 8 : 0;
  int32_t w = static_cast<int32_t>(ceilf(lw)) + 2 + shell->popup_bar_w;
  w = std::max(w, static_cast<int32_t>(ceilf(rect[2])));
  shell->popup_w = std::min(w, shell->view_w);
  int32_t x = static_cast<int32_t>(floorf(rect[0]));
  if (x + shell->popup_w > shell->view_w) x = shell->view_w - shell->popup_w;
  shell->popup_x = std::max(x, 0);
  return shell->popup_h > 2 && shell->popup_w - 2 - shell->popup_bar_w > 0;
}

// The popup document, styled and laid out 1 px wide; its rows' divs
// assigned and the list's natural size in lw, lh. NULL on failure.
Node *build_document(Shell *shell, const std::string &html, PopupRow *rows, int32_t count, float *lw,
                     float *lh) {
  Node *doc = velt_html_parse(html.data(), html.size(), nullptr);
  if (!doc) return nullptr;
  StyleOptions options{};
  options.viewport_width = shell->view_w;
  options.viewport_height = shell->view_h;
  options.dark = shell->dark;
  options.zoom = shell->zoom;
  velt_style_document(doc, &options);
  velt_layout_document(doc, 1, shell->view_h);
  Node *list = find_anchor(doc, "w");
  float x = 0, y = 0;
  int32_t n = 0;
  if (list && velt_element_rect(list, &x, &y, lw, lh) == 0)
    for (Node *div = velt_node_first_child(list); div && n < count; div = velt_node_next_sibling(div))
      if (named(div, "div")) rows[n++].row = div;
  if (n == count) return doc;
  velt_node_free(doc);
  return nullptr;
}

// The second layout at the popup's inner size, with the rows' spans.
bool measure_rows(Shell *shell, Node *doc, PopupRow *rows, int32_t count) {
  velt_layout_document(doc, shell->popup_w - shell->popup_bar_w - 2, shell->popup_h - 2);
  shell->popup_content_h = static_cast<int32_t>(ceilf(velt_layout_height(doc)));
  for (int32_t i = 0; i < count; ++i) {
    float x = 0, w = 0;
    if (velt_element_rect(rows[i].row, &x, &rows[i].y, &w, &rows[i].h) != 0) return false;
  }
  return true;
}

void merge_damage(Shell *shell, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int32_t *d = shell->popup_damage;
  if (shell->popup_damaged) {
    x0 = std::min(x0, d[0]), y0 = std::min(y0, d[1]);
    x1 = std::max(x1, d[2]), y1 = std::max(y1, d[3]);
  }
  d[0] = x0, d[1] = y0, d[2] = x1, d[3] = y1;
  shell->popup_damaged = 1;
}

bool same_rows(const PopupRow *a, int32_t na, const PopupRow *b, int32_t nb) {
  if (na != nb) return false;
  for (int32_t i = 0; i < na; ++i)
    if (a[i].option != b[i].option || a[i].flags != b[i].flags) return false;
  return true;
}

// The popup still shows what its changed document holds.
bool still_matches(Shell *shell) {
  Node *select = shell->popup_select;
  if (!tree_contains(shell->doc, select)) return false;
  PopupRow *rows = nullptr;
  int32_t count = popup_rows(select, &rows);
  bool same = same_rows(rows, count, shell->popup_rows, shell->popup_count) &&
              markup(shell, select, rows, count, shell->popup_dark != 0, -1) == shell->popup_html;
  free(rows);
  return same;
}

}  // namespace

extern "C" {

void row_label(Node *node, char out[256]) {
  char text[option_text_limit];
  const char *label = velt_element_get_attr(node, "label");
  if (named(node, "option") && (!label || !*label)) {
    node_text(node, text, sizeof text);
    label = text;
  }
  std::string s;
  bool blank = false;
  for (const char *p = label ? label : ""; *p; ++p) {
    if (label_space(*p)) {
      blank = !s.empty();
      continue;
    }
    if (blank) s += ' ';
    blank = false;
    s += *p;
  }
  size_t n = std::min<size_t>(s.size(), 255);
  while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  memcpy(out, s.data(), n);
  out[n] = '\0';
}

char *popup_html_build(Shell *shell, Node *select, const PopupRow *rows, int32_t count, int32_t dark,
                       int32_t hot) {
  NetBuf out{};
  page_text(&out, "<!DOCTYPE html><html style=\"color-scheme:");
  page_text(&out, dark ? "dark" : "light");
  for (const char *name : {"font-family", "font-size", "font-style", "font-weight"})
    font_property(&out, select, name, shell->zoom);
  page_text(&out, popup_head);
  for (int32_t i = 0; i < count; ++i) row_markup(&out, rows[i], i == hot);
  page_text(&out, "</div>");
  return out.data;
}

int32_t popup_rows(Node *select, PopupRow **rows) {
  RowList list;
  if (is_element(select)) collect_rows(select, nullptr, &list);
  *rows = list.rows;
  return list.count;
}

int32_t popup_row_of(const PopupRow *rows, int32_t count, const Node *option) {
  for (int32_t i = 0; i < count; ++i)
    if (rows[i].option == option && !(rows[i].flags & 1)) return i;
  return -1;
}

int32_t popup_step(const PopupRow *rows, int32_t count, int32_t current, const char *key, int32_t page) {
  static const struct {
    const char *key;
    int32_t forward;
  } keys[] = {{"Home", 1}, {"End", 0}, {"ArrowDown", 1}, {"ArrowUp", 0}, {"PageDown", 1}, {"PageUp", 0}};
  int32_t start = 0, forward = -1;
  for (const auto &k : keys)
    if (key && strcmp(key, k.key) == 0) forward = k.forward;
  if (forward < 0 || count <= 0) return current;
  if (strcmp(key, "End") == 0) start = count - 1;
  if (strcmp(key, "ArrowDown") == 0) start = current + 1;
  if (strcmp(key, "ArrowUp") == 0) start = current < 0 ? count - 1 : current - 1;
  if (strcmp(key, "PageDown") == 0) start = current + page;
  if (strcmp(key, "PageUp") == 0) start = current - page;
  start = std::clamp(start, 0, count - 1);
  for (int32_t pass = 0; pass < 2; ++pass, forward = !forward)
    for (int32_t i = start; i >= 0 && i < count; i += forward ? 1 : -1)
      if (enabled(rows[i])) return i;
  return current;
}

Node *select_chosen(Node *select) {
  Node *first = nullptr;
  for (Node *n = is_element(select) ? walk_next(select, select, true) : nullptr; n;) {
    bool option = named(n, "option");
    if (option && has(n, "selected")) return n;
    if (option && !first) first = n;
    n = walk_next(n, select, !option);
  }
  return first;
}

int32_t select_option(Shell *shell, Node *select, Node *option) {
  if (!option || option == select_chosen(select)) return 0;
  for (Node *n = walk_next(select, select, true); n;) {
    bool is_option = named(n, "option");
    if (is_option && n != option) velt_element_remove_attr(n, "selected");
    n = walk_next(n, select, !is_option);
  }
  velt_element_set_attr(option, "selected", "");
  float x = 0, y = 0, w = 0, h = 0;
  if (velt_element_rect(select, &x, &y, &w, &h) == 0)
    merge_damage(shell, static_cast<int32_t>(floorf(x)), static_cast<int32_t>(floorf(y)) - shell->scroll_y,
                 static_cast<int32_t>(ceilf(x + w)), static_cast<int32_t>(ceilf(y + h)) - shell->scroll_y);
  shell_input_changed(shell, select);
  return 1;
}

void popup_damage_add(Shell *shell) {
  merge_damage(shell, shell->popup_x, shell->popup_y, shell->popup_x + shell->popup_w,
               shell->popup_y + shell->popup_h);
}

void popup_close(Shell *shell) {
  if (shell->popup_select) popup_damage_add(shell);
  if (shell->popup_doc) velt_node_free(shell->popup_doc);
  free(shell->popup_rows);
  free(shell->popup_html);
  shell->popup_select = shell->popup_owner = shell->popup_doc = nullptr;
  shell->popup_rows = nullptr;
  shell->popup_html = nullptr;
  shell->popup_count = 0;
  shell->popup_hot = -1;
}

void popup_set_scroll(Shell *shell, int32_t offset) {
  int32_t most = std::max(shell->popup_content_h - shell->popup_h + 2, 0);
  offset = std::clamp(offset, 0, most);
  if (offset == shell->popup_scroll) return;
  shell->popup_scroll = offset;
  popup_damage_add(shell);
}

void popup_highlight(Shell *shell, int32_t row, int32_t scroll_into_view) {
  if (row == shell->popup_hot || !shell->popup_select) return;
  if (shell->popup_hot >= 0 && shell->popup_hot < shell->popup_count)
    velt_element_remove_attr(shell->popup_rows[shell->popup_hot].row, "h");
  shell->popup_hot = row;
  if (row >= 0 && row < shell->popup_count) {
    const PopupRow &r = shell->popup_rows[row];
    velt_element_set_attr(r.row, "h", "");
    int32_t inner = shell->popup_h - 2;
    if (scroll_into_view && r.y < shell->popup_scroll)
      popup_set_scroll(shell, static_cast<int32_t>(floorf(r.y)));
    else if (scroll_into_view && r.y + r.h > shell->popup_scroll + inner)
      popup_set_scroll(shell, static_cast<int32_t>(ceilf(r.y + r.h)) - inner);
  }
  velt_document_update(shell->popup_doc);
  popup_damage_add(shell);
}

int32_t popup_inside(Shell *shell, int32_t x, int32_t y) {
  return shell->popup_select && x >= shell->popup_x && x < shell->popup_x + shell->popup_w &&
         y >= shell->popup_y && y < shell->popup_y + shell->popup_h;
}

int32_t popup_row_at(Shell *shell, int32_t x, int32_t y) {
  if (!shell->popup_select || x <= shell->popup_x ||
      x >= shell->popup_x + shell->popup_w - shell->popup_bar_w - 1)
    return -1;
  float at = static_cast<float>(y + shell->popup_scroll - shell->popup_y - 1);
  for (int32_t i = 0; i < shell->popup_count; ++i) {
    const PopupRow &r = shell->popup_rows[i];
    if (at >= r.y && at < r.y + r.h) return i;
  }
  return -1;
}

int32_t popup_hover(Shell *shell, int32_t x, int32_t y) {
  shell->popup_px = x;
  shell->popup_py = y;
  if (!popup_inside(shell, x, y)) return 0;
  int32_t row = popup_row_at(shell, x, y);
  if (row < 0 || !enabled(shell->popup_rows[row]) || row == shell->popup_hot) return 0;
  popup_highlight(shell, row, 0);
  return 1;
}

void popup_choose(Shell *shell, int32_t row) {
  Node *select = shell->popup_select, *option = nullptr;
  if (row >= 0 && row < shell->popup_count && enabled(shell->popup_rows[row]))
    option = shell->popup_rows[row].option;
  popup_close(shell);
  if (select) select_option(shell, select, option);
}

void popup_open(Shell *shell) {
  Node *select = shell->popup_want;
  shell->popup_want = nullptr;
  if (!select || select != shell->focus || !shell->doc || !tree_contains(shell->doc, select)) return;
  popup_close(shell);
  shell->typeahead_len = 0;
  float rect[4];
  PopupRow *rows = nullptr;
  if (velt_element_rect(select, &rect[0], &rect[1], &rect[2], &rect[3]) != 0) return;
  int32_t count = popup_rows(select, &rows);
  bool dark = scheme_dark(shell, select);
  std::string html = count > 0 ? markup(shell, select, rows, count, dark, -1) : "";
  float lw = 0, lh = 0;
  Node *doc = count > 0 ? build_document(shell, html, rows, count, &lw, &lh) : nullptr;
  if (!doc || !place(shell, rect, lw, lh) || !measure_rows(shell, doc, rows, count)) {
    if (doc) velt_node_free(doc);
    free(rows);
    return;
  }
  shell->popup_dark = dark;
  shell->popup_doc = doc;
  shell->popup_rows = rows;
  shell->popup_count = count;
  shell->popup_html = copy_text(html.c_str());
  shell->popup_select = select;
  shell->popup_owner = shell->doc;
  shell->popup_gen = velt_document_generation(shell->doc);
  shell->popup_scroll = 0;
  shell->popup_hot = -1;
  shell->popup_px = shell->popup_py = -1;
  shell->popup_scroll_y = shell->scroll_y;
  int32_t chosen = popup_row_of(rows, count, select_chosen(select));
  if (chosen >= 0 && enabled(rows[chosen])) {
    const PopupRow &r = rows[chosen];
    popup_set_scroll(shell, static_cast<int32_t>(truncf(r.y - ((shell->popup_h - 2) - r.h) * 0.5f)));
    popup_highlight(shell, chosen, 0);
  }
  popup_damage_add(shell);
  debug(2, "select list: %d rows, %dx%d at %d,%d", count, shell->popup_w, shell->popup_h, shell->popup_x,
        shell->popup_y);
}

int32_t popup_update(Shell *shell) {
  if (!shell->popup_select) return 0;
  if (shell->popup_owner == shell->doc && shell->popup_select == shell->focus &&
      shell->popup_scroll_y == shell->scroll_y) {
    uint64_t gen = velt_document_generation(shell->doc);
    if (gen == shell->popup_gen) return 1;
    if (still_matches(shell)) {
      shell->popup_gen = gen;
      return 1;
    }
  }
  popup_close(shell);
  return 0;
}

int32_t typeahead_find(Shell *shell, const PopupRow *rows, int32_t count, int32_t current, const char *text) {
  double now = shell_clock();
  if (now - shell->typeahead_time > typeahead_pause) shell->typeahead_len = 0;
  shell->typeahead_time = now;
  size_t tlen = text ? strlen(text) : 0;
  if (tlen == 0 || shell->typeahead_len + tlen >= sizeof shell->typeahead || count <= 0) return current;
  memcpy(shell->typeahead + shell->typeahead_len, text, tlen);
  shell->typeahead_len += tlen;
  bool repeated = shell->typeahead_len % tlen == 0;
  for (size_t at = 0; repeated && at < shell->typeahead_len; at += tlen)
    repeated = memcmp(shell->typeahead + at, text, tlen) == 0;
  const char *prefix = repeated ? text : shell->typeahead;
  size_t plen = repeated ? tlen : shell->typeahead_len;
  int32_t start = repeated ? current + 1 : std::max(current, 0);
  for (int32_t i = 0; i < count; ++i) {
    int32_t r = ((start + i) % count + count) % count;
    if (!enabled(rows[r])) continue;
    char label[256];
    row_label(rows[r].option, label);
    if (strncasecmp(label, prefix, plen) == 0) return r;
  }
  return current;
}

int32_t typeahead_space(Shell *shell, const char *key) {
  return key && strcmp(key, " ") == 0 && shell->typeahead_len > 0 &&
         shell_clock() - shell->typeahead_time <= typeahead_pause;
}

}  // extern "C"
