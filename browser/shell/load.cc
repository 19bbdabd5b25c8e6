// The road from an address to a document: built-in pages, schemes, the
// network, finished jobs and the building of the page.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "debug.h"
#include "settings.h"

namespace {

// The arrow after Alt+ is written as raw UTF-8 bytes, which works because shell_page_from_string
// labels its pages as UTF-8.
const char velt_page[] =
    "<!DOCTYPE html><title>Velt</title><style>body{font-family:sans-serif;max-width:40em;margin:3em "
    "auto;color:#333}h1{color:#5a3e9c}code{background:#eee;padding:1px 4px}</style><h1>Velt</h1><p>A "
    "lightweight HTML rendering engine, and this browser.</p><p>Type an address or words to search for "
    "above. "
    "<code>Alt+\xe2\x86\x90</code> back, <code>F5</code> reload, <code>Ctrl+L</code> address bar, "
    "<code>Ctrl+F</code> find, <code>Ctrl+Q</code> quit.</p>";

// The preload list: selector, attribute holding the address, resource kind.
const struct {
  // Row order is request order: style sheets, then scripts, then images. The kind also decides
  // what waits for the resource: pending kind 1 holds back shell_page_ready and pending kind 2
  // holds back shell_start_scripts, while nothing here waits for kind 3.
  const char *selector, *attr;
  int32_t kind;
} preloads[] = {
    {"link[rel~=stylesheet i][href]", "href", 1},
    {"script[src]", "src", 2},
    {"link[rel~=modulepreload i][href]", "href", 2},
    {"link[rel~=preload i][as=script i][href]", "href", 2},
    {"img[src]", "src", 3},
    {"video[poster]", "poster", 3},
    {"input[type=image i][src]", "src", 3},
};

void set_url(Shell *shell, const std::string &url) {
  // An address longer than the fixed buffer is cut, and the result is always terminated.
  snprintf(shell->url, sizeof shell->url, "%s", url.c_str());
}

bool is_blank_page(const char *url) {
  if (!starts_ci(url, "about:blank")) return false;
  // "about:blank" is 11 characters long, so index 11 is the first one after it and at worst the
  // terminator. "about:blank#top" passes, while "about:blankly" does not.
  char c = url[11];
  return c == '\0' || c == '#' || c == '?';
}

void cancel_spool(FetchSpool *spool) {
  // This just raises a flag and returns at once; the spool itself is not freed here. Relaxed order
  // makes the access atomic but orders no other fields around it.
  __atomic_store_n(&spool->cancel, 1, __ATOMIC_RELAXED);
}

int spool_state(const FetchSpool *spool) {
  // Zero means the load may still become a page. With any other value is_download treats the job
  // as a download, and shell_begin_load hands the spool to download_check instead of cancelling
  // it.
  return __atomic_load_n(&spool->state, __ATOMIC_RELAXED);
}

// The spool of a top-level page load, in the cache folder; NULL without one.
FetchSpool *new_spool() {
  const char *dir = debug_dir();
  if (!dir) return nullptr;
  FetchSpool *spool = static_cast<FetchSpool *>(calloc(1, sizeof *spool));
  if (!spool) return nullptr;
  // calloc left the state and cancel flags at 0, but 0 is a valid file descriptor, so "no file
  // yet" has to be set as -1. The path is still a template whose X characters are to be replaced.
  spool->fd = -1;
  spool->length = -1;
  snprintf(spool->path, sizeof spool->path, "%s/dl-XXXXXX", dir);
  return spool;
}

void open_network(Shell *shell, const char *url, const char *body) {
  // A frame gets no spool, as its answers are never saved as downloads; new_spool may also return
  // NULL, so later code must accept a load without one.
  shell->spool = shell->parent ? nullptr : new_spool();
  const char *page_url = shell->parent ? top_shell(shell)->url : nullptr;
  uint32_t flags = static_cast<uint32_t>(shell->private_bits | shell->nav_flags | shell->frame_flags);
  if (shell->reloading) flags |= 0x100;
  // The load id marks the job's owner: shell_route finds the shell by it, and shell_take_jobs
  // drops the job if the shell has moved on to another load by then.
  fetch_add(url, body, page_url, 0, shell->load_id, 1, flags, shell->spool);
  if (shell->nav_flags == 0 && shell->frame_flags == 0) fetch_preconnect(url, 3, shell->load_id);
  // State 1 means waiting for the page's answer. shell_build_page moves it to 2, and
  // start_download puts it back to 0 because no new page will come.
  shell->load_state = 1;
  shell->host.url(shell->host_user, url);
}

void open_settings(Shell *shell, const char *body) {
  int changed = 0;
  char *page = settings_page(body, &changed);
  shell_page_from_string(shell, "about:settings", page);
  free(page);
  // The host is told after the new page is in place, and only if the posted form changed
  // something. The callback is optional, hence the null test.
  if (changed && shell->host.settings_changed) shell->host.settings_changed(shell->host_user);
}

void show_login(Shell *shell, const char *message) {
  char *page = auth_page(shell->login_url, shell->login_realm ? shell->login_realm : "", message);
  shell_page_from_string(shell, "about:auth", page);
  free(page);
}

// Cancelled: the kept 401 answer is shown as the page it is.
void show_kept_answer(Shell *shell) {
  FetchJob job{};
  // The job borrows login_url, so shell_auth_clear must not run until the page is built.
  job.url = shell->login_url;
  job.ok = 1;
  NetResponse &r = job.response;
  r.status = 401;
  snprintf(r.url, sizeof r.url, "%s", shell->login_url);
  snprintf(r.content_type, sizeof r.content_type, "%s",
           shell->login_type[0] ? shell->login_type : "text/html");
  snprintf(r.charset, sizeof r.charset, "%s", shell->login_charset);
  // The body moves from the shell to the response, which frees it below. Clearing login_answer
  // keeps shell_auth_clear from freeing the same memory again.
  r.body = shell->login_answer;
  r.len = r.cap = shell->login_answer_len;
  shell->login_answer = nullptr;
  shell->load_mode = 2;
  shell_build_page(shell, &job);
  response_free(&r);
  shell_auth_clear(shell);
}

// Takes over both strings and frees them on either outcome. When the name is refused, login_url
// and the stored request stay in the shell, so the form can be sent again.
void log_in(Shell *shell, char *user, char *password) {
  int rc = net_auth_set(shell->login_url, user, password, shell->private_bits);
  // explicit_bzero is used because a plain memset just before free may be optimised away, leaving
  // the password in the heap.
  explicit_bzero(password, strlen(password));
  free(password);
  free(user);
  if (rc != 0) {
    show_login(shell, page_tr("A user name cannot hold a colon."));
    return;
  }
  // The address and the request body are detached from the shell first. shell_open passes the body
  // on without copying it, so it must outlive anything in that load that clears the login fields.
  char *url = shell->login_url, *body = shell->login_body;
  shell->login_url = shell->login_body = nullptr;
  shell_open(shell, url, body, 2);
  free(url);
  free(body);
}

// about:auth, shown or posted back.
void open_login(Shell *shell, const char *body) {
  // Without a body the form is simply being shown; without a login_url no server is waiting for an
  // answer, so a posted form has nothing to apply to.
  if (!body || !shell->login_url) {
    show_login(shell, nullptr);
    return;
  }
  char *user = nullptr, *password = nullptr;
  // The result selects the next step: 1 means log in with the two strings, 0 means the user
  // cancelled, and anything else shows the form again.
  int rc = auth_form(body, &user, &password);
  if (rc == 1)
    log_in(shell, user, password);
  else if (rc == 0)
    show_kept_answer(shell);
  else
    show_login(shell, nullptr);
}

// A 401 with a Basic challenge on an http(s) address: the answer is kept
// and the login page asks for a user name and password.
bool ask_login(Shell *shell, FetchJob *job) {
  NetResponse &r = job->response;
  // After redirects the response's address can differ from the requested one, and the login
  // belongs to the server that actually answered.
  const char *address = r.url[0] ? r.url : job->url;
  char realm[256];
  if (!job->ok || r.status != 401 || !r.headers) return false;
  if (strncmp(address, "http://", 7) != 0 && strncmp(address, "https://", 8) != 0) return false;
  if (!net_auth_basic(r.headers, realm, sizeof realm)) return false;
  // Drops what an earlier attempt kept before the fields are filled again; otherwise those strings
  // and that body would leak.
  shell_auth_clear(shell);
  shell->login_url = copy_text(address);
  shell->login_body = job->body ? copy_text(job->body) : nullptr;
  shell->login_realm = copy_text(realm);
  shell->login_class = r.addr_class;
  // Ownership of the body passes to the shell, so the response is emptied to stop the caller's
  // job_free from releasing it. show_kept_answer gives it back to a response if the user cancels.
  shell->login_answer = r.body;
  shell->login_answer_len = r.len;
  r.body = nullptr;
  r.len = r.cap = 0;
  snprintf(shell->login_type, sizeof shell->login_type, "%s", r.content_type);
  snprintf(shell->login_charset, sizeof shell->login_charset, "%s", r.charset);
  const char *message = nullptr;
  // A login was sent and still drew a 401, so the stored one is forgotten; the user is then told
  // why the form is back.
  if (r.login_sent) {
    net_auth_forget(address, shell->private_bits);
    message = page_tr("Wrong user name or password.");
  }
  debug(1, "login asked%s: %s", r.login_sent ? " again" : "", address);
  show_login(shell, message);
  return true;
}

void append_job(Shell *shell, FetchJob *job) {
  job->next = nullptr;
  // Walking to the end keeps the queue first in, first out, so pop_job hands over jobs in the
  // order they were routed. Using a pointer to the link makes the empty list no special case.
  FetchJob **link = &shell->jobs;
  while (*link) link = &(*link)->next;
  *link = job;
}

FetchJob *pop_job(Shell *shell) {
  FetchJob *job = shell->jobs;
  if (job) {
    shell->jobs = job->next;
    job->next = nullptr;
  }
  return job;
}

// The message is stored untranslated, because shell_build_page passes it through page_tr when it
// makes the error page.
void fail_job(FetchJob *job, const char *message) {
  job->ok = 0;
  snprintf(job->response.message, sizeof job->response.message, "%s", message);
}

// An answer shown inside a frame: no downloads, and only where the site allows it.
void frame_response(Shell *shell, FetchJob *job) {
  const NetResponse &r = job->response;
  if (job->ok) {
    const char *address = r.url[0] ? r.url : job->url;
    const char *ancestors[4];
    int n = 0;
    // Collects the addresses of the enclosing shells, nearest parent first, and stops at four.
    for (Shell *p = shell->parent; p && n < 4; p = p->parent) ancestors[n++] = p->url;
    if (r.status >= 200 && r.status <= 299 && r.headers && !net_shown(r.headers))
      fail_job(job, "Files are not downloaded from frames");
    else if (!net_framable(r.headers, address, ancestors, n))
      fail_job(job, "This site does not allow its pages in frames");
  }
  shell_build_page(shell, job);
}

// The spool is tested before job->ok, so a transfer that had already turned into a download and
// then failed still reaches download_finish rather than replacing the current page with an error.
bool is_download(const FetchJob *job) {
  const NetResponse &r = job->response;
  if (r.spool && spool_state(r.spool) != 0) return true;
  return job->ok && r.status >= 200 && r.status <= 299 && r.headers && !net_shown(r.headers);
}

void start_download(Shell *shell, FetchJob *job) {
  const NetResponse &r = job->response;
  const char *address = job->ok && r.url[0] ? r.url : job->url;
  ShellDownload *d;
  // With a non-zero state the download was recognised while data was arriving, so its record is
  // looked up by spool. Otherwise the answer is already complete and a record is made now from its
  // headers, type and length.
  if (r.spool && spool_state(r.spool) != 0) {
    download_check(shell, r.spool, address);
    d = download_find(r.spool);
  } else {
    if (shell->spool == r.spool) shell->spool = nullptr;
    if (shell->load_state == 1) shell->load_state = 0;
    // open_network had announced the new address to the host. The old page stays, so its own
    // address is announced again.
    shell->host.url(shell->host_user, shell->url);
    d = download_start(shell, r.spool, address, r.headers, r.content_type, static_cast<int64_t>(r.len));
  }
  download_finish(d, job);
}

// The page of a failed load, cut at 8999 bytes.
std::string error_page(const Shell *shell, const char *url, const char *message) {
  char page[9000];
  // Both message and address are escaped before they enter the markup, since an address can
  // contain characters that would be read as tags. A frame shows only the message, in a compact
  // style.
  char *m = html_escape(message);
  if (shell->parent) {
    snprintf(page, sizeof page,
             "<!DOCTYPE html><title>%s</title><body style='font:13px "
             "sans-serif;margin:8px;color:#666;background:#f4f4f4'><p>%s</p>",
             page_tr("Error"), m);
  } else {
    char *u = html_escape(url);
    snprintf(
        page, sizeof page,
        "<!DOCTYPE html><title>%s</title><body style='font-family:sans-serif;margin:3em'><h1>%s</h1><p>%s</p>"
        "<p>%s</p>",
        page_tr("Error"), page_tr("Cannot open this page"), u, m);
    free(u);
  }
  free(m);
  return page;
}

bool is_markup_type(const char *type) {
  // A missing type counts as markup, and so does a type such as "application/rss+xml".
  // "image/svg+xml" never gets here, because parse_answer tests for "image/" first.
  return !type[0] || strcasecmp(type, "text/html") == 0 || strcasecmp(type, "application/xhtml+xml") == 0 ||
         strstr(type, "xml");
}

// An image answer becomes a page showing it; its body is kept as a done
// resource so that it is not fetched again.
std::string image_page(Shell *shell, NetResponse *r) {
  NetBuf src{};
  page_escaped(&src, r->url);
  std::string page = std::string("<body style='margin:0;background:#333'><img src=\"") + src.data + "\">";
  netbuf_free(&src);
  ShellResource *rec = static_cast<ShellResource *>(calloc(1, sizeof *rec));
  if (!rec) abort();
  rec->url = copy_text(r->url);
  rec->data = r->body;
  rec->len = r->len;
  rec->state = 1;
  rec->kind = 3;
  r->body = nullptr;
  r->len = r->cap = 0;
  // The list is overwritten, not extended, so clear_old_page must have dropped the old resources
  // first. request_preloads later finds this record by address and skips the request.
  shell->res = rec;
  shell->res_count = 1;
  return page;
}

Node *parse_answer(Shell *shell, FetchJob *job) {
  NetResponse *r = &job->response;
  ParseOptions options{r->charset[0] ? r->charset : nullptr, shell_scripts_on(shell)};
  std::string source;
  // Images and other text are wrapped in a small generated page. Markup alone goes to the parser
  // as received, with its length, and a missing body is parsed as an empty document.
  if (strncmp(r->content_type, "image/", 6) == 0) {
    source = image_page(shell, r);
  } else if (!is_markup_type(r->content_type)) {
    char *text = html_escape(r->body ? r->body : "");
    source = std::string("<pre style='white-space:pre-wrap'>") + text;
    free(text);
    options.transport_label = "UTF-8";
  } else {
    return velt_html_parse(r->body ? r->body : "", r->body ? r->len : 0, &options);
  }
  return velt_html_parse(source.data(), source.size(), &options);
}

Node *first_element(Node *doc, const char *selector) {
  int32_t count = 0;
  Node **found = velt_query(doc, selector, 1, &count);
  Node *first = count > 0 ? found[0] : nullptr;
  // Only the result array is freed; the node still belongs to the document. The caller gets NULL
  // when nothing matches.
  free(found);
  return first;
}

// A debugging aid: a script file that runs before the page's own.
void insert_start_script(Shell *shell) {
  const char *path = getenv("VELT_DEBUG_JS_START");
  if (!path || !*path) return;
  Node *head = first_element(shell->doc, "head");
  if (!head) return;
  size_t len = 0;
  char *text = load_file(path, &len);
  if (!text) return;
  Node *script = velt_element_new(shell->doc, VELT_NS_HTML, "script");
  velt_node_append(script, velt_text_new(shell->doc, text, len));
  // Placing it before the head's first child puts it ahead of every script the page has in its
  // head. This runs before request_preloads, which walks the finished tree.
  velt_node_insert_before(head, script, velt_node_first_child(head));
  free(text);
  debug(1, "%s runs first", path);
}

std::string subresource_base(Shell *shell, Node *b) {
  // The page's own address is the fallback, both without a base element and when its href does not
  // resolve. A relative href is resolved against that address.
  std::string base = shell->url;
  if (b)
    if (char *resolved = velt_url_resolve(shell->url, velt_element_get_attr(b, "href"))) {
      base = resolved;
      free(resolved);
    }
  return base;
}

// The tag a preload selector begins with.
bool row_tag(const char *selector, const char *tag) {
  size_t n = strlen(tag);
  // The bracket test demands a whole tag name: "link" matches "link[rel...", but "i" does not
  // match "img[src]". Reading selector[n] stays in bounds because the first n characters were
  // equal.
  return strncasecmp(selector, tag, n) == 0 && selector[n] == '[';
}

// One walk of the document finds the first base and the elements of every
// row; the rows are then requested in their order, each in document order.
void request_preloads(Shell *shell) {
  bool scripts = shell_scripts_on(shell);
  std::string all = "base[href]";
  // Rows for scripts are left out when scripts are off, here and again in the second loop, so no
  // script is fetched that could not run.
  for (const auto &row : preloads)
    if (row.kind != 2 || scripts) all += std::string(", ") + row.selector;
  int32_t count = 0;
  Node **found = velt_query(shell->doc, all.c_str(), 0, &count);
  Node *first_base = nullptr;
  for (int32_t i = 0; i < count && !first_base; ++i)
    if (row_tag("base[href]", velt_element_name(found[i]))) first_base = found[i];
  std::string base = subresource_base(shell, first_base);
  for (const auto &row : preloads) {
    if (row.kind == 2 && !scripts) continue;
    for (int32_t i = 0; i < count; ++i) {
      // The result mixes elements of all rows, so each is checked against the current one, with
      // the cheap tag test ahead of the full selector match.
      if (!row_tag(row.selector, velt_element_name(found[i])) || !velt_element_matches(found[i], row.selector))
        continue;
      char *url = velt_url_resolve(base.c_str(), velt_element_get_attr(found[i], row.attr));
      // A data: address carries its own content and needs no request. resource_find makes repeats
      // cost nothing: an image used five times is requested once, and an address matched by two
      // rows keeps the kind of the earlier row.
      if (url && !starts_ci(url, "data:") && !resource_find(shell, url)) resource_add(shell, url, row.kind);
      free(url);
    }
  }
  free(found);
}

void log_page(Shell *shell, const FetchJob *job) {
  const NetResponse &r = job->response;
  if (job->ok)
    debug(1, "page %d %s, %zu bytes, %.2f s: %s", r.status, r.content_type, r.len,
          now_seconds() - shell->load_start, r.url);
  else
    debug(1, "page failed, %s: %s", r.message, job->url);
  debug_page(job->ok ? r.url : job->url);
}

// Must run before the new document is parsed: frames and resources of the old page go first, then
// the old document becomes prev_doc together with its scroll position. Just one earlier document
// is kept, so the previous prev_doc is freed before the pointer is replaced.
void clear_old_page(Shell *shell, const FetchJob *job) {
  shell_clear_frames(shell);
  shell_drop_resources(shell);
  shell->focus = nullptr;
  velt_node_free(shell->prev_doc);
  shell->prev_doc = shell->doc;
  shell->prev_scroll_y = shell->scroll_y;
  // The old document outlives this call as prev_doc, so its scripts are stopped explicitly.
  if (shell->doc) velt_script_stop(shell->doc);
  shell->doc = nullptr;
  shell->addr_class = job->ok ? job->response.addr_class : 0;
  shell->script_host.flags = shell_fetch_flags(shell);
}

}  // namespace

