// A page's subresources, its child frames and the host of its scripts.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "debug.h"

namespace {

// A handler's answer for a subresource of a registered scheme.
void request_from_scheme(Shell *shell, ShellResource *r, int32_t scheme) {
  // The failed state comes first, so a refused URL or a handler without an answer needs no further
  // step; only a good answer changes it to 1.
  r->state = 2;
  if (!shell_url_allowed(shell, r->url)) return;
  FetchJob job;
  scheme_fetch(scheme, r->url, &job);
  if (job.ok) {
    r->data = job.response.body;
    r->len = job.response.len;
    // The record now owns the body, so response_free must not find it in the job.
    job.response.body = nullptr;
    r->state = 1;
  }
  response_free(&job.response);
}

// Fonts count as style because their arrival, too, calls for a restyle: "font/woff2" and
// "application/font-woff" both match.
bool style_type(const char *type) {
  return strcmp(type, "text/css") == 0 || strstr(type, "font");
}

// Past white space and comments.
const char *skip_blank(const char *p, const char *end) {
  for (;;) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f')) ++p;
    if (end - p < 2 || p[0] != '/' || p[1] != '*') return p;
    const char *close = static_cast<const char *>(memmem(p + 2, static_cast<size_t>(end - p - 2), "*/", 2));
    // A comment that is never closed swallows the rest, and the next round returns end.
    p = close ? close + 2 : end;
  }
}

// Compares a prefix, ignoring case, and does not look at what follows the word. The length test
// keeps the comparison inside the text.
bool at_word(const char *p, const char *end, const char *word) {
  size_t n = strlen(word);
  return static_cast<size_t>(end - p) >= n && strncasecmp(p, word, n) == 0;
}

// A quoted string without escapes at p: its text, and p moved past it.
bool read_quoted(const char **p, const char *end, std::string *out) {
  char q = **p;
  if (q != '"' && q != '\'') return false;
  const char *s = *p + 1, *e = s;
  while (e < end && *e != q && *e != '\\' && *e != '\n') ++e;
  // The end of the text, a line break or a backslash before the closing quote makes this fail,
  // with p and out left as they were.
  if (e >= end || *e != q) return false;
  out->assign(s, e);
  *p = e + 1;
  return true;
}

// The URL of an @import's url(...) or string at p; false when it is neither.
bool import_url(const char **p, const char *end, std::string *out) {
  if (read_quoted(p, end, out)) return true;
  if (!at_word(*p, end, "url(")) return false;
  const char *s = skip_blank(*p + 4, end);
  // Both forms of url(...) leave s at what should be the closing bracket, which is tested once
  // below.
  if (read_quoted(&s, end, out)) {
    s = skip_blank(s, end);
  } else {
    const char *e = s;
    while (e < end && *e != ')' && *e != '"' && *e != '\'' && *e != '\\' && *e != ' ' && *e != '\n') ++e;
    out->assign(s, e);
    s = skip_blank(e, end);
  }
  if (s >= end || *s != ')') return false;
  *p = s + 1;
  return true;
}

