/* A kind-5 engine in C against libvelt.so: the start pass's order through
 * the public header alone. */
#include <stdio.h>
#include <string.h>

#include "velt.h"

static char log_text[1024];

static void add(const char *a, const char *b) {
  strncat(log_text, a, sizeof log_text - strlen(log_text) - 1);
  strncat(log_text, b, sizeof log_text - strlen(log_text) - 1);
  strncat(log_text, ";", sizeof log_text - strlen(log_text) - 1);
}

static int handle;
static void *create(void *user, Node *doc, const char *base, const ScriptHost *host) {
  (void)user, (void)doc, (void)host;
  add("create ", base);
  return &handle;
}
static void destroy(void *h) {
  (void)h;
  add("destroy", "");
}
static void run(void *h, Node *script, const char *text, size_t len, const char *url, int32_t module) {
  (void)h, (void)script, (void)len, (void)url;
  add(module ? "module " : "run ", text);
}
static int32_t event(void *h, Node *target, const ScriptEvent *ev) {
  (void)h;
  add(ev->type, target ? "" : " window");
  return 0;
}
static int32_t fetch(void *user, const Request *req, Response *resp, uint32_t flags) {
  (void)user, (void)flags;
  if (strcmp(req->url, "http://c.test/d.js") != 0) return -1;
  resp->status = 200;
  resp->body = strdup("deferred");
  resp->len = 8;
  return 0;
}

int main(void) {
  static Ext rec;
  rec.abi = 1;
  rec.size = 72;
  rec.kind = VELT_EXT_SCRIPT;
  rec.slot[0] = (VeltExtFn)create;
  rec.slot[1] = (VeltExtFn)destroy;
  rec.slot[2] = (VeltExtFn)run;
  rec.slot[3] = (VeltExtFn)event;
  if (velt_ext_register(&rec) != 0) return 1;
  const char page[] =
      "<script>one</script><script defer src=d.js></script><script>two</script>"
      "<script type=module>m</script><script type=text/plain>no</script>";
  Node *doc = velt_html_parse(page, sizeof page - 1, NULL);
  ScriptHost host;
  memset(&host, 0, sizeof host);
  host.fetch = fetch;
  if (velt_script_start(doc, "http://c.test/", &host) != 0) return 1;
  velt_node_free(doc);
  const char *want =
      "create http://c.test/;run one;run two;readystatechange;run deferred;load;module m;"
      "DOMContentLoaded;load window;destroy;";
  if (strcmp(log_text, want) != 0) {
    fprintf(stderr, "got  %s\nwant %s\n", log_text, want);
    return 1;
  }
  return 0;
}
