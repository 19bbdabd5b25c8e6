// A program's own URI schemes, served to every view through the shell.
#include <cstdlib>
#include <cstring>

#include "view.h"

namespace {

struct SchemeHandler {
  VeltUriSchemeFn fn;
  gpointer user_data;
};

int scheme_adapter(void *user, const char *url, char **data, size_t *len, char *type, size_t type_size) {
  const SchemeHandler *handler = static_cast<const SchemeHandler *>(user);
  char *mime = nullptr;
  GBytes *bytes = handler->fn(url, &mime, handler->user_data);
  if (!bytes) {
    g_free(mime);
    return -1;
  }
  gsize size = 0;
  const void *body = g_bytes_get_data(bytes, &size);
  char *copy = static_cast<char *>(malloc(size + 1));  // the shell frees it
  if (!copy) abort();
  if (size) memcpy(copy, body, size);
  copy[size] = '\0';
  *data = copy;
  *len = size;
  g_strlcpy(type, mime && *mime ? mime : "text/html", type_size);
  g_free(mime);
  g_bytes_unref(bytes);
  return 0;
}

}  // namespace

void velt_view_register_uri_scheme(const char *scheme, VeltUriSchemeFn fn, gpointer user_data) {
  VIEW_CHECK(scheme && fn);
  // Kept for the life of the process, as the shell's scheme table is.
  SchemeHandler *handler = g_new(SchemeHandler, 1);
  handler->fn = fn;
  handler->user_data = user_data;
  shell_scheme(scheme, scheme_adapter, handler);
}
