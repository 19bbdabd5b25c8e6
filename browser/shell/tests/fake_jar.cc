// A cookie jar for tests: records its calls (get, set, policy, clear) in
// $FAKE_JAR_LOG and always offers "jar=1".
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velt.h"

namespace {

__attribute__((format(printf, 1, 2))) void note(const char *format, ...) {
  const char *path = getenv("FAKE_JAR_LOG");
  if (!path) return;
  if (FILE *f = fopen(path, "a")) {
    va_list ap;
    va_start(ap, format);
    vfprintf(f, format, ap);
    va_end(ap);
    fclose(f);
  }
}

char *get(void *, const char *url, const char *page, uint32_t flags) {
  note("get %s %s %u\n", url, page, flags);
  return strdup("jar=1");
}

void set(void *, const char *url, const char *, const char *value, uint32_t flags) {
  note("set %s %s %u\n", url, value, flags);
}

void policy(void *, uint32_t mode) { note("policy %u\n", mode); }

void clear(void *, uint32_t value) { note("clear %u\n", value); }

Ext record = {1, 64, VELT_EXT_COOKIES, {}, nullptr,
              {reinterpret_cast<VeltExtFn>(get), reinterpret_cast<VeltExtFn>(set), reinterpret_cast<VeltExtFn>(policy),
               reinterpret_cast<VeltExtFn>(clear)}};

}  // namespace

extern "C" __attribute__((visibility("default"))) int velt_ext_init(void) { return velt_ext_register(&record); }
