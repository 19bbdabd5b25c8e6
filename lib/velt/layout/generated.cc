// Generated content: ::before and ::after, CSS counters and list markers.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "layout/layout.h"
#include "style/style.h"

namespace {

// Builds boxes and text for pseudo-elements and list markers, and keeps the CSS counters they
// read. Live counters form a stack in one array, and counter_places maps each name to its
// positions there, so both must change together. A build starts with counters_reset; then each
// counters_apply opens a nesting level that needs a matching counters_close. pseudo_box makes that
// pair itself around reading its content. List markers stay apart from the counters and number an
// item from its siblings and attributes.
struct Counter {
  char name[48];
  int32_t value;
  int32_t depth;
  std::vector<int32_t> *places;  // its name's entry in counter_places
};

Counter *counters;
int32_t counter_count, counter_cap;
int32_t counter_depth;
// Set once a counter property or a counter function has been processed, and kept until
// counters_reset.
int32_t counters_flag;
// The stack positions of each name's counters, outermost first, so that a
// lookup costs no walk over the other names. Entries stay until the next
// build (references into the map survive rehashing).
std::unordered_map<std::string, std::vector<int32_t>> counter_places;

// Counter values are kept within plus and minus this bound, so INT32_MIN does not occur.
const int32_t kMax = 2147483647;

std::string counter_key(const char *name) {
  // Cuts at 47 bytes, the most that the name buffers hold, so a long name gives the same key
  // whether it was cut before or not.
  return std::string(name, strnlen(name, 47));
}

// Null when no counter of that name is live. The pointer goes into the array and is lost when a
// push makes it grow.
Counter *innermost(const char *name) {
  auto it = counter_places.find(counter_key(name));
  if (it == counter_places.end() || it->second.empty()) return nullptr;
  return &counters[it->second.back()];
}

// Pushes a counter whose name's place list is known.
Counter *push_counter_at(std::vector<int32_t> &places, const char *name, int32_t value) {
  if (counter_count == counter_cap) {
    counter_cap = counter_cap ? counter_cap * 2 : 16;
    // The array grows by raw reallocation, so Counter has to stay trivially copyable. That is why
    // it holds a character array and a pointer rather than a string and a vector.
    counters = static_cast<Counter *>(xrealloc(counters, sizeof(Counter) * static_cast<size_t>(counter_cap)));
  }
  // Records the index that the next statement fills, so a name's last place is its innermost
  // counter.
  places.push_back(counter_count);
  Counter *c = &counters[counter_count++];
  c->places = &places;
  snprintf(c->name, sizeof c->name, "%s", name);
  c->value = value;
  c->depth = counter_depth;
  return c;
}

// Depths only grow up the stack, so a counter of this name made at the
// current depth is the innermost one of that name.
void counter_reset(const char *name, int32_t value) {
  std::vector<int32_t> &places = counter_places[counter_key(name)];
  if (!places.empty() && counters[places.back()].depth == counter_depth) {
    // A second reset at the same depth, as from a following sibling, restarts the counter instead
    // of nesting another one.
    counters[places.back()].value = value;
    return;
  }
  push_counter_at(places, name, value);
}

void counter_change(const char *name, int32_t value, bool add) {
  std::vector<int32_t> &places = counter_places[counter_key(name)];
  // Changing a counter that does not exist first creates it at the current depth with value 0.
  Counter *c = places.empty() ? push_counter_at(places, name, 0) : &counters[places.back()];
  if (!add) {
    c->value = value;
    return;
  }
  int64_t sum = static_cast<int64_t>(c->value) + value;
  // The sum is taken in 64 bits, and a result out of range leaves the counter as it was:
  // 2147483647 plus 1 stays 2147483647.
  if (sum >= -kMax && sum <= kMax) c->value = static_cast<int32_t>(sum);
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

int32_t clamped(const char *p, const char **end) {
  // strtoll limits huge input to the range of long long, and the two tests below then bring it
  // into the counter range.
  long long v = strtoll(p, const_cast<char **>(end), 10);
  if (v > kMax) v = kMax;
  if (v < -kMax) v = -kMax;
  return static_cast<int32_t>(v);
}

// Reads "name [integer]" pairs; op 0 reset, 1 increment, 2 set.
void apply_pairs(const char *text, int op) {
  if (!text || strcmp(text, "none") == 0) return;
  counters_flag = 1;
  const char *p = text;
  while (*p) {
    while (space(*p)) p++;
    if (!*p) break;
    char name[48];
    size_t n = 0;
    for (; *p && !space(*p); p++)
      if (n < 47) name[n++] = *p;
    name[n] = 0;
    while (space(*p)) p++;
    // A name without a number counts as 1 for an increment and 0 otherwise: "a 2 b" as an
    // increment adds 2 to a and 1 to b.
    int32_t value = op == 1 ? 1 : 0;
    if ((*p >= '0' && *p <= '9') || *p == '+' || *p == '-') {
      const char *end;
      value = clamped(p, &end);
      // The rest of the token after the number is skipped, so "3px" reads as 3 and "px" is not
      // taken for a name.
      p = end > p ? end : p + 1;
      while (*p && !space(*p)) p++;
    }
    if (!n || strcmp(name, "none") == 0) continue;
    if (op == 0)
      counter_reset(name, value);
    else
      counter_change(name, value, op == 1);
  }
}

const char *const roman_letters[] = {"m", "cm", "d", "cd", "c", "xc", "l", "xl", "x", "ix", "v", "iv", "i"};
// Falls in step with roman_letters and includes the subtractive pairs, so taking the largest value
// each time is enough: 1994 becomes m, cm, xc, iv.
const int32_t roman_values[] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};

void roman(std::string &out, int32_t v, bool upper) {
  for (int32_t i = 0; i < 13; i++) {
    for (; v >= roman_values[i]; v -= roman_values[i])
      for (const char *l = roman_letters[i]; *l; l++) out += static_cast<char>(upper ? *l - 32 : *l);
  }
}

void letters(std::string &out, int32_t v, bool upper) {
  char buf[16];
  int32_t n = 0;
  // Numbering has no zero digit, hence the x - 1. For 28, 27 % 26 gives "b", then 27 / 26 leaves
  // 1, which gives "a"; the reversed buffer reads "ab".
  for (int64_t x = v; x > 0 && n < 15; x = (x - 1) / 26) buf[n++] = static_cast<char>((upper ? 'A' : 'a') + (x - 1) % 26);
  while (n > 0) out += buf[--n];
}

void decimal(std::string &out, int32_t v, const char *format) {
  char buf[24];
  snprintf(buf, sizeof buf, format, v);
  out += buf;
}

// Roman outside 1 to 3999 and letters below 1 fall through to plain decimal, so 4000 in
// "lower-roman" prints as 4000. A null type also means decimal.
void format_counter(std::string &out, int32_t v, const char *type) {
  if (!type) return decimal(out, v, "%d");
  bool upper = type[0] == 'u';
  if (strcmp(type, "none") == 0) return;
  if (strcmp(type, "disc") == 0) out += "\xe2\x80\xa2";
  else if (strcmp(type, "circle") == 0) out += "\xe2\x97\xa6";
  else if (strcmp(type, "square") == 0) out += "\xe2\x96\xaa";
  else if (strstr(type, "roman") && v > 0 && v < 4000) roman(out, v, upper);
  else if ((strstr(type, "alpha") || strstr(type, "latin")) && v > 0) letters(out, v, upper);
  else if (strcmp(type, "decimal-leading-zero") == 0) decimal(out, v, "%02d");
  else decimal(out, v, "%d");
}

// counter(name[, style]) and counters(name, separator[, style]).
void counter_value(std::string &out, const Cvlist *args, bool all) {
  if (args->len < 1 || args->items[0].type != CSS_IDENT) return;
  counters_flag = 1;
  const char *name = args->items[0].text;
  const char *type = nullptr, *separator = "";
  bool have_sep = false;
  for (int32_t i = 1; i < args->len; i++) {
    const CssValue *v = &args->items[i];
    if (v->type == CSS_IDENT) type = v->text;
    if (v->type == CSS_STRING && !have_sep) separator = v->text, have_sep = true;
  }
  char key[48];
  snprintf(key, sizeof key, "%s", name);
  if (!all) {
    const Counter *c = innermost(key);
    // A counter that does not exist reads as 0, and reading does not create it.
    return format_counter(out, c ? c->value : 0, type);
  }
  auto it = counter_places.find(counter_key(key));
  bool any = false;
  if (it != counter_places.end())
    for (int32_t i : it->second) {
      // Places run outermost first, so nested values 1 and 2 with separator "." give "1.2".
      if (any) out += separator;
      format_counter(out, counters[i].value, type);
      any = true;
    }
  if (!any) format_counter(out, 0, type);
}

// Appends the parts of the content value in order. Parts that match no branch, such as the keyword
// "none", add nothing.
std::string content_text(const Node *element, const char *content) {
  std::string out;
  if (!content) return out;
  Cvlist list = {};
  css_component_values(content, strlen(content), &list);
  for (int32_t i = 0; i < list.len; i++) {
    const CssValue *v = &list.items[i];
    if (v->type == CSS_STRING) out += v->text;
    else if (cv_ident(v, "open-quote")) out += "\xe2\x80\x9c";
    else if (cv_ident(v, "close-quote")) out += "\xe2\x80\x9d";
    else if (cv_func(v, "attr") && v->children.len && v->children.items[0].type == CSS_IDENT) {
      const char *a = velt_element_get_attr(element, v->children.items[0].text);
      if (a) out += a;
    } else if (cv_func(v, "counter") || cv_func(v, "counters")) {
      // The arguments without white space and commas, borrowed.
      Cvlist args = {};
      // One extra element keeps the allocation above zero bytes when the function has no
      // arguments.
      CssValue *items = static_cast<CssValue *>(xmalloc(sizeof(CssValue) * static_cast<size_t>(v->children.len + 1)));
      int32_t n = 0;
      for (int32_t k = 0; k < v->children.len; k++)
        if (v->children.items[k].type != CSS_WHITESPACE && v->children.items[k].type != CSS_COMMA)
          items[n++] = v->children.items[k];
      args.items = items;
      args.len = n;
      counter_value(out, &args, cv_func(v, "counters"));
      // Only the array is freed. The values in it still belong to list, and cvlist_free releases
      // them once.
      free(items);
    }
  }
  cvlist_free(&list);
  return out;
}

Box *text_child(const std::string &text, const ComputedStyle *style) {
  Box *t = box_new(BOX_TEXT, style, nullptr);
  t->text = xstrndup(text.data(), text.size());
  t->text_len = text.size();
  return t;
}

}  // namespace

