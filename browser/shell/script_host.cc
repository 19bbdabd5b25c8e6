// The host of a page's scripts: their fetches (from any thread), window
// requests, console lines, viewport, scrolling and address changes, and the
// page URL and flags that every plug-in request carries.
#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core.h"
#include "debug.h"

// Answers what a page's scripts ask of their shell: fetches, window requests, console lines,
// scrolling and address changes. On the main thread a fetch goes to a scheme's handler, to a
// preloaded record, or to the network on a helper thread; script_fetch_limit, in seconds, bounds
// the wait for the last two. Other threads must not touch the Shell, so their fetches take the
// page URL and flags from its ShellNet record. shell_net_update refreshes that record under
// net_mutex and has to run after the shell's URL or flags change.
double script_fetch_limit = 30.0;

namespace {

// Guards page_url and flags of the ShellNet records, one mutex for all of them.
pthread_mutex_t net_mutex = PTHREAD_MUTEX_INITIALIZER;

Shell *shell_of(void *user) {
  return static_cast<Shell *>(user);
}

// The request as the shell sends it: the page URL and flags are its own.
struct OwnedRequest {
  std::string url, method, headers, body, page_url;
  // These keep a missing field apart from an empty one, which a std::string alone cannot do; view
  // turns them back into null pointers.
  bool has_method = false, has_headers = false, has_body = false;
  uint32_t flags = 0;
  OwnedRequest(const Request *req, const char *page, uint32_t extra)
      : url(req->url ? req->url : ""), page_url(page ? page : "") {
    if ((has_method = req->method != nullptr)) method = req->method;
    if ((has_headers = req->headers != nullptr)) headers = req->headers;
    // Copied by length, so a body may hold NUL bytes.
    if ((has_body = req->body != nullptr)) body.assign(req->body, static_cast<size_t>(req->body_len));
    flags = req->flags | extra;
  }
  // The pointers in the result lead into this object, so it has to outlive the request and stay
  // unchanged meanwhile.
  Request view() const {
    Request r{};
    r.url = url.c_str();
    r.method = has_method ? method.c_str() : nullptr;
    r.headers = has_headers ? headers.c_str() : nullptr;
    r.body = has_body ? body.data() : nullptr;
    r.body_len = body.size();
    r.page_url = page_url.empty() ? nullptr : page_url.c_str();
    r.flags = flags;
    return r;
  }
};

// One network request on a thread of its own, so that the caller can give
// up after a time limit; the last of the two to leave frees it.
struct LimitedFetch {
  // A copy of its own, because after a timeout the thread goes on while the caller's request may
  // be gone.
  OwnedRequest req;
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t done_cond;
  Response resp{};
  int rc = -1;
  // Both are read and written under mutex once the thread runs; together they decide which side
  // deletes the object.
  bool done = false, abandoned = false;
  explicit LimitedFetch(const OwnedRequest &r) : req(r) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Has to be the clock that deadline_after reads, or the timed wait would compare times of two
    // different clocks. It also keeps changes of the wall clock from stretching or cutting the
    // wait.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&done_cond, &attr);
    pthread_condattr_destroy(&attr);
  }
  // Frees an answer that nobody took; request_within empties resp before it deletes the object.
  ~LimitedFetch() {
    velt_response_free(&resp);
    pthread_cond_destroy(&done_cond);
  }
};

// The thread's side of LimitedFetch. The request runs without the mutex, so the waiting side can
// time out and take the mutex while it is still going on.
void *limited_fetch_run(void *arg) {
  LimitedFetch *f = static_cast<LimitedFetch *>(arg);
  Request r = f->req.view();
  Response resp{};
  int rc = net_request(nullptr, &r, &resp);
  pthread_mutex_lock(&f->mutex);
  f->resp = resp;
  f->rc = rc;
  f->done = true;
  // Read into a local under the mutex: after the unlock a waiting caller may delete f, so f may
  // only be touched again when it was abandoned.
  bool abandoned = f->abandoned;
  pthread_cond_signal(&f->done_cond);
  pthread_mutex_unlock(&f->mutex);
  if (abandoned) delete f;
  return nullptr;
}

