// Script hooks: one script-engine instance per document, the scripts it
// runs and in which order, their fetch and decoding, and the load events.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "document/node.h"
#include "ext/ext.h"
#include "html/html.h"
#include "style/style.h"

struct ScriptInstance {
  Ext *engine;
  void *handle;
  ScriptHost host;
  char *base_url;  // owned
  Node *current;   // classic script being run
  Node **deferred;  // owned
  int32_t deferred_count, deferred_cap;
  int32_t starting;
  Node **collected;  // owned: the start pass's script elements
  int32_t collected_count;
  Node *running;    // element whose source is being run
  int32_t depth;    // engine callbacks and entry points on the stack
  int32_t stopped;  // stop asked while depth was above 0
};

namespace {

using CreateFn = void *(*)(void *, Node *, const char *, const ScriptHost *);
using DestroyFn = void (*)(void *);
using RunFn = void (*)(void *, Node *, const char *, size_t, const char *, int32_t);
using EventFn = int32_t (*)(void *, Node *, const ScriptEvent *);
using TickFn = int32_t (*)(void *);

enum { SLOT_CREATE = 32, SLOT_DESTROY = 40, SLOT_RUN = 48, SLOT_EVENT = 56, SLOT_TICK = 64 };
enum { NOT_SCRIPT = 0, CLASSIC = 1, MODULE = 2 };

template <typename Fn>
Fn engine_slot(const ScriptInstance *s, uint32_t offset) {
  return reinterpret_cast<Fn>(ext_slot(s->engine, offset));
}

void instance_free(ScriptInstance *s) {
  if (auto destroy = engine_slot<DestroyFn>(s, SLOT_DESTROY)) destroy(s->handle);
  free(s->deferred);
  free(s->collected);
  free(s->base_url);
  free(s);
}

// Holds the instance while engine code may run: a stop inside only clears the
// document's pointer, and the outermost hold frees it.
struct Hold {
  ScriptInstance *s;
  explicit Hold(ScriptInstance *instance) : s(instance) { s->depth++; }
  ~Hold() {
    if (--s->depth == 0 && s->stopped) instance_free(s);
  }
  Hold(const Hold &) = delete;
  Hold &operator=(const Hold &) = delete;
};

ScriptInstance *instance_of(const Node *document) {
  if (!document || document->type != VELT_DOCUMENT) return nullptr;
  return document->d1.doc->script;
}

bool script_element(const Node *n) {
  return n && n->type == VELT_ELEMENT && (n->ns == VELT_NS_HTML || n->ns == VELT_NS_SVG) &&
         strcmp(n->name, "script") == 0;
}

// HTML standard, "JavaScript MIME type".
const char *const kJavaScriptTypes[] = {
    "text/javascript",        "application/javascript", "text/ecmascript",     "application/ecmascript",
    "application/x-javascript", "application/x-ecmascript", "text/x-javascript", "text/x-ecmascript",
    "text/jscript",           "text/livescript",        "text/javascript1.0",  "text/javascript1.1",
    "text/javascript1.2",     "text/javascript1.3",     "text/javascript1.4",  "text/javascript1.5"};

bool type_space(char c) {
  return c == '\t' || c == '\n' || c == ' ';
}

int classify_type(const std::string &raw) {
  size_t a = 0, b = raw.size();
  while (a < b && type_space(raw[a])) a++;
  while (b > a && type_space(raw[b - 1])) b--;
  std::string t = raw.substr(a, b - a);
  if (strcasecmp(t.c_str(), "module") == 0) return MODULE;
  for (const char *js : kJavaScriptTypes)
    if (strcasecmp(t.c_str(), js) == 0) return CLASSIC;
  return NOT_SCRIPT;
}

// HTML standard, "prepare the script element", the type steps.
int classify(const Node *el) {
  const char *type = velt_element_get_attr(el, "type");
  const char *language = velt_element_get_attr(el, "language");
  if (!type && language) {
    if (!*language) return CLASSIC;
    return classify_type(("text/" + std::string(language)).substr(0, 63));
  }
  if (!type || !*type) return CLASSIC;
  return classify_type(type);
}

// Connected to its document, through shadow hosts.
bool connected(const Node *n) {
  while (n->parent || node_is_shadow_root(n)) n = n->parent ? n->parent : n->d1.host;
  return n->type == VELT_DOCUMENT;
}

void fire(ScriptInstance *s, Node *target, const char *type) {
  auto event = engine_slot<EventFn>(s, SLOT_EVENT);
  if (!event || s->stopped) return;
  ScriptEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.type = type;
  event(s->handle, target, &ev);
}

// The answer's media type is one the HTML standard never runs as script.
bool blocked_type(const char *media) {
  static const char *const prefixes[] = {"image/", "audio/", "video/"};
  for (const char *p : prefixes)
    if (strncasecmp(media, p, strlen(p)) == 0) return true;
  return strncasecmp(media, "text/csv", 8) == 0 && (!media[8] || media[8] == ';' || media[8] == ' ');
}

// The charset parameter of a content-type value, or "".
std::string charset_param(const char *value) {
  const char *p = value;
  while ((p = strchr(p, ';'))) {
    p++;
    while (*p == ' ' || *p == '\t') p++;
    if (strncasecmp(p, "charset=", 8) != 0) continue;
    p += 8;
    char quote = *p == '"' ? *p++ : 0;
    const char *end = p;
    while (*end && *end != ';' && (quote ? *end != quote : *end != ' ' && *end != '\t')) end++;
    return std::string(p, end);
  }
  return "";
}

// Fetches and decodes an external script; false when it may not run.
bool fetch_script(ScriptInstance *s, const char *url, std::string &text) {
  if (!s->host.fetch) return false;
  Request req;
  memset(&req, 0, sizeof req);
  req.url = url;
  req.page_url = s->base_url;
  req.flags = static_cast<uint32_t>(s->host.flags);
  Response resp;
  memset(&resp, 0, sizeof resp);
  bool ok = s->host.fetch(s->host.user, &req, &resp, req.flags) == 0 && resp.status < 400;
  char *ctype = ok ? velt_response_header(&resp, "content-type") : nullptr;
  if (ctype && blocked_type(ctype)) ok = false;
  if (ok) {
    std::string label = ctype ? charset_param(ctype) : "";
    int bom = 0;
    size_t len = resp.body ? static_cast<size_t>(resp.len) : 0;
    const char *enc = charset_sniff(resp.body, len, label.empty() ? nullptr : label.c_str(), &bom);
    Buf out = {};
    charset_decode(enc, resp.body + bom, len - static_cast<size_t>(bom), &out);
    if (out.data) text.assign(out.data, out.len);
    buf_free(&out);
  }
  free(ctype);
  velt_response_free(&resp);
  return ok;
}

std::string inline_text(const Node *el) {
  std::string text;
  for (const Node *c = el->first_child; c; c = c->next_sibling)
    if (c->type == VELT_TEXT) text.append(c->d1.data, c->d2.len);
  return text;
}

void run_external(ScriptInstance *s, Node *el, const char *src, int module, RunFn run) {
  char *base = document_base(el->document, s->base_url);
  char *url = *src ? velt_url_resolve(base ? base : s->base_url, src) : nullptr;
  free(base);
  std::string text;
  bool ok = url && fetch_script(s, url, text);
  if (ok && !s->stopped) {
    run(s->handle, el, text.c_str(), text.size(), url, module);
    if (s->running == el) fire(s, el, "load");
  } else if (!ok) {
    fire(s, el, "error");
  }
  free(url);
}

// HTML standard, "execute the script element".
void run_script(ScriptInstance *s, Node *el, int kind) {
  auto run = engine_slot<RunFn>(s, SLOT_RUN);
  if (!run || s->stopped) return;
  Node *saved_current = s->current, *saved_running = s->running;
  s->current = kind == CLASSIC ? el : nullptr;
  s->running = el;
  if (const char *src = velt_element_get_attr(el, "src")) {
    std::string copy = src;
    run_external(s, el, copy.c_str(), kind == MODULE, run);
  } else {
    std::string text = inline_text(el);
    run(s->handle, el, text.c_str(), text.size(), s->base_url, kind == MODULE);
  }
  s->current = saved_current;
  s->running = saved_running;
}

void defer(ScriptInstance *s, Node *el) {
  if (s->deferred_count == s->deferred_cap) {
    s->deferred_cap = s->deferred_cap ? s->deferred_cap * 2 : 16;
    s->deferred = static_cast<Node **>(xrealloc(s->deferred, sizeof(Node *) * static_cast<size_t>(s->deferred_cap)));
  }
  s->deferred[s->deferred_count++] = el;
}

// HTML standard, "prepare the script element": 1 when taken as a script.
int prepare(ScriptInstance *s, Node *el, bool in_pass) {
  if (el->script_started || !connected(el)) return 0;
  int kind = classify(el);
  const char *src = velt_element_get_attr(el, "src");
  if (kind == NOT_SCRIPT || (kind == CLASSIC && velt_element_get_attr(el, "nomodule"))) return 0;
  if (!src && !el->first_child) return 0;
  el->script_started = 1;
  bool later = kind == MODULE || (src && (velt_element_get_attr(el, "defer") || velt_element_get_attr(el, "async")));
  if (in_pass && later)
    defer(s, el);
  else
    run_script(s, el, kind);
  return 1;
}

// Pre-order successor in the document tree, not entering shadow trees or template contents.
Node *tree_next(Node *n, const Node *root) {
  if (n->first_child) return n->first_child;
  for (; n && n != root; n = n->parent)
    if (n->next_sibling) return n->next_sibling;
  return nullptr;
}

void collect_scripts(ScriptInstance *s, Node *document) {
  int32_t cap = 32;
  s->collected = static_cast<Node **>(xmalloc(sizeof(Node *) * static_cast<size_t>(cap)));
  for (Node *n = document->first_child; n; n = tree_next(n, document)) {
    if (!script_element(n)) continue;
    if (s->collected_count == cap)
      s->collected = static_cast<Node **>(xrealloc(s->collected, sizeof(Node *) * static_cast<size_t>(cap *= 2)));
    s->collected[s->collected_count++] = n;
  }
}

void run_deferred(ScriptInstance *s) {
  for (int32_t i = 0; i < s->deferred_count && !s->stopped; i++)
    if (Node *el = s->deferred[i]) run_script(s, el, classify(el));
  free(s->deferred);
  s->deferred = nullptr;
  s->deferred_count = s->deferred_cap = 0;
}

// The six steps of the start pass.
void start_pass(ScriptInstance *s, Node *document) {
  s->starting = 1;
  collect_scripts(s, document);
  for (int32_t i = 0; i < s->collected_count && !s->stopped; i++)
    if (Node *el = s->collected[i]) prepare(s, el, true);
  free(s->collected);
  s->collected = nullptr;
  s->collected_count = 0;
  s->starting = 0;
  fire(s, document, "readystatechange");
  run_deferred(s);
  fire(s, document, "DOMContentLoaded");
  fire(s, nullptr, "load");
}

bool within(const Node *n, const Node *root) {
  for (; n; n = n->parent ? n->parent : node_is_shadow_root(n) ? n->d1.host : nullptr)
    if (n == root) return true;
  return false;
}

void forget_in(Node **list, int32_t count, const Node *root) {
  for (int32_t i = 0; i < count; i++)
    if (list[i] && within(list[i], root)) list[i] = nullptr;
}

}  // namespace