// Past the rest of a statement at rule level: after its ";", outside
// brackets and strings; null at a block or the end.
const char *statement_end(const char *p, const char *end) {
  // Open brackets at this point; a ";" inside them, as in "url(a;b)", does not end the statement.
  int depth = 0;
  for (std::string text; p < end; ++p) {
    if (*p == '"' || *p == '\'') {
      if (!read_quoted(&p, end, &text)) return nullptr;
      // read_quoted leaves p after the closing quote, so one step back makes up for the loop's own
      // step.
      --p;
    } else if (*p == '(' || *p == '[') {
      ++depth;
    } else if (*p == ')' || *p == ']') {
      --depth;
    } else if (*p == '{' || *p == '}') {
      return nullptr;
    } else if (*p == ';' && depth <= 0) {
      return p + 1;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" {

// Adds a NUL beyond len, so that text bodies can be read as C strings. With len 0 the data is not
// touched, and running out of memory ends the program.
char *copy_bytes(const char *data, size_t len) {
  char *copy = static_cast<char *>(malloc(len + 1));
  if (!copy) abort();
  if (len) memcpy(copy, data, len);
  copy[len] = '\0';
  return copy;
}

// Counts the records still waiting for an answer (state 0); a negative kind counts them whatever
// their kind.
int32_t shell_pending(Shell *shell, int32_t kind) {
  int32_t n = 0;
  for (int32_t i = 0; i < shell->res_count; ++i)
    if (shell->res[i].state == 0 && (kind < 0 || shell->res[i].kind == kind)) ++n;
  return n;
}

// Matches the URL's exact text. The pointer holds only until resource_add next grows the array, so
// look the record up again after anything that can add one.
ShellResource *resource_find(Shell *shell, const char *url) {
  for (int32_t i = 0; i < shell->res_count; ++i)
    if (strcmp(shell->res[i].url, url) == 0) return &shell->res[i];
  return nullptr;
}

// Grows the array by one record and requests it at once. The realloc may move the array, which
// makes earlier ShellResource pointers stale. Kind 3 is requested with priority 0, other kinds
// with 1.
ShellResource *resource_add(Shell *shell, const char *url, int32_t kind) {
  size_t n = static_cast<size_t>(shell->res_count) + 1;
  ShellResource *grown = static_cast<ShellResource *>(realloc(shell->res, n * sizeof *grown));
  if (!grown) abort();
  shell->res = grown;
  ShellResource *r = &grown[n - 1];
  *r = ShellResource{};
  r->url = copy_text(url);
  r->kind = kind;
  // Counted before the request is made, so the record is already part of the list by then.
  shell->res_count = static_cast<int32_t>(n);
  resource_request(shell, r, kind != 3);
  return r;
}

// A registered scheme is answered before this returns, so the state is then 1 or 2. Otherwise the
// job is queued and the state stays as it was until resource_arrived gets the answer. The job
// carries this shell's load number, but the page URL of the top shell, also for a child frame.
void resource_request(Shell *shell, ShellResource *r, int32_t priority) {
  int32_t scheme = scheme_find(r->url);
  if (scheme >= 0) {
    request_from_scheme(shell, r, scheme);
    return;
  }
  fetch_add(r->url, nullptr, top_shell(shell)->url, r->kind, shell->load_id, priority,
            shell_fetch_flags(shell), nullptr);
}

// Settles a pending record with its job's answer. An answer without a record, or for one that is
// already settled, changes nothing and stays with the job.
void resource_arrived(Shell *shell, FetchJob *job) {
  ShellResource *r = resource_find(shell, job->url);
  if (!r || r->state != 0) return;
  NetResponse &resp = job->response;
  // job->ok only says that an answer came; a 404 has it too, so the status is tested as well.
  if (job->ok && resp.status < 400) {
    free(r->data);
    free(r->headers);
    r->data = resp.body;
    r->len = resp.len;
    r->headers = resp.headers;
    // Body and headers have moved to the record; clearing them here keeps the job from freeing
    // them too.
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
  // The content type overrules the kind that was asked for, so a style sheet requested as
  // something else still leads to a restyle.
  if (style_type(resp.content_type)) r->kind = 1;
  if (r->kind == 1)
    shell->restyle_due = 1;
  else
    shell->images_due = 1;
  // Last: adding records moves the array that r points into.
  if (r->kind == 1 && r->state == 1 && r->data && !strstr(resp.content_type, "font") && shell_unseen(shell))
    request_imports(shell, r->data, r->len, r->url);
}

// Asks the top shell, so a child frame counts as unseen exactly when its top shell does.
int32_t shell_unseen(Shell *shell) {
  Shell *top = top_shell(shell);
  return top->headless || top->hidden;
}

// Requests the sheets imported at the head of a style sheet. Only @charset, @layer and @import
// statements may precede the first other rule, so the scan stops at anything else, including an
// @layer with a block.
void request_imports(Shell *shell, const char *css, size_t len, const char *base) {
  const char *p = css, *end = css + len;
  if (end - p >= 3 && memcmp(p, "\xef\xbb\xbf", 3) == 0) p += 3;
  for (;;) {
    p = skip_blank(p, end);
    bool import = at_word(p, end, "@import");
    if (!import && !at_word(p, end, "@charset") && !at_word(p, end, "@layer")) return;
    // Past the 7 characters of "@import"; for the other two, past the "@" is enough, as
    // statement_end runs over the rest.
    const char *after = p + (import ? 7 : 1);
    std::string url;
    if (import) {
      const char *q = skip_blank(after, end);
      // At least one blank or comment must follow "@import", which keeps longer words that begin
      // with it out.
      if (q == after || !import_url(&q, end, &url)) return;
      after = q;
    }
    p = statement_end(after, end);
    if (!p) return;
    if (!import || url.empty()) continue;
    char *full = velt_url_resolve(base, url.c_str());
    // A known URL is not added again, which also ends circles of sheets that import each other.
    // Growing the array moves the records but not the text blocks that css and base point to.
    if (full && strncasecmp(full, "data:", 5) != 0 && !resource_find(shell, full)) resource_add(shell, full, 1);
    free(full);
  }
}

void shell_drop_resources(Shell *shell) {
  for (int32_t i = 0; i < shell->res_count; ++i) {
    free(shell->res[i].url);
    free(shell->res[i].data);
    free(shell->res[i].headers);
  }
  free(shell->res);
  // The null pointer and zero count let resource_add start a new list with realloc.
  shell->res = nullptr;
  shell->res_count = 0;
}

// Returns 0 with data that the caller owns, 1 while the answer is pending and -1 after a failure.
// An unknown URL is added here, as a style resource during styling and as kind 3 otherwise.
int32_t shell_resource(Shell *shell, const char *url, uint8_t **data, size_t *len) {
  ShellResource *r = resource_find(shell, url);
  if (!r) {
    r = resource_add(shell, url, shell->styling ? 1 : 3);
  } else if (r->state == 3) {
    // The body was handed out before, so the record goes back to pending and is fetched again.
    r->state = 0;
    resource_request(shell, r, 0);
  }
  // Tested after the request, since a scheme's handler may already have answered.
  if (r->state == 0) return 1;
  if (r->state == 2 || !r->data) return -1;
  if (r->kind == 3) {
    *data = reinterpret_cast<uint8_t *>(r->data);
    *len = r->len;
    // The caller gets the only copy of a kind 3 body; state 3 makes the next call fetch it again.
    // Bodies of other kinds stay here and are copied.
    r->data = nullptr;
    r->state = 3;
    return 0;
  }
  *data = reinterpret_cast<uint8_t *>(copy_bytes(r->data, r->len));
  *len = r->len;
  return 0;
}

}  // extern "C"