// A point on the monotonic clock. With 1.5 seconds from 10 s and 700000000 ns, the sum is 11 s and
// 1200000000 ns, which is carried over to 12 s and 200000000 ns, since a timed wait refuses
// nanoseconds of a full second or more.
timespec deadline_after(double seconds) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  double whole = std::floor(seconds);
  ts.tv_sec += static_cast<time_t>(whole);
  ts.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

// 0 with the answer, -1 failed; *timed_out tells a request still running
// when the limit passed (it finishes on its own and is dropped).
int request_within(const OwnedRequest &req, Response *resp, double seconds, bool *timed_out) {
  memset(resp, 0, sizeof *resp);
  *timed_out = false;
  LimitedFetch *f = new LimitedFetch(req);
  pthread_t thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nobody joins the thread, so it has to release its own resources when it ends.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int started = pthread_create(&thread, &attr, limited_fetch_run, f);
  pthread_attr_destroy(&attr);
  if (started != 0) {
    // Without a thread the request runs right here, and then the time limit does not apply.
    delete f;
    Request r = req.view();
    return net_request(nullptr, &r, resp);
  }
  timespec until = deadline_after(seconds > 0 ? seconds : 0);
  pthread_mutex_lock(&f->mutex);
  // A wait can wake up without a signal, so done decides and only the timeout ends the loop early.
  while (!f->done)
    if (pthread_cond_timedwait(&f->done_cond, &f->mutex, &until) == ETIMEDOUT) break;
  // Read again under the mutex: an answer that came in just as the limit passed still counts.
  // Otherwise f is marked abandoned before the unlock, and from then on it belongs to the thread.
  bool done = f->done;
  if (!done) f->abandoned = true;
  pthread_mutex_unlock(&f->mutex);
  if (!done) {
    *timed_out = true;
    return -1;
  }
  *resp = f->resp;
  // The answer is the caller's now; the destructor must find an empty one.
  f->resp = Response{};
  int rc = f->rc;
  delete f;
  return rc;
}

// A missing or empty method counts as GET.
const char *method_of(const Request *req) {
  return req->method && *req->method ? req->method : "GET";
}

void log_request(const Request *req, int rc, const Response *resp) {
  debug(2, "script request %s %s: %s %d", method_of(req), req->url, rc == 0 ? "HTTP" : "failed",
        rc == 0 ? resp->status : 0);
}

void log_timeout(const Request *req) {
  debug(2, "script request %s %s: timed out", method_of(req), req->url);
}

// The record's page URL and flags, copied under its mutex.
OwnedRequest request_from_record(ShellNet *net, const Request *req) {
  pthread_mutex_lock(&net_mutex);
  // Copied while the mutex is held, because shell_net_update frees the old text once it has
  // replaced it.
  std::string page = net && net->page_url ? net->page_url : "";
  uint32_t flags = net ? net->flags : 0;
  pthread_mutex_unlock(&net_mutex);
  return OwnedRequest(req, page.c_str(), flags);
}

// A registered scheme on the main thread: its handler's answer.
int32_t fetch_from_scheme(Shell *shell, int32_t scheme, const Request *req, Response *resp) {
  if (!shell_url_allowed(shell, req->url)) return -1;
  FetchJob job;
  scheme_fetch(scheme, req->url, &job);
  if (!job.ok) {
    response_free(&job.response);
    return -1;
  }
  memset(resp, 0, sizeof *resp);
  // A handler gives no HTTP status or headers, so a success is reported as 200 with the content
  // type as its one header.
  resp->status = 200;
  resp->url = copy_text(req->url);
  NetBuf h{};
  netbuf_addf(&h, "content-type: %s\r\n", job.response.content_type);
  resp->headers = h.data;
  resp->body = job.response.body;
  resp->len = job.response.len;
  // The body went to resp and must not be freed with the job's response.
  job.response.body = nullptr;
  response_free(&job.response);
  return 0;
}

// True unless this is a plain GET without a body for a record that still has something to say.
// State 3 means that its body was handed over. A failed record does not go to the network again:
// fetch_preloaded reports the failure.
bool goes_to_network(const Request *req, const ShellResource *r) {
  return req->body || strcmp(method_of(req), "GET") != 0 || !r || r->state == 3;
}

