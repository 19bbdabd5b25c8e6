// Page hooks for tests: a user style sheet for "test:styled", a mark on
// every document it sees, and the built-in search host blocked so that no
// test leaves the machine.
#include <stdlib.h>
#include <string.h>

#include "velt.h"

namespace {

char *user_css(void *, const char *url) {
  return strcmp(url, "test:styled") == 0 ? strdup("p { color: #0a0 }") : nullptr;
}

void loaded(void *, Node *document, const char *) {
  velt_element_set_attr(velt_document_element(document), "data-hooked", "1");
}

int blocked(void *, const Request *r) {
  return strstr(r->url, "://lite.duckduckgo.com/") != nullptr;
}

Ext page = {1,  48,      VELT_EXT_PAGE,
            {}, nullptr, {reinterpret_cast<VeltExtFn>(user_css), reinterpret_cast<VeltExtFn>(loaded)}};
Ext network = {1, 40, VELT_EXT_NETWORK, {}, nullptr, {reinterpret_cast<VeltExtFn>(blocked)}};

}  // namespace

extern "C" __attribute__((visibility("default"))) int velt_ext_init(void) {
  if (velt_ext_register(&page) != 0) return -1;
  return velt_ext_register(&network);
}
