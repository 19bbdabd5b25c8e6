// Shorthands: none are known yet, so every shorthand name is unknown.
#include "css/props.h"

int32_t shorthand_lookup(const char *name) {
  (void)name;
  return -1;
}

const int16_t *shorthand_longhands(int32_t shorthand, int32_t *count) {
  (void)shorthand;
  *count = 0;
  return nullptr;
}

int parse_shorthand_value(uint32_t shorthand, const Cvlist *value, Svec *out) {
  (void)shorthand, (void)value, (void)out;
  return 0;
}