// The answer of a done record: a script's body is handed over, others copied.
void answer_from_record(ShellResource *r, Response *resp) {
  memset(resp, 0, sizeof *resp);
  size_t len = r->data ? r->len : 0;
  resp->status = 200;
  resp->url = copy_text(r->url);
  resp->headers = copy_text(r->headers);
  if (r->kind == 2 && r->data) {
    resp->body = r->data;
    r->data = nullptr;
    // The next fetch of this script finds state 3 and goes to the network.
    r->state = 3;
  } else {
    resp->body = copy_bytes(r->data ? r->data : "", len);
  }
  resp->len = len;
}

// Waits for a pending preloaded record; page answers are held back meanwhile.
int32_t fetch_preloaded(Shell *shell, const Request *req, Response *resp) {
  std::string url = req->url;
  // One end time for the whole wait, however many rounds it takes.
  double end = now_seconds() + script_fetch_limit;
  ShellResource *r = resource_find(shell, url.c_str());
  while (r && r->state == 0) {
    double left = end - now_seconds();
    if (left <= 0) {
      log_timeout(req);
      return -1;
    }
    pollfd p{shell_wake_fd, POLLIN, 0};
    // Waits at most a second a round. With 0.25 s left this is 251 ms; the added millisecond keeps
    // a tiny rest from becoming 0, which would make the loop spin.
    poll(&p, 1, left < 1.0 ? static_cast<int>(left * 1000) + 1 : 1000);
    shell_take_jobs(shell, 1);
    // Looked up again, since taking jobs can add records and so move the array, or leave the URL
    // without one.
    r = resource_find(shell, url.c_str());
  }
  if (!r || r->state != 1) return -1;
  answer_from_record(r, resp);
  return 0;
}

// Order matters: registered schemes never reach the network, and a usable preloaded record comes
// before a new request.
int32_t fetch_on_main_thread(Shell *shell, const Request *req, Response *resp) {
  int32_t scheme = scheme_find(req->url);
  if (scheme >= 0) return fetch_from_scheme(shell, scheme, req, resp);
  if (!goes_to_network(req, resource_find(shell, req->url))) return fetch_preloaded(shell, req, resp);
  OwnedRequest owned(req, shell->url, shell_fetch_flags(shell));
  bool timed_out = false;
  int rc = request_within(owned, resp, script_fetch_limit, &timed_out);
  if (timed_out) log_timeout(req);
  return rc;
}

// Console text for standard error and the log: control bytes (tab aside)
// and DEL become "?".
std::string printable(const char *text) {
  std::string out = text ? text : "";
  for (char &c : out) {
    // Unsigned, so that the bytes of UTF-8 text from 0x80 up are not taken for negative numbers
    // below 0x20.
    unsigned char b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7f) c = '?';
  }
  return out;
}

void replace_text(char **slot, const char *text) {
  // Copied before the old text is freed, so text may be the slot's present value.
  char *copy = copy_text(text);
  free(*slot);
  *slot = copy;
}

}  // namespace