int velt_script_start(Node *document, const char *base_url, const ScriptHost *host) {
  if (!document || document->type != VELT_DOCUMENT || document->d1.doc->script) return -1;
  Ext *engine = velt_ext_get(VELT_EXT_SCRIPT, 0);
  auto create = reinterpret_cast<CreateFn>(ext_slot(engine, SLOT_CREATE));
  if (!create) return -1;
  auto *s = static_cast<ScriptInstance *>(calloc(1, sizeof(ScriptInstance)));
  if (!s) out_of_memory();
  s->engine = engine;
  if (host) s->host = *host;
  const char *base = base_url ? base_url : "about:blank";
  s->base_url = xstrndup(base, strlen(base));
  s->handle = create(engine->user, document, s->base_url, &s->host);
  if (!s->handle) {
    free(s->base_url);
    free(s);
    return -1;
  }
  document->d1.doc->script = s;
  Hold hold(s);
  start_pass(s, document);
  return 0;
}

int velt_script_element(Node *element) {
  if (!script_element(element)) return 0;
  ScriptInstance *s = instance_of(element->document);
  if (!s || s->stopped) return 0;
  Hold hold(s);
  return prepare(s, element, false);
}

void velt_script_skip(Node *node) {
  if (node) node->script_started = 1;
}

