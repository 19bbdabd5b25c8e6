// Animations modelled statically: the end keyframe of a finished animation
// that fills forwards, and the pending-animation byte of an element.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "style/engine.h"

namespace {

// Item i mod k of a comma-separated list, trimmed of spaces and a pair of
// matching quotes, cut at the given length.
std::string list_item(const char *list, int32_t i, size_t cut) {
  int32_t k = 1;
  for (const char *p = list; *p; p++) k += *p == ',';
  // Short lists repeat: item 3 of "a,b" is 3 % 2 = 1, which is b. As want stays below the item
  // count, each strchr in the loop finds a comma.
  int32_t want = i % k;
  const char *start = list;
  for (int32_t n = 0; n < want; n++) start = strchr(start, ',') + 1;
  const char *end = strchr(start, ',');
  std::string item(start, end ? static_cast<size_t>(end - start) : strlen(start));
  size_t a = item.find_first_not_of(' '), b = item.find_last_not_of(' ');
  item = a == std::string::npos ? "" : item.substr(a, b - a + 1);
  if (item.size() >= 2 && (item[0] == '"' || item[0] == '\'') && item.back() == item[0])
    item = item.substr(1, item.size() - 2);
  return item.substr(0, cut);
}

// At least 1, raised to the next integer; huge counts clamp to the int range.
int32_t iterations(const std::string &count) {
  double v = strtod(count.c_str(), nullptr);
  // Text that holds no number reads as 0 and gives 1; NaN fails the test as well.
  if (!(v >= 1)) return 1;
  // 2.5 becomes 3.499 and is cut to 3, while 2 becomes 2.999 and stays 2.
  double r = v + 0.999;
  return r >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int32_t>(r);
}

// Here n is the last iteration. Under alternate the even ones run backwards, so two iterations end
// on the from frame and three on the to frame.
bool uses_from(const std::string &direction, int32_t n) {
  return direction == "reverse" || (direction == "alternate" && n % 2 == 0) ||
         (direction == "alternate-reverse" && n % 2 == 1);
}

const Keyframes *keyframes_named(const StyleDb *db, const std::string &name) {
  for (int32_t i = 0; i < db->keyframe_count; i++)
    if (name == db->keyframes[i].name) return &db->keyframes[i];
  return nullptr;
}

const char *slot_text(const ComputedStyle *style, int32_t prop) {
  return style->slots[prop].value.text;
}

uint32_t fnv1a(const char *text) {
  uint32_t h = 0x811c9dc5u;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
    h = (h ^ *p) * 16777619u;
  return h;
}

}  // namespace

// The caller's array needs room for ANIMATION_ITEMS pointers. They point into db and follow the
// order of the names.
int32_t anim_end_states(const StyleDb *db, const ComputedStyle *style, const Svec **out) {
  const char *names = slot_text(style, PROP_ANIMATION_NAME),
             *counts = slot_text(style, PROP_ANIMATION_ITERATION_COUNT);
  const char *dirs = slot_text(style, PROP_ANIMATION_DIRECTION),
             *fills = slot_text(style, PROP_ANIMATION_FILL_MODE);
  // list_item reads its text without a null check, so all four must be present.
  if (!db->keyframe_count || !names || !counts || !dirs || !fills || strcmp(names, "none") == 0) return 0;
  int32_t n = 1, found = 0;
  for (const char *p = names; *p; p++) n += *p == ',';
  for (int32_t i = 0; i < n && i < ANIMATION_ITEMS; i++) {
    std::string fill = list_item(fills, i, 31), count = list_item(counts, i, 31);
    if ((fill != "forwards" && fill != "both") || count == "infinite") continue;
    const Keyframes *k = keyframes_named(db, list_item(names, i, 127));
    if (!k) continue;
    const Svec *v = uses_from(list_item(dirs, i, 31), iterations(count)) ? &k->from : &k->to;
    if (v->count) out[found++] = v;
  }
  return found;
}

void anim_byte_update(Node *element, const ComputedStyle *style) {
  const char *name = slot_text(style, PROP_ANIMATION_NAME);
  // For a name the key is even and between 2 and 254, which leaves bit 0 for the pending flag and
  // 0 for no animation.
  uint8_t key = !name || strcmp(name, "none") == 0 ? 0 : static_cast<uint8_t>(fnv1a(name) % 127 * 2 + 2);
  uint8_t pending = element->animation & 1;
  if (key == (element->animation & 0xFE)) return;
  // An element already waiting is not counted twice. If the name is removed the flag stays, so the
  // count still matches.
  if (key && !pending) {
    pending = 1;
    node_docdata(element)->pending_animations++;
  }
  element->animation = static_cast<uint8_t>(key | pending);
}

int velt_animations(Node *document, Node **elements, int32_t capacity) {
  if (!document || document->type != VELT_DOCUMENT || !elements || capacity <= 0) return 0;
  DocumentData *d = document->d1.doc;
  if (d->pending_animations <= 0) return 0;
  int32_t found = 0;
  TreeWalk walk;
  walk_start(&walk, document, nullptr);
  for (Node *n = walk_step(&walk); n && found < capacity; n = walk_step(&walk)) {
    if (n->type != VELT_ELEMENT || !(n->animation & 1)) continue;
    // The key bits remain, so an unchanged name does not make the element pending again.
    n->animation &= 0xFE;
    d->pending_animations--;
    elements[found++] = n;
  }
  walk_end(&walk);
  // With room to spare the walk covered the whole tree, so any count left belongs to elements
  // outside it. If the array filled up, the rest wait for the next call.
  if (found < capacity) d->pending_animations = 0;
  return found;
}
