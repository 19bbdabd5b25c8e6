// A page's subresources, its child frames and the host of its scripts.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "core.h"
#include "debug.h"

namespace {

// A handler's answer for a subresource of a registered scheme.
void request_from_scheme(Shell *shell, ShellResource *r, int32_t scheme) {
  r->state = 2;
  if (!shell_url_allowed(shell, r->url)) return;
  FetchJob job;
  scheme_fetch(scheme, r->url, &job);
  if (job.ok) {
    r->data = job.response.body;
    r->len = job.response.len;
    job.response.body = nullptr;
    r->state = 1;
  }
  response_free(&job.response);
}

bool style_type(const char *type) {
  return strcmp(type, "text/css") == 0 || strstr(type, "font");
}

}  // namespace

extern "C" {

char *copy_bytes(const char *data, size_t len) {
  char *copy = static_cast<char *>(malloc(len + 1));
  if (!copy) abort();
  if (len) memcpy(copy, data, len);
  copy[len] = '\0';
  return copy;
}

int32_t shell_pending(Shell *shell, int32_t kind) {
  int32_t n = 0;
  for (int32_t i = 0; i < shell->res_count; ++i)
    if (shell->res[i].state == 0 && (kind < 0 || shell->res[i].kind == kind)) ++n;
  return n;
}

ShellResource *resource_find(Shell *shell, const char *url) {
  for (int32_t i = 0; i < shell->res_count; ++i)
    if (strcmp(shell->res[i].url, url) == 0) return &shell->res[i];
  return nullptr;
}

ShellResource *resource_add(Shell *shell, const char *url, int32_t kind) {
  size_t n = static_cast<size_t>(shell->res_count) + 1;
  ShellResource *grown = static_cast<ShellResource *>(realloc(shell->res, n * sizeof *grown));
  if (!grown) abort();
  shell->res = grown;
  ShellResource *r = &grown[n - 1];
  *r = ShellResource{};
  r->url = copy_text(url);
  r->kind = kind;
  shell->res_count = static_cast<int32_t>(n);
  resource_request(shell, r, kind != 3);
  return r;
}

void resource_request(Shell *shell, ShellResource *r, int32_t priority) {
  int32_t scheme = scheme_find(r->url);
  if (scheme >= 0) {
    request_from_scheme(shell, r, scheme);
    return;
  }
  fetch_add(r->url, nullptr, top_shell(shell)->url, r->kind, shell->load_id, priority,
            shell_fetch_flags(shell), nullptr);
}

void resource_arrived(Shell *shell, FetchJob *job) {
  ShellResource *r = resource_find(shell, job->url);
  if (!r || r->state != 0) return;
  NetResponse &resp = job->response;
  if (job->ok && resp.status < 400) {
    free(r->data);
    free(r->headers);
    r->data = resp.body;
    r->len = resp.len;
    r->headers = resp.headers;
    resp.body = resp.headers = nullptr;
    resp.len = resp.cap = 0;
    r->state = 1;
  } else {
    r->state = 2;
    if (job->ok)
      debug(1, "failed, HTTP %d: %s", resp.status, r->url);
    else
      debug(1, "failed, %s: %s", resp.message, r->url);
  }
  if (style_type(resp.content_type)) r->kind = 1;
  if (r->kind == 1)
    shell->restyle_due = 1;
  else
    shell->images_due = 1;
}

void shell_drop_resources(Shell *shell) {
  for (int32_t i = 0; i < shell->res_count; ++i) {
    free(shell->res[i].url);
    free(shell->res[i].data);
    free(shell->res[i].headers);
  }
  free(shell->res);
  shell->res = nullptr;
  shell->res_count = 0;
}

int32_t shell_resource(Shell *shell, const char *url, uint8_t **data, size_t *len) {
  ShellResource *r = resource_find(shell, url);
  if (!r) {
    r = resource_add(shell, url, shell->styling ? 1 : 3);
  } else if (r->state == 3) {
    r->state = 0;
    resource_request(shell, r, 0);
  }
  if (r->state == 0) return 1;
  if (r->state == 2 || !r->data) return -1;
  if (r->kind == 3) {
    *data = reinterpret_cast<uint8_t *>(r->data);
    *len = r->len;
    r->data = nullptr;
    r->state = 3;
    return 0;
  }
  *data = reinterpret_cast<uint8_t *>(copy_bytes(r->data, r->len));
  *len = r->len;
  return 0;
}

}  // extern "C"