Node *velt_script_current(const Node *document) {
  ScriptInstance *s = instance_of(document);
  return s ? s->current : nullptr;
}

int velt_script_event(Node *document, Node *target, const ScriptEvent *event) {
  ScriptInstance *s = instance_of(document);
  auto fn = s ? engine_slot<EventFn>(s, SLOT_EVENT) : nullptr;
  if (!fn) return 0;
  Hold hold(s);
  return fn(s->handle, target, event) != 0;
}

int32_t velt_script_tick(Node *document) {
  ScriptInstance *s = instance_of(document);
  auto fn = s ? engine_slot<TickFn>(s, SLOT_TICK) : nullptr;
  if (!fn) return -1;
  Hold hold(s);
  return fn(s->handle);
}

void velt_script_stop(Node *document) {
  ScriptInstance *s = instance_of(document);
  if (!s) return;
  document->d1.doc->script = nullptr;
  s->stopped = 1;
  if (s->depth == 0) instance_free(s);
}

void script_node_freed(Node *node) {
  ScriptInstance *s = node->document ? instance_of(node->document) : nullptr;
  if (!s) return;
  forget_in(s->collected, s->collected_count, node);
  forget_in(s->deferred, s->deferred_count, node);
  if (s->current && within(s->current, node)) s->current = nullptr;
  if (s->running && within(s->running, node)) s->running = nullptr;
}
