/*
 * Parses a complete JSON text into a tree of nodes and reads values from it by key. json_parse
 * sets up a reader whose cursor only moves forward; parse_value picks a parser by the next
 * character, and arrays and objects come back to it for their elements. The first failure sets the
 * reader's error flag, each open container frees what it holds on the way up, and the caller gets
 * null, not a partial tree. The getters accept a null node or an absent key, and what they return
 * belongs to the tree until json_free.
 */
#include "json.h"

#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Longest number text taken; buffers add one byte for the terminator.
constexpr size_t max_number_chars = 63;

JsonNode *parse_value(JsonReader *r);

// Zero filling gives a new container a count of 0 and null arrays, so json_free can take it at any
// stage. On null the caller must call fail().
JsonNode *node_new(JsonType type) {
  auto *node = static_cast<JsonNode *>(calloc(1, sizeof(JsonNode)));
  if (node) node->type = type;
  return node;
}

void fail(JsonReader *r) { r->error = true; }

void skip_space(JsonReader *r) {
  while (*r->cursor == ' ' || *r->cursor == '\t' || *r->cursor == '\n' || *r->cursor == '\r') r->cursor++;
}

// Grows *items to hold one more than count.
template <typename T>
bool grow(T **items, size_t *capacity, size_t count) {
  // Capacity runs 0, 4, 8, 16. If realloc fails, the old array and capacity stay as they were and
  // the node can still be freed.
  if (count < *capacity) return true;
  size_t next = *capacity ? *capacity * 2 : 4;
  void *bigger = realloc(*items, next * sizeof(T));
  if (!bigger) return false;
  *items = static_cast<T *>(bigger);
  *capacity = next;
  return true;
}

// 0 means refused. It also covers a backslash at the very end of the text, where c is the
// terminator, so the parser does not step past it.
char escaped_char(char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;  // "\u" and every other escape are refused
  }
}

// The cursor stands on the opening quote. Returns a malloc'd text or null.
char *parse_string_text(JsonReader *r) {
  size_t capacity = 16, length = 0;
  char *buf = static_cast<char *>(malloc(capacity));
  if (!buf) return fail(r), nullptr;
  r->cursor++;
  for (;;) {
    char c = *r->cursor;
    // The text ended before the closing quote.
    if (c == '\0') break;
    r->cursor++;
    if (c == '"') {
      buf[length] = '\0';
      return buf;
    }
    if (c == '\\') {
      c = escaped_char(*r->cursor);
      if (!c) break;
      r->cursor++;
    }
    // One byte stays free for the terminator: a 16-byte buffer doubles when length reaches 15.
    if (length + 1 >= capacity) {
      char *bigger = static_cast<char *>(realloc(buf, capacity * 2));
      if (!bigger) break;
      buf = bigger;
      capacity *= 2;
    }
    buf[length++] = c;
  }
  free(buf);
  fail(r);
  return nullptr;
}

JsonNode *parse_string(JsonReader *r) {
  char *text = parse_string_text(r);
  if (!text) return nullptr;
  JsonNode *node = node_new(JSON_STRING);
  // The node owns the text only once it exists, so here the text is freed by hand.
  if (!node) return free(text), fail(r), nullptr;
  node->string = text;
  return node;
}

void skip_digits(JsonReader *r) {
  while (g_ascii_isdigit(*r->cursor)) r->cursor++;
}

// -? digits* (. digits*)? ([eE] [+-]? digits*)?, converted as a whole.
JsonNode *parse_number(JsonReader *r) {
  const char *start = r->cursor;
  if (*r->cursor == '-') r->cursor++;
  skip_digits(r);
  if (*r->cursor == '.') r->cursor++, skip_digits(r);
  if (*r->cursor == 'e' || *r->cursor == 'E') {
    r->cursor++;
    if (*r->cursor == '+' || *r->cursor == '-') r->cursor++;
    skip_digits(r);
  }
  // The span is copied so that the conversion sees nothing behind it. For "0x1F" it is just "0";
  // read in place, strtod would take the hexadecimal number.
  size_t length = static_cast<size_t>(r->cursor - start);
  if (length < 1 || length > max_number_chars) return fail(r), nullptr;
  char text[max_number_chars + 1];
  memcpy(text, start, length);
  text[length] = '\0';
  char *end = nullptr;
  double value = g_ascii_strtod(text, &end);
  // The scan lets incomplete forms through, and this test refuses them: for "1e" the conversion
  // stops after "1", for "-" it does not start.
  if (end != text + length) return fail(r), nullptr;
  JsonNode *node = node_new(JSON_NUMBER);
  if (!node) return fail(r), nullptr;
  node->number = value;
  return node;
}