extern "C" {

void shell_begin_load(Shell *shell, const char *url, int32_t mode) {
  if (FetchSpool *spool = shell->spool) {
    // A spool that has become a download lives on under the download code, while an undecided one
    // is cancelled. Either way the shell lets go of the pointer. This needs the old load_url, so
    // it comes before that is replaced.
    if (spool_state(spool) != 0)
      download_check(shell, spool, shell->load_url);
    else
      cancel_spool(spool);
    shell->spool = nullptr;
  }
  // The scroll position is saved while hist_index still points at the page being left. Mode 0
  // skips this, as does a shell with no document or no history entry.
  if (shell->doc && mode != 0 && shell->hist_index >= 0)
    shell->hist_scroll[shell->hist_index] = shell->scroll_y;
  popup_close(shell);
  shell->load_start = now_seconds();
  shell->load_logged = 0;
  // Requests of the old load are dropped by its id before a new id is given. Zero means that this
  // shell has not loaded anything yet.
  if (shell->load_id != 0) fetch_drop(shell->load_id);
  // One counter serves all shells, because shell_route tells them apart by load id alone. Counting
  // starts at 1, which keeps 0 free.
  static int32_t load_counter;
  shell->load_mode = mode;
  shell->load_id = ++load_counter;
  // Copied before the old string is freed, since url may be that very string.
  char *copy = copy_text(url);
  free(shell->load_url);
  shell->load_url = copy;
  free(shell->load_error);
  shell->load_error = nullptr;
  free(shell->refresh_url);
  shell->refresh_url = nullptr;
}

void shell_open(Shell *shell, const char *url, const char *body, int32_t mode) {
  std::string at = url;  // url may point into the shell
  url = at.c_str();
  debug(1, "load%s %s", body ? " (POST)" : "", url);
  shell_begin_load(shell, url, mode);
  int32_t scheme;
  // The tests run from the most specific to the most general: built-in addresses, then registered
  // schemes, and whatever is left goes to the network. All but the last build their page before
  // returning; a network load finishes later through shell_take_jobs. The POST body reaches only
  // the settings, the login page and the network.
  if (strcmp(url, "about:velt") == 0)
    shell_page_from_string(shell, "about:velt", velt_page);
  else if (is_blank_page(url))
    shell_page_from_string(shell, url, "");
  else if (settings_get() && settings_url(url))
    open_settings(shell, body);
  else if (auth_url(url))
    open_login(shell, body);
  else if ((scheme = scheme_find(url)) >= 0) {
    FetchJob job;
    scheme_fetch(scheme, url, &job);
    shell_build_page(shell, &job);
    response_free(&job.response);
  } else {
    open_network(shell, url, body);
  }
}

void shell_page_from_string(Shell *shell, const char *url, const char *html) {
  std::string at = url;
  // The job lives on the stack and borrows its address from the local copy, so only the response
  // is released at the end. Built this way, generated text follows the same path as a fetched
  // page.
  FetchJob job{};
  job.url = at.data();
  job.ok = 1;
  NetResponse &r = job.response;
  snprintf(r.content_type, sizeof r.content_type, "text/html");
  snprintf(r.charset, sizeof r.charset, "UTF-8");
  snprintf(r.url, sizeof r.url, "%s", url);
  r.body = copy_text(html);
  r.len = strlen(r.body);
  r.cap = r.len + 1;
  // A frame's page from text (srcdoc, about:blank) lives at its parent's
  // address and reaches what its parent may reach.
  if (shell->parent) r.addr_class = shell->parent->addr_class;
  // The login page answers for the server that asked, so its form reaches it.
  else if (shell->login_url && auth_url(url)) r.addr_class = shell->login_class;
  shell_build_page(shell, &job);
  response_free(&r);
}

void shell_route(void) {
  while (FetchJob *job = fetch_done()) {
    // Downloads are recognised by spool before any owner is sought, because they go on after their
    // shell has started another load.
    if (ShellDownload *d = download_find(job->response.spool)) {
      download_finish(d, job);
      job_free(job);
      continue;
    }
    // Finished jobs of all shells come out of one source, so a call made for one shell also fills
    // the queues of the others. A job whose load no longer exists finds no owner and is freed.
    Shell *owner = shell_list;
    while (owner && owner->load_id != job->owner) owner = owner->next;
    if (owner)
      append_job(owner, job);
    else
      job_free(job);
  }
}

// While hold is set, the page's answer is parked in held_job and the current page stays, but
// resources are still delivered. The first call without hold releases the parked answer.
void shell_take_jobs(Shell *shell, int32_t hold) {
  if (!hold && shell->held_job) {
    FetchJob *job = shell->held_job;
    shell->held_job = nullptr;
    // The shell may have started another load while the answer was parked, and then it is stale
    // and only freed.
    if (job->owner == shell->load_id) shell_page_response(shell, job);
    job_free(job);
  }
  for (;;) {
    shell_route();
    FetchJob *job = pop_job(shell);
    if (!job) break;
    // Checked for each job, because handling an earlier one can start a new load and make the rest
    // of the queue stale.
    if (job->owner != shell->load_id) {
      job_free(job);
    } else if (job->tag != 0) {
      resource_arrived(shell, job);
      job_free(job);
    } else if (!hold) {
      shell_page_response(shell, job);
      job_free(job);
    } else {
      // At most one answer is parked; a newer one replaces it.
      job_free(shell->held_job);
      shell->held_job = job;
    }
  }
  if (hold || !shell->doc) return;
  // Two separate tests rather than an else, so a page that reaches state 3 in shell_page_ready can
  // start its scripts in the same pass if none are pending.
  if (shell->load_state == 2 && shell_pending(shell, 1) == 0) shell_page_ready(shell);
  if (shell->load_state == 3 && shell_pending(shell, 2) == 0) shell_start_scripts(shell);
}

void shell_page_response(Shell *shell, FetchJob *job) {
  // The job now answers for the spool. Clearing the shell's pointer stops the next
  // shell_begin_load from cancelling it or checking it a second time.
  if (job->response.spool && job->response.spool == shell->spool) shell->spool = nullptr;
  if (shell->parent) {
    frame_response(shell, job);
    return;
  }
  // Frames have already returned above, so a 401 inside a frame is shown as a page and never asks
  // for a login. On success the login page has been built and the job's body taken.
  if (ask_login(shell, job)) return;
  if (is_download(job))
    start_download(shell, job);
  else
    shell_build_page(shell, job);
}

void shell_build_page(Shell *shell, FetchJob *job) {
  int32_t mode = shell->load_mode;
  log_page(shell, job);
  clear_old_page(shell, job);
  NetResponse &r = job->response;
  free(shell->load_error);
  shell->load_error = nullptr;
  if (!job->ok) {
    std::string url = job->url;
    // The response's message is translated here. If there is none, the page shows an empty line
    // and load_error falls back to the general text.
    const char *message = r.message[0] ? page_tr(r.message) : "";
    set_url(shell, url);
    std::string page = error_page(shell, url.c_str(), message);
    shell->load_error = copy_text(message[0] ? message : page_tr("Cannot open this page"));
    shell->doc = velt_html_parse(page.data(), page.size(), nullptr);
  } else {
    // The address is set before parsing and before frames, user styles and preloads, which all
    // work from shell->url.
    set_url(shell, r.url[0] ? r.url : job->url);
    shell->doc = parse_answer(shell, job);
  }
  shell_net_update(shell);
  insert_start_script(shell);
  velt_document_frames(shell->doc, shell_frame_callback, shell);
  free(shell->user_css);
  shell->user_css = velt_ext_user_css(nullptr, shell->url);
  velt_ext_document(shell->doc, shell->url);
  history_update(shell, mode);
  shell->scroll_y = 0;
  request_preloads(shell);
  shell->load_state = 2;
  // Without pending style sheets the page is ready at once; otherwise shell_take_jobs makes this
  // call when the last one arrives.
  if (shell_pending(shell, 1) == 0) shell_page_ready(shell);
}

// Returns a new string that the caller frees. Quotes are left alone, so the result is meant for
// text between tags; image_page uses page_escaped for its attribute.
char *html_escape(const char *text) {
  std::string out;
  for (const char *p = text; *p; ++p) {
    if (*p == '&')
      out += "&amp;";
    else if (*p == '<')
      out += "&lt;";
    else if (*p == '>')
      out += "&gt;";
    else
      out += *p;
  }
  return copy_text(out.c_str());
}

void shell_auth_clear(Shell *shell) {
  free(shell->login_url);
  free(shell->login_body);
  free(shell->login_realm);
  free(shell->login_answer);
  // Everything from login_url to the end of login_charset is zeroed as one block, so the order of
  // fields in Shell matters: a field placed between them is reset too, and one that owns memory
  // also needs its own free above.
  size_t from = offsetof(Shell, login_url), to = offsetof(Shell, login_charset) + sizeof shell->login_charset;
  memset(reinterpret_cast<char *>(shell) + from, 0, to - from);
}

}  // extern "C"
