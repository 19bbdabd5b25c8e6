// Downloads: answers that are not shown, saved as files.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core.h"

namespace {

// The first "content-type:" value of a spool's header copy, into 128 bytes.
void spool_type(const FetchSpool *spool, char out[128]) {
  out[0] = '\0';
  const char *h = spool->headers;
  for (const char *line = h; line && *line;) {
    if (strncasecmp(line, "content-type:", 13) == 0) {
      const char *v = line + 13 + strspn(line + 13, " \t");
      snprintf(out, 128, "%.*s", static_cast<int>(strcspn(v, "; \t\r\n")), v);
      return;
    }
    line = strchr(line, '\n');
    if (line) ++line;
  }
}

}  // namespace

extern "C" {

ShellDownload *download_find(const FetchSpool *) {
  return nullptr;
}

ShellDownload *download_start(Shell *, FetchSpool *, const char *, const char *, const char *, int64_t) {
  return nullptr;
}

void download_check(Shell *shell, FetchSpool *spool, const char *url) {
  if (download_find(spool)) return;
  char type[128];
  spool_type(spool, type);
  if (spool == shell->spool) shell->spool = nullptr;
  if (shell->load_state == 1) shell->load_state = 0;
  shell->host.url(shell->host_user, shell->url);
  download_start(shell, spool, url, spool->headers, type, spool->length);
}

void download_finish(ShellDownload *, FetchJob *) {}

void downloads_forget_shell(Shell *) {}

}  // extern "C"