JsonNode *parse_word(JsonReader *r) {
  static const struct {
    const char *word;
    JsonType type;
    int boolean;
  } words[] = {{"true", JSON_BOOL, 1}, {"false", JSON_BOOL, 0}, {"null", JSON_NULL, 0}};
  for (const auto &w : words) {
    size_t n = strlen(w.word);
    // Only the beginning is compared. In "nullx" the word is taken, and the "x" is refused by
    // next_element or json_parse.
    if (strncmp(r->cursor, w.word, n) != 0) continue;
    r->cursor += n;
    JsonNode *node = node_new(w.type);
    if (!node) return fail(r), nullptr;
    node->boolean = w.boolean;
    return node;
  }
  return fail(r), nullptr;
}

// After an element: "," continues (true), the closing character ends (false).
bool next_element(JsonReader *r, char close) {
  skip_space(r);
  if (*r->cursor == ',') {
    r->cursor++;
    return true;
  }
  if (*r->cursor == close) r->cursor++;
  else fail(r);
  return false;
}

// A trailing comma is refused: in "[1,]" parse_value meets "]" and fails. The caller judges
// success by r->error, as the node is returned even after a failure.
JsonNode *parse_array(JsonReader *r, JsonNode *node) {
  size_t capacity = 0;
  r->cursor++;
  skip_space(r);
  if (*r->cursor == ']') return r->cursor++, node;
  do {
    JsonNode *item = parse_value(r);
    if (!item) break;
    if (!grow(&node->array.items, &capacity, node->array.count)) {
      json_free(item);
      fail(r);
      break;
    }
    // The count rises only with a stored item, so json_free meets no unset entry.
    node->array.items[node->array.count++] = item;
  } while (next_element(r, ']'));
  return node;
}

// One "key": value member appended to node; false on an error.
bool parse_member(JsonReader *r, JsonNode *node, size_t *capacity) {
  skip_space(r);
  if (*r->cursor != '"') return fail(r), false;
  char *key = parse_string_text(r);
  if (!key) return false;
  skip_space(r);
  if (*r->cursor != ':') return free(key), fail(r), false;
  r->cursor++;
  JsonNode *value = parse_value(r);
  if (!value) return free(key), false;
  JsonObject &o = node->object;
  // Keys and values share one capacity. The first grow works on a copy, so the second still sees
  // the old value: at 4 members both arrays go to 8. Passing capacity to both would leave values
  // at 4.
  size_t keys_capacity = *capacity;
  if (!grow(&o.keys, &keys_capacity, o.count) || !grow(&o.values, capacity, o.count)) {
    free(key);
    json_free(value);
    return fail(r), false;
  }
  // Equal keys are all kept; json_object_get finds the first.
  o.keys[o.count] = key;
  o.values[o.count++] = value;
  return true;
}

JsonNode *parse_object(JsonReader *r, JsonNode *node) {
  size_t capacity = 0;
  r->cursor++;
  skip_space(r);
  if (*r->cursor == '}') return r->cursor++, node;
  while (parse_member(r, node, &capacity) && next_element(r, '}')) {
  }
  return node;
}

JsonNode *parse_container(JsonReader *r, JsonType type) {
  // depth counts the containers open around this point, not their total: "[[],[]]" reaches 2. The
  // limit bounds the recursion here and in json_free.
  if (r->depth >= JSON_MAX_DEPTH) return fail(r), nullptr;
  JsonNode *node = node_new(type);
  if (!node) return fail(r), nullptr;
  r->depth++;
  type == JSON_ARRAY ? parse_array(r, node) : parse_object(r, node);
  r->depth--;
  // A failed inner container has freed itself and returned null, so its parent never stored it and
  // nothing is freed twice.
  if (r->error) return json_free(node), nullptr;
  return node;
}