void counters_reset(void) {
  // The counters hold pointers into this map, so the stack is emptied along with it. The array's
  // memory is kept for the next build.
  counter_places.clear();
  counter_count = 0;
  counter_depth = 0;
  counters_flag = 0;
}

int32_t counters_used(void) { return counters_flag; }

void counters_apply(const ComputedStyle *style) {
  counter_depth++;
  // The order matters: an element that resets c to 0 and increments it shows 1, and a set
  // overrides both.
  apply_pairs(style->slots[PROP_COUNTER_RESET].value.text, 0);
  apply_pairs(style->slots[PROP_COUNTER_INCREMENT].value.text, 1);
  apply_pairs(style->slots[PROP_COUNTER_SET].value.text, 2);
}

void counters_close(void) {
  // Removes counters made by the children but keeps the element's own, so following siblings still
  // see them until the parent closes. Popping runs in reverse push order, so the last place in the
  // name's list is always the one being removed.
  while (counter_count > 0 && counters[counter_count - 1].depth > counter_depth)
    counters[--counter_count].places->pop_back();
  counter_depth--;
}

Box *pseudo_box(Node *element, const ComputedStyle *style, char which) {
  if (!style) return nullptr;
  Box *b = box_new(display_kind(style), style, nullptr);
  b->pseudo = static_cast<uint8_t>(which);
  b->flags = static_cast<uint8_t>(BOX_GENERATED | display_flags(style));
  b->table_role = display_role(style);
  // Applied before the content is read, so a pseudo-element that increments a counter shows the
  // new value.
  counters_apply(style);
  std::string text = content_text(element, style->slots[PROP_CONTENT].value.text);
  counters_close();
  // Empty content leaves out only the text child. The box itself is still returned and can be
  // styled.
  if (!text.empty()) box_append(b, text_child(text, style));
  return b;
}