extern "C" {

// Zeroed: without a page URL and with flags 0 until the first shell_net_update.
ShellNet *shell_net_new(void) {
  ShellNet *net = static_cast<ShellNet *>(calloc(1, sizeof *net));
  if (!net) abort();
  return net;
}

void shell_net_free(ShellNet *net) {
  if (!net) return;
  free(net->page_url);
  free(net);
}

// Publishes the shell's present URL and flags to other threads. The copy is made before the mutex
// is taken and the old text freed after it is released, which keeps the locked part short; readers
// copy the text under the mutex, so none still holds the old one.
void shell_net_update(Shell *shell) {
  if (!shell->net) return;
  char *url = copy_text(shell->url);
  uint32_t flags = shell_fetch_flags(shell);
  pthread_mutex_lock(&net_mutex);
  char *old = shell->net->page_url;
  shell->net->page_url = url;
  shell->net->flags = flags;
  pthread_mutex_unlock(&net_mutex);
  free(old);
}

// Sends a request with the record's page URL and flags added, and blocks the calling thread until
// it is finished. The Shell is not needed, so other threads can use this.
int shell_net_request(ShellNet *net, const Request *req, Response *resp) {
  OwnedRequest owned = request_from_record(net, req);
  Request r = owned.view();
  return net_request(nullptr, &r, resp);
}

// Returns 0 with the answer or -1. On another thread a URL of a registered scheme fails, as the
// handlers are called on the main thread only.
int32_t shell_script_fetch(void *user, const Request *req, Response *resp, uint32_t) {
  if (!req || !req->url) return -1;
  Shell *shell = shell_of(user);
  if (shell_on_main_thread()) return fetch_on_main_thread(shell, req, resp);
  // Another thread: the shell itself is not touched, only its record.
  if (scheme_find(req->url) >= 0) return -1;
  int rc = shell_net_request(shell->net, req, resp);
  log_request(req, rc, resp);
  return rc;
}

// Notes a request in the shell's fields. Type 3 is a form submission, 2 a new window, 0 and 1 a
// navigation that keeps its type in nav_replace; other types and a missing URL are ignored.
void shell_window_request(void *user, const char *url, int32_t type) {
  Shell *shell = shell_of(user);
  if (type == 3) {
    shell->submit_due = 1;
    return;
  }
  if (!url || type < 0 || type > 2) return;
  if (type == 2) {
    if (shell->activation == 0) {
      debug(1, "no window without a click: %s", url);
      return;
    }
    if (shell->host.open_window) {
      replace_text(&shell->window_url, url);
      return;
    }
    // The host cannot open windows, so the URL is loaded as a plain navigation instead.
    type = 0;
  }
  replace_text(&shell->nav_url, url);
  shell->nav_replace = type;
  // Marks a navigation that happened without a user's action behind it.
  shell->nav_by_page = shell->activation == 0;
}

// Level 3 is an alert and goes to the host's status and to standard error; 2 is an error, 1 a
// warning, and the rest are plain log lines. The host gets the text as it is, the other outputs
// get the printable form.
void shell_console(void *user, int32_t level, const char *text) {
  Shell *shell = shell_of(user);
  std::string shown = printable(text);
  if (level == 3) {
    shell->host.status(shell->host_user, text ? text : "");
    fprintf(stderr, "alert: %s\n", shown.c_str());
  } else if (level == 2) {
    debug(1, "js %s: %s", "error", shown.c_str());
  } else {
    debug(2, "js %s: %s", level == 1 ? "warn" : "log", shown.c_str());
  }
}

// Each output pointer may be null. The page has no horizontal scrolling here, so scroll_x is
// reported as 0.
void shell_viewport(void *user, int32_t *w, int32_t *h, float *scroll_x, float *scroll_y) {
  Shell *shell = shell_of(user);
  if (w) *w = shell->view_w;
  if (h) *h = shell->view_h;
  if (scroll_x) *scroll_x = 0;
  if (scroll_y) *scroll_y = static_cast<float>(shell->scroll_y);
}

void shell_set_scroll(void *user, float, float y) {
  // Infinity and NaN have no pixel position and leave the scroll as it was.
  if (!std::isfinite(y)) return;
  shell_of(user)->scroll_y = shell_px(y);
}

// Changes the page's address without loading anything. The same address, or one that
// velt_url_rewritable refuses for this page, changes nothing.
void shell_history_url(void *user, const char *url, int32_t push) {
  Shell *shell = shell_of(user);
  if (!url || strcmp(url, shell->url) == 0) return;
  if (!velt_url_rewritable(shell->url, url)) {
    debug(1, "not this page's address: %s", url);
    return;
  }
  debug(2, "url %s%s", url, push ? "" : " (replaced)");
  // Saved while hist_index still means the entry being left, so before history_update.
  if (push && shell->hist_index >= 0) shell->hist_scroll[shell->hist_index] = shell->scroll_y;
  snprintf(shell->url, sizeof shell->url, "%s", url);
  history_update(shell, push ? 1 : 2);
  // After the new URL is in place, because this copies shell->url for fetches on other threads.
  shell_net_update(shell);
  debug_page(shell->url);
  shell->host.url(shell->host_user, shell->url);
}

}  // extern "C"