// On success the cursor stands just behind the value. Every null return comes with the error flag
// set; a JSON null is a node, not a null pointer.
JsonNode *parse_value(JsonReader *r) {
  skip_space(r);
  char c = *r->cursor;
  if (c == '{') return parse_container(r, JSON_OBJECT);
  if (c == '[') return parse_container(r, JSON_ARRAY);
  if (c == '"') return parse_string(r);
  if (c == '-' || g_ascii_isdigit(c)) return parse_number(r);
  if (c == 't' || c == 'f' || c == 'n') return parse_word(r);
  return fail(r), nullptr;
}

// The leading decimal number of text, read without the locale; 0 when none.
double leading_number(const char *text) {
  char buf[max_number_chars + 1];
  size_t n = 0;
  // text[n] is tested first because strchr also finds the terminator, which would carry the loop
  // past the end.
  while (n < max_number_chars && text[n] && strchr("0123456789+-.eE", text[n])) {
    buf[n] = text[n];
    n++;
  }
  buf[n] = '\0';
  char *end = nullptr;
  // The conversion takes the longest valid beginning: "12-3" is collected whole and gives 12.
  double value = g_ascii_strtod(buf, &end);
  return end == buf ? 0 : value;
}

}  // namespace

JsonNode *json_parse(const char *text) {
  if (!text) return nullptr;
  JsonReader reader = {text, false, 0};
  JsonNode *root = parse_value(&reader);
  skip_space(&reader);
  // Only blanks may follow the value, so "1 2" is refused although its first value parsed.
  if (reader.error || *reader.cursor != '\0') {
    json_free(root);
    return nullptr;
  }
  return root;
}

// Frees the whole subtree. A node still held by a parent must not be passed, or the parent would
// later free it again.
void json_free(JsonNode *node) {
  if (!node) return;
  switch (node->type) {
    case JSON_STRING:
      free(node->string);
      break;
    case JSON_ARRAY:
      for (size_t i = 0; i < node->array.count; i++) json_free(node->array.items[i]);
      free(node->array.items);
      break;
    case JSON_OBJECT:
      for (size_t i = 0; i < node->object.count; i++) {
        free(node->object.keys[i]);
        json_free(node->object.values[i]);
      }
      free(node->object.keys);
      free(node->object.values);
      break;
    // Null, boolean and number nodes own nothing beyond themselves.
    default:
      break;
  }
  free(node);
}

const JsonNode *json_object_get(const JsonNode *node, const char *key) {
  if (!node || !key || node->type != JSON_OBJECT) return nullptr;
  for (size_t i = 0; i < node->object.count; i++)
    if (strcmp(node->object.keys[i], key) == 0) return node->object.values[i];
  return nullptr;
}

// Null stands for an absent key as well as for a member of another type.
const char *json_get_string(const JsonNode *node, const char *key) {
  const JsonNode *member = json_object_get(node, key);
  return member && member->type == JSON_STRING ? member->string : nullptr;
}

double json_get_number(const JsonNode *node, const char *key, double fallback) {
  const JsonNode *member = json_object_get(node, key);
  if (!member) return fallback;
  if (member->type == JSON_NUMBER) return member->number;
  // Text such as "85%" gives 85. A non-empty text without a leading number gives 0, not the
  // fallback, which is used for an empty one.
  if (member->type == JSON_STRING && member->string[0]) return leading_number(member->string);
  return fallback;
}

// Returns the array node itself, so the caller reads array.count and array.items from it.
const JsonNode *json_get_array(const JsonNode *node, const char *key) {
  const JsonNode *member = json_object_get(node, key);
  return member && member->type == JSON_ARRAY ? member : nullptr;
}

// Numbers count as true unless 0. Texts must match one of the words exactly, so "Yes" is false, as
// are null, arrays and objects.
bool json_get_bool(const JsonNode *node, const char *key) {
  const JsonNode *member = json_object_get(node, key);
  if (!member) return false;
  if (member->type == JSON_BOOL) return member->boolean == 1;
  if (member->type == JSON_NUMBER) return member->number != 0;
  if (member->type != JSON_STRING) return false;
  for (const char *word : {"yes", "true", "on", "1"})
    if (strcmp(member->string, word) == 0) return true;
  return false;
}
