// The small JSON reader for the settings back end's replies: one value per
// text, no "\u" escapes, raw UTF-8 kept, numbers read without the locale.
#pragma once

#include <cstddef>

enum JsonType { JSON_NULL, JSON_BOOL, JSON_NUMBER, JSON_STRING, JSON_ARRAY, JSON_OBJECT };

struct JsonNode;

struct JsonArray {
  JsonNode **items;
  size_t count;
};

// Keys and values are parallel arrays in the order of the text; a key that
// occurs twice gives two members.
struct JsonObject {
  char **keys;
  JsonNode **values;
  size_t count;
};

// A node owns every node and text below it.
struct JsonNode {
  JsonType type;
  union {
    int boolean;  // 1 true, 0 false
    double number;
    char *string;  // escapes resolved, NUL-terminated
    JsonArray array;
    JsonObject object;
  };
};

// State of one parse.
struct JsonReader {
  const char *cursor;
  bool error;
  int depth;
};

// Deepest nesting accepted; the back end's replies stay far below it.
constexpr int JSON_MAX_DEPTH = 200;

// A new tree (free with json_free), or null when text is not exactly one value.
JsonNode *json_parse(const char *text);
// Releases a whole tree; accepts null.
void json_free(JsonNode *node);

// The value of the first member named key, when node is an object; else null.
// The result is borrowed from the tree.
const JsonNode *json_object_get(const JsonNode *node, const char *key);
// The member's text when it is a string (borrowed), else null.
const char *json_get_string(const JsonNode *node, const char *key);
// The member when it is an array, else null (borrowed).
const JsonNode *json_get_array(const JsonNode *node, const char *key);
// A number member; for a non-empty string the number at its start (0 when
// none); otherwise fallback.
double json_get_number(const JsonNode *node, const char *key, double fallback);
// true for the boolean true, a non-zero number, or "yes", "true", "on", "1".
bool json_get_bool(const JsonNode *node, const char *key);
