/*
 * Builds a page by successive appends to one NetBuf, page_text and page_escaped both going through
 * page_add, and looks up its translated texts through page_tr.
 */
#include "page.h"

#include <libintl.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>

namespace {

pthread_once_t domain_once = PTHREAD_ONCE_INIT;

const struct {
  char byte;
  const char *text;
} references[] = {{'"', "&quot;"}, {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}};

void bind_domain() {
  bindtextdomain("velt", "/usr/share/locale");
  bind_textdomain_codeset("velt", "UTF-8");
}

}  // namespace

extern "C" {

void page_add(NetBuf *page, const char *bytes, size_t n) {
  // The extra byte is the NUL's, so even n = 0 on an all-zero NetBuf allocates 2 bytes and leaves
  // an empty string.
  if (page->len + n + 1 > page->cap) {
    size_t cap = 2 * (page->len + n + 1);
    char *data = static_cast<char *>(realloc(page->data, cap));
    if (!data) abort();
    page->data = data;
    page->cap = cap;
  }
  if (n) memcpy(page->data + page->len, bytes, n);
  page->len += n;
  page->data[page->len] = '\0';
}

void page_text(NetBuf *page, const char *text) {
  page_add(page, text, strlen(text));
}

void page_escaped(NetBuf *page, const char *text) {
  for (const char *p = text; *p;) {
    size_t run = strcspn(p, "\"&<>");
    page_add(page, p, run);
    p += run;
    if (!*p) break;
    for (const auto &r : references)
      if (r.byte == *p) page_text(page, r.text);
    ++p;
  }
}

const char *page_tr(const char *msgid) {
  // The domain must be bound before the first lookup; a second thread waits here until the binding
  // is done.
  pthread_once(&domain_once, bind_domain);
  return dgettext("velt", msgid);
}

}  // extern "C"
