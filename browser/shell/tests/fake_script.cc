// A script engine for tests. A script is one command per line:
//   alert TEXT | console LEVEL TEXT      console lines (\xHH escapes in TEXT)
//   open URL | navigate URL | replace URL | submit   window requests
//   push URL | rewrite URL               history changes, push or replace
//   scroll X Y | viewport                set scroll, and the viewport query
//   fetch URL | thread-fetch URL         a GET, here or on a thread of its own
// It logs what it did and the events it gets (also to standard error with
// FAKE_SCRIPT_ECHO set); an event whose type the target's data-cancel
// attribute names is cancelled.
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fake_script.h"
#include "velt.h"

namespace {

FakeScriptLog record_log = {PTHREAD_MUTEX_INITIALIZER, {}, 0, -1};

__attribute__((format(printf, 1, 2))) void note(const char *format, ...) {
  char line[4096];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  pthread_mutex_lock(&record_log.mutex);
  size_t n = strlen(line);
  if (record_log.len + n + 2 < sizeof record_log.text) {
    memcpy(record_log.text + record_log.len, line, n);
    record_log.len += n;
    record_log.text[record_log.len++] = '\n';
    record_log.text[record_log.len] = '\0';
  }
  pthread_mutex_unlock(&record_log.mutex);
  if (getenv("FAKE_SCRIPT_ECHO")) fprintf(stderr, "fake script: %s\n", line);
}

struct Instance {
  Node *doc;
  std::string base;
  ScriptHost host;
  std::vector<pthread_t> threads;
};

struct ThreadFetch {
  Instance *in;
  std::string url;
};

std::string unescape(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\x") == 0 && i + 4 <= text.size()) {
      out += static_cast<char>(strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string resolved(const Instance *in, const std::string &url) {
  char *r = velt_url_resolve(in->base.c_str(), url.c_str());
  std::string out = r ? r : url;
  free(r);
  return out;
}

// A careless engine: no page URL and no flags of its own.
void fetch_and_note(Instance *in, const char *what, const std::string &url) {
  Request req{};
  req.url = url.c_str();
  Response resp{};
  int rc = in->host.fetch(in->host.user, &req, &resp, 0);
  if (rc == 0)
    note("%s %s %d %.*s", what, url.c_str(), resp.status, static_cast<int>(resp.len),
         resp.body ? resp.body : "");
  else
    note("%s %s failed", what, url.c_str());
  velt_response_free(&resp);
}

void *thread_fetch(void *arg) {
  ThreadFetch *t = static_cast<ThreadFetch *>(arg);
  fetch_and_note(t->in, "thread-fetch", t->url);
  uint64_t one = 1;
  if (write(record_log.thread_fd, &one, sizeof one) < 0) note("eventfd write failed");
  delete t;
  return nullptr;
}

void start_thread(Instance *in, const std::string &url) {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, thread_fetch, new ThreadFetch{in, url}) == 0)
    in->threads.push_back(thread);
}

void viewport(Instance *in) {
  int32_t w = -1, h = -1;
  float sx = -1, sy = -1;
  in->host.viewport(in->host.user, &w, &h, &sx, &sy);
  note("viewport %d %d %g %g", w, h, sx, sy);
}

void command(Instance *in, const std::string &line) {
  std::istringstream words(line);
  std::string verb, arg;
  words >> verb;
  std::getline(words >> std::ws, arg);
  void *user = in->host.user;
  if (verb == "alert") {
    in->host.console(user, 3, unescape(arg).c_str());
  } else if (verb == "console") {
    int level = atoi(arg.c_str());
    size_t space = arg.find(' ');
    in->host.console(user, level, unescape(space == std::string::npos ? "" : arg.substr(space + 1)).c_str());
  } else if (verb == "open" || verb == "navigate" || verb == "replace" || verb == "submit") {
    int type = verb == "open" ? 2 : verb == "navigate" ? 0 : verb == "replace" ? 1 : 3;
    in->host.window_request(user, resolved(in, arg).c_str(), type);
  } else if (verb == "push" || verb == "rewrite") {
    in->host.history_url(user, resolved(in, arg).c_str(), verb == "push");
  } else if (verb == "scroll") {
    char *end = nullptr;
    float x = strtof(arg.c_str(), &end);
    float y = strtof(end, nullptr);
    in->host.set_scroll(user, x, y);
  } else if (verb == "viewport") {
    viewport(in);
  } else if (verb == "fetch") {
    fetch_and_note(in, "fetch", resolved(in, arg));
  } else if (verb == "thread-fetch") {
    start_thread(in, resolved(in, arg));
  } else if (!verb.empty()) {
    note("unknown %s", line.c_str());
  }
}

void *create(void *, Node *doc, const char *base, const ScriptHost *host) {
  note("create %s", base);
  return new Instance{doc, base, *host, {}};
}

void destroy(void *handle) {
  Instance *in = static_cast<Instance *>(handle);
  for (pthread_t t : in->threads) pthread_join(t, nullptr);
  note("destroy %s", in->base.c_str());
  delete in;
}

void run(void *handle, Node *, const char *text, size_t len, const char *url, int32_t) {
  note("run %s", url);
  std::istringstream lines(std::string(text, len));
  for (std::string line; std::getline(lines, line);) command(static_cast<Instance *>(handle), line);
}

bool names(const char *list, const char *type) {
  std::istringstream words(list ? list : "");
  for (std::string w; words >> w;)
    if (w == type) return true;
  return false;
}

std::string name_of(Node *target) {
  if (!target) return "window";
  if (velt_node_get_type(target) == VELT_DOCUMENT) return "document";
  const char *id = velt_element_get_attr(target, "id");
  return id ? id : velt_element_name(target);
}

int32_t event(void *, Node *target, const ScriptEvent *ev) {
  note("event %s %s%s%s", ev->type, name_of(target).c_str(), ev->detail ? " " : "",
       ev->detail ? ev->detail : "");
  bool element = target && velt_node_get_type(target) == VELT_ELEMENT;
  return element && names(velt_element_get_attr(target, "data-cancel"), ev->type);
}

int32_t tick(void *) {
  return -1;
}

Ext engine = {1,
              72,
              VELT_EXT_SCRIPT,
              {},
              &record_log,
              {reinterpret_cast<VeltExtFn>(create), reinterpret_cast<VeltExtFn>(destroy),
               reinterpret_cast<VeltExtFn>(run), reinterpret_cast<VeltExtFn>(event),
               reinterpret_cast<VeltExtFn>(tick)}};

}  // namespace

extern "C" __attribute__((visibility("default"))) int velt_ext_init(void) {
  record_log.thread_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return velt_ext_register(&engine);
}