namespace {

const char *list_type(const ComputedStyle *s) {
  const char *t = s->slots[PROP_LIST_STYLE_TYPE].value.text;
  return t ? t : "disc";
}

struct Bullet {
  const char *type;
  const char *text;
};

// These texts carry their own trailing space, unlike the bullets that format_counter writes.
const Bullet bullets[] = {
    {"disc", "\xe2\x80\xa2 "},
    {"circle", "\xe2\x97\xa6 "},
    {"square", "\xe2\x96\xaa "},
    {"disclosure-closed", "\xe2\x96\xb8 "},
    {"disclosure-open", "\xe2\x96\xbe "},
};

// Leaves out untouched when the attribute is absent, so a default set by the caller survives.
bool leading_int(const Node *e, const char *name, int32_t *out) {
  const char *v = velt_element_get_attr(e, name);
  if (!v) return false;
  const char *end;
  *out = clamped(v, &end);
  return true;
}

bool list_item(const Node *n) {
  return n->type == VELT_ELEMENT && n->style.computed && kw(n->style.computed, PROP_DISPLAY, "list-item");
}

// Replays the numbering from the parent's first child up to the item. Without a parent the answer
// is 1.
int32_t ordinal(const Node *item) {
  const Node *parent = item->parent;
  if (!parent) return 1;
  bool ol = node_is_element(parent, TAG_OL);
  int32_t n = 1, step = 1, start;
  if (ol && velt_element_get_attr(parent, "reversed")) {
    step = -1;
    n = 0;
    // A reversed list starts at its number of li children and counts down, so three items read 3,
    // 2, 1. A start attribute replaces that count.
    for (const Node *c = parent->first_child; c; c = c->next_sibling) n += node_is_element(c, TAG_LI);
  }
  if (ol && leading_int(parent, "start", &start)) n = start;
  for (const Node *c = parent->first_child; c && c != item; c = c->next_sibling) {
    // Siblings that are not displayed as list items use up no number.
    if (!list_item(c)) continue;
    int32_t value;
    // A value attribute restarts the sequence from there: three items with value 5 on the second
    // read 1, 5, 6.
    if (leading_int(c, "value", &value)) n = value;
    n += step;
  }
  int32_t own;
  if (leading_int(item, "value", &own)) n = own;
  return n;
}

std::string marker_text(const Node *item, const char *type) {
  // A quoted type is used as the marker without its quotes and without the ". " that numbers get.
  if (type[0] == '"') {
    std::string s = type + 1;
    if (!s.empty() && s.back() == '"') s.pop_back();
    return s;
  }
  // Bullets are settled before the item's number is worked out, which spares them the walk over
  // siblings.
  for (const Bullet &b : bullets)
    if (strcmp(type, b.type) == 0) return b.text;
  int32_t n = ordinal(item);
  std::string out;
  bool upper = type[0] == 'u';
  if ((strcmp(type, "lower-roman") == 0 || strcmp(type, "upper-roman") == 0) && n > 0 && n < 4000)
    roman(out, n, upper);
  else if (strcmp(type, "lower-alpha") == 0 || strcmp(type, "lower-latin") == 0 ||
           strcmp(type, "upper-alpha") == 0 || strcmp(type, "upper-latin") == 0)
    letters(out, n, upper);
  else
    decimal(out, n, "%d");
  return out + ". ";
}

}  // namespace

// True when the marker text does not depend on the item's position: no marker, a quoted string or
// a bullet.
int marker_fixed(const ComputedStyle *style) {
  const char *t = list_type(style);
  if (strcmp(t, "none") == 0 || t[0] == '"' || strncmp(t, "disclosure-", 11) == 0) return 1;
  return strcmp(t, "disc") == 0 || strcmp(t, "circle") == 0 || strcmp(t, "square") == 0;
}

Box *marker_box(Node *item, const ComputedStyle *style) {
  const char *type = list_type(style);
  // The type "none" makes no box at all, so callers must accept null.
  if (strcmp(type, "none") == 0) return nullptr;
  Box *m = box_new(BOX_INLINE, style, nullptr);
  m->flags = BOX_GENERATED | BOX_ANON;
  if (kw(style, PROP_LIST_STYLE_POSITION, "outside")) m->flags |= BOX_MARKER_OUTSIDE;
  // Tells markers apart from the boxes of pseudo_box, which store the caller's letter in this
  // field.
  m->pseudo = 'm';
  box_append(m, text_child(marker_text(item, type), style));
  return m;
}
