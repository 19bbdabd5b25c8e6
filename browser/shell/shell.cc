// Shells, the scheme table, address-bar text, the history and the exported
// load operations.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core.h"
#include "debug.h"
#include "settings.h"

// Keeps the process-wide list of shells and the table of scheme handlers, turns typed text into
// URLs, and records each shell's history. shell_init runs once, and the thread that calls it
// counts as the main one. Typed text, history steps and reloads all end in shell_open, whose last
// argument is the history mode: 1 adds an entry, 0 leaves the list as it is. A new shell joins
// shell_list, and shell_free unlinks it before releasing what it owns.
Shell *shell_list = nullptr;
int shell_wake_fd = -1;

namespace {

pthread_t main_thread;

struct Scheme {
  char name[32];
  ShellSchemeFn handler;
  void *user;
};
// Filled from the front and never shrunk, so an index from scheme_find stays valid for the life of
// the process.
Scheme schemes[8];
int scheme_count;

void ignore_text(void *, const char *) {}

// True for directories as well as files, since only the success of stat counts.
bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The engine library's file, found through one of its symbols.
std::string engine_library() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&velt_version), &info) == 0 || !info.dli_fname) return "";
  return info.dli_fname;
}

// Tries VELT_EXT_DIR, then the tree around the executable, then the tree around the engine
// library, and last a fixed system path. The environment value is taken unchecked.
std::string choose_ext_dir() {
  const char *env = getenv("VELT_EXT_DIR");
  if (env && *env) return env;
  for (const std::string &from : {std::string("/proc/self/exe"), engine_library()}) {
    if (from.empty()) continue;
    if (char *dir = ext_dir_find(from.c_str())) {
      std::string out = dir;
      free(dir);
      return out;
    }
  }
  return "/usr/lib/velt/ext";
}

bool blank(char c) {
  return c == ' ' || c == '\t';
}

// "file://" and the path with "#", "%" and "?" escaped.
std::string file_url(const std::string &path) {
  std::string out = "file://";
  for (char c : path) {
    if (c == '#' || c == '%' || c == '?') {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// The user's setting hides VELT_SEARCH even when it lacks "%s"; in that case the default is used,
// not the environment. settings_get does not load the file, so before loading only the environment
// and the default count.
const char *search_template() {
  const ShellSettings *s = settings_get();
  const char *t = nullptr;
  if (s && s->search[0])
    t = s->search;
  else
    t = getenv("VELT_SEARCH");
  return t && strstr(t, "%s") ? t : settings_default_search;
}

// Replaces the first "%s" only. The words "c++ tips" go in as "c%2B%2B+tips", so a typed plus is
// not mistaken for a space.
std::string search_url(const std::string &words) {
  std::string t = search_template();
  size_t at = t.find("%s");
  NetBuf encoded{};
  url_encode_append(&encoded, words.c_str());
  std::string out = t.substr(0, at) + (encoded.data ? encoded.data : "") + t.substr(at + 2);
  netbuf_free(&encoded);
  return out;
}

// A space always means a search. Without one, a dot or a colon marks an address, so "cats" is
// searched while "cats.org" and "localhost:8080" are opened; bare "localhost" is the one exception
// by name.
bool is_search(const std::string &text) {
  if (text.find(' ') != std::string::npos) return true;
  return text.find_first_of(".:") == std::string::npos && text != "localhost";
}

// An index of -1 with a count of 0 is the empty state that the history functions expect.
void free_history(Shell *shell) {
  for (int i = 0; i < shell->hist_count; ++i) free(shell->hist_url[i]);
  shell->hist_count = 0;
  shell->hist_index = -1;
}

void free_jobs(Shell *shell) {
  while (FetchJob *job = shell->jobs) {
    // The list moves on before the job is freed, because next lives inside the job.
    shell->jobs = job->next;
    job_free(job);
  }
  job_free(shell->held_job);
  shell->held_job = nullptr;
}

// Walks the links rather than the shells, so removing the head needs no special case. A shell that
// is not in the list changes nothing.
void unlink_shell(Shell *shell) {
  for (Shell **link = &shell_list; *link; link = &(*link)->next)
    if (*link == shell) {
      *link = shell->next;
      return;
    }
}

}  // namespace

extern "C" {

// Null becomes an empty string and a failed allocation ends the process, so callers need no null
// check. The caller frees the copy.
char *copy_text(const char *text) {
  char *copy = strdup(text ? text : "");
  if (!copy) abort();
  return copy;
}

Shell *top_shell(Shell *shell) {
  while (shell->parent) shell = shell->parent;
  return shell;
}

int starts_ci(const char *text, const char *prefix) {
  return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

int shell_on_main_thread(void) {
  return pthread_equal(pthread_self(), main_thread) != 0;
}

// The monotonic clock ignores changes of the wall time, so differences are usable as durations but
// the value is not a date.
double now_seconds(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Climbs at most four parent directories from the resolved path, looking for lib/velt/velt.h. For
// "/opt/v/bin/velt" it tests "/opt/v/bin", then "/opt/v"; if the header is there, the answer is
// "/opt/v/ext". The first directory with the header decides: without an ext beside it the result
// is null. The root itself is never tested. The caller frees the result.
char *ext_dir_find(const char *path) {
  char real[PATH_MAX];
  if (!realpath(path, real) || strlen(real) > 4096) return nullptr;
  std::string dir = real;
  for (int i = 0; i < 4; ++i) {
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0) return nullptr;
    dir.resize(slash);
    if (!exists(dir + "/lib/velt/velt.h")) continue;
    std::string ext = dir + "/ext";
    return exists(ext) ? copy_text(ext.c_str()) : nullptr;
  }
  return nullptr;
}

int shell_init(void) {
  // A descriptor already held means the setup is done; running it again would start the fetches
  // twice.
  if (shell_wake_fd >= 0) return shell_wake_fd;
  debug_init();
  main_thread = pthread_self();
  downloads_sweep();
  std::string dir = choose_ext_dir();
  int count = velt_ext_load_dir(dir.c_str());
  debug(1, "velt %s, %d extensions from %s", velt_version(), count, dir.c_str());
  shell_wake_fd = fetch_start(6);
  return shell_wake_fd;
}

Shell *shell_new(const ShellHost *host, void *host_user, int32_t scripts) {
  Shell *shell = static_cast<Shell *>(calloc(1, sizeof *shell));
  if (!shell) abort();
  // The table is copied, so the host's own struct need not outlive this call. The three text
  // callbacks get a stub and can be called without a null check; the other callbacks may stay
  // null.
  if (host) shell->host = *host;
  if (!shell->host.title) shell->host.title = ignore_text;
  if (!shell->host.url) shell->host.url = ignore_text;
  if (!shell->host.status) shell->host.status = ignore_text;
  shell->host_user = host_user;
  shell->script_host = {shell,          shell_script_fetch, shell_window_request, shell_console,
                        shell_viewport, shell_set_scroll,   shell_history_url,    0,
                        shell_save_data};
  shell->scripts = scripts;
  shell->hist_index = -1;
  shell->view_w = 1024;
  shell->view_h = 734;
  shell->zoom = 1.0f;
  shell->repaint_all = 1;
  shell->net = shell_net_new();
  shell->next = shell_list;
  shell_list = shell;
  return shell;
}

void shell_free(Shell *shell) {
  if (!shell) return;
  unlink_shell(shell);
  // The transfer may still be running on the spool in another thread, so it is only told to stop
  // through an atomic flag and is not freed here.
  if (shell->spool) __atomic_store_n(&shell->spool->cancel, 1, __ATOMIC_RELAXED);
  downloads_forget_shell(shell);
  shell_clear_frames(shell);
  velt_node_free(shell->doc);
  velt_node_free(shell->prev_doc);
  shell_drop_resources(shell);
  free(shell->user_css);
  free(shell->load_url);
  free(shell->load_error);
  free_history(shell);
  free_jobs(shell);
  free(shell->nav_url);
  free(shell->window_url);
  free(shell->refresh_url);
  shell_auth_clear(shell);
  free(shell->find_text);
  free(shell->sel_rects);
  popup_close(shell);
  shell_net_free(shell->net);
  free(shell);
}

// Registering a known name, in any letter case, replaces its handler even when the table is full.
// A new name is silently ignored when all 8 slots are taken or when it exceeds 31 characters, the
// most that fits with the terminator.
void shell_scheme(const char *name, ShellSchemeFn handler, void *user) {
  for (int i = 0; i < scheme_count; ++i)
    if (strcasecmp(schemes[i].name, name) == 0) {
      schemes[i].handler = handler;
      schemes[i].user = user;
      return;
    }
  if (scheme_count == 8 || strlen(name) > 31) return;
  Scheme &s = schemes[scheme_count++];
  snprintf(s.name, sizeof s.name, "%s", name);
  s.handler = handler;
  s.user = user;
}

int32_t scheme_find(const char *url) {
  const char *colon = strchr(url, ':');
  if (!colon) return -1;
  size_t n = static_cast<size_t>(colon - url);
  for (int i = 0; i < scheme_count; ++i)
    if (strlen(schemes[i].name) == n && strncasecmp(schemes[i].name, url, n) == 0) return i;
  return -1;
}

// Answers a registered scheme at once by filling the job as if a fetch had finished. The index
// must come from scheme_find and not be -1. On failure ok stays 0 and the message is set.
void scheme_fetch(int32_t index, const char *url, FetchJob *job) {
  *job = FetchJob{};
  // Borrowed, not copied: the job's url is valid only as long as the caller's string.
  job->url = const_cast<char *>(url);
  NetResponse *r = &job->response;
  snprintf(r->url, sizeof r->url, "%s", url);
  char *data = nullptr;
  size_t len = 0;
  const Scheme &s = schemes[index];
  if (s.handler(s.user, url, &data, &len, r->content_type, sizeof r->content_type) != 0 || !data) {
    free(data);
    r->content_type[0] = '\0';
    snprintf(r->message, sizeof r->message, "not found");
    return;
  }
  // The body keeps the NetResponse promise of a NUL after the data.
  char *body = static_cast<char *>(realloc(data, len + 1));
  if (!body) abort();
  body[len] = '\0';
  job->ok = 1;
  r->status = 200;
  r->body = body;
  r->len = len;
  r->cap = len + 1;
  // The handler wrote into this buffer, so the terminator is forced before any string function
  // reads it.
  r->content_type[sizeof r->content_type - 1] = '\0';
  char *type = r->content_type;
  if (!type[0]) snprintf(type, sizeof r->content_type, "text/html");
  // Splits the parameters off the media type: "text/plain ; charset=utf-8" leaves charset "utf-8"
  // and type "text/plain", with the space before the semicolon trimmed.
  if (char *semi = strchr(type, ';')) {
    if (const char *cs = strstr(semi, "charset=")) {
      cs += 8;
      int n = static_cast<int>(strcspn(cs, " ;"));
      snprintf(r->charset, sizeof r->charset, "%.*s", n, cs);
    }
    *semi = '\0';
    for (size_t n = strlen(type); n > 0 && type[n - 1] == ' '; --n) type[n - 1] = '\0';
  }
}

// Decides whether the current page may lead to url. A shell with no page yet may open anything.
// Settings, login and file URLs, and those of registered schemes, are reachable only from a page
// of the same kind; other URLs are open to every page.
int32_t shell_url_allowed(Shell *shell, const char *url) {
  const char *from = shell->url;
  if (!from[0]) return 1;
  if (settings_url(url)) return settings_url(from);
  if (auth_url(url)) return auth_url(from);
  if (starts_ci(url, "file:")) return starts_ci(from, "file:");
  int32_t scheme = scheme_find(url);
  if (scheme >= 0) return scheme_find(from) == scheme;
  return 1;
}

int32_t shell_may_open(Shell *shell, const char *url) {
  return shell_url_allowed(shell, url);
}

void url_encode_append(NetBuf *out, const char *text) {
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
    if (isalnum(*p) || strchr("*-._", *p))
      netbuf_add(out, p, 1);
    else if (*p == ' ')
      netbuf_add(out, "+", 1);
    else
      netbuf_addf(out, "%%%02X", *p);
  }
  // Gives empty text a buffer too, so that callers find an empty string in data.
  if (!out->data) netbuf_add(out, "", 0);
}

void url_encode_pair(NetBuf *out, const char *name, const char *value) {
  // The separator depends on what is already in the buffer, so pairs can be added one by one to an
  // initially empty one.
  if (out->len) netbuf_add(out, "&", 1);
  url_encode_append(out, name);
  netbuf_add(out, "=", 1);
  url_encode_append(out, value);
}

// RFC 3986 section 3.1: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
static bool has_scheme(const char *text) {
  if (!isalpha(static_cast<unsigned char>(text[0]))) return false;
  const char *p = text + 1;
  while (isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.') ++p;
  return *p == ':';
}

char *shell_path_url(const char *arg) {
  char real[PATH_MAX];
  // A leading slash skips the scheme test, so "/a:b" is still tried as a path, while a relative
  // "a:b" counts as a URL. realpath fails for a path that does not exist, which gives null.
  if (!arg || !*arg || (arg[0] != '/' && has_scheme(arg)) || !realpath(arg, real)) return nullptr;
  return copy_text(file_url(real).c_str());
}

void shell_go(Shell *shell, const char *typed) {
  std::string text = typed ? typed : "";
  size_t first = 0, end = text.size();
  while (first < end && blank(text[first])) ++first;
  while (end > first && blank(text[end - 1])) --end;
  text = text.substr(first, end - first);
  if (text.empty()) return;
  std::string url;
  if (text.find("://") != std::string::npos || text.rfind("about:", 0) == 0)
    url = text;
  else if (text[0] == '/')
    url = file_url(text);
  else if (is_search(text))
    url = search_url(text);
  else
    url = "https://" + text;
  shell_open(shell, url.c_str(), nullptr, 1);
}

void history_update(Shell *shell, int32_t mode) {
  if (mode == 0) return;
  // A replace with no entry yet falls through and is added like a push.
  if (mode == 2 && shell->hist_index >= 0) {
    free(shell->hist_url[shell->hist_index]);
    shell->hist_url[shell->hist_index] = copy_text(shell->url);
    shell->hist_scroll[shell->hist_index] = 0;
    return;
  }
  // A new page drops the forward entries: at index 2 of 5, entries 3 and 4 are freed, the page
  // goes into slot 3 and the count becomes 4.
  for (int i = shell->hist_index + 1; i < shell->hist_count; ++i) free(shell->hist_url[i]);
  // Slot 255 is the last of 256, so the oldest entry is dropped and the others move down by one.
  // URLs and scroll offsets must move together to stay paired.
  if (shell->hist_index == 255) {
    free(shell->hist_url[0]);
    memmove(shell->hist_url, shell->hist_url + 1, 255 * sizeof shell->hist_url[0]);
    memmove(shell->hist_scroll, shell->hist_scroll + 1, 255 * sizeof shell->hist_scroll[0]);
    --shell->hist_index;
  }
  ++shell->hist_index;
  shell->hist_url[shell->hist_index] = copy_text(shell->url);
  shell->hist_scroll[shell->hist_index] = 0;
  shell->hist_count = shell->hist_index + 1;
}

void shell_history_go(Shell *shell, int32_t offset) {
  // The 64-bit sum cannot overflow, whatever offset is passed.
  int64_t target = static_cast<int64_t>(shell->hist_index) + offset;
  if (target < 0 || target >= shell->hist_count) return;
  // The offset is saved under the old index, so this must come before the index moves.
  shell->hist_scroll[shell->hist_index] = shell->scroll_y;
  shell->hist_index = static_cast<int32_t>(target);
  shell_open(shell, shell->hist_url[target], nullptr, 0);
}

void shell_history(Shell *shell, int32_t offset) {
  shell_history_go(shell, offset);
}

int32_t shell_can_go(Shell *shell, int32_t offset) {
  int64_t target = static_cast<int64_t>(shell->hist_index) + offset;
  if (offset == 0 || target < 0) return 0;
  return target < shell->hist_count;
}

void shell_reload(Shell *shell) {
  shell->reloading = 1;
  std::string url = shell->url;  // shell_open may rewrite the field
  shell_open(shell, url.c_str(), nullptr, 0);
  shell->reloading = 0;
}

void shell_load(Shell *shell, const char *url) {
  shell_open(shell, url, nullptr, 1);
}

void shell_load_html(Shell *shell, const char *html, const char *url) {
  if (!url || !*url) url = "about:blank";
  debug(1, "load html at %s", url);
  // The caller may pass the shell's own URL text, so a copy is used across the start of the load.
  std::string at = url;
  shell_begin_load(shell, at.c_str(), 1);
  shell_page_from_string(shell, at.c_str(), html ? html : "");
}

const char *shell_url(Shell *shell) {
  return shell->url;
}

const char *shell_load_error(Shell *shell) {
  return shell->load_error;
}

// A page still being requested counts as one more item. The text lives in the shell and is
// overwritten by the next call.
int32_t shell_loading(Shell *shell, const char **text) {
  int32_t n = shell_pending(shell, -1) + (shell->load_state == 1);
  snprintf(shell->status, sizeof shell->status, "Loading%s (%d)...",
           shell->load_state == 1 ? " the page" : "", n);
  if (text) *text = shell->status;
  return n;
}

// Combines the shell's own private and frame bits with the class of the page's address: 4 for
// public, 8 for local.
uint32_t shell_fetch_flags(Shell *shell) {
  uint32_t flags = static_cast<uint32_t>(shell->private_bits | shell->frame_flags);
  if (shell->addr_class == NET_PUBLIC) flags |= 4;
  if (shell->addr_class == NET_LOCAL) flags |= 8;
  return flags;
}

int32_t shell_private(Shell *shell) {
  // The bit must be set first, because the flags handed to scripts and to the network state are
  // computed from it.
  shell->private_bits = 2;
  shell->script_host.flags = shell_fetch_flags(shell);
  shell_net_update(shell);
  return static_cast<int32_t>(shell->script_host.flags);
}

int32_t shell_forget_logins(int32_t private_) {
  net_auth_clear(private_);
  return 0;
}

// Needs the shell's own switch, the user's setting and a script extension. Settings that are not
// loaded yet do not forbid scripts.
int32_t shell_scripts_on(Shell *shell) {
  const ShellSettings *s = settings_get();
  return shell->scripts && (!s || s->scripts) && velt_ext_get(VELT_EXT_SCRIPT, 0);
}

// Null means the file could not be opened; an empty file gives a buffer of length 0. The caller
// frees the result, and len may be null.
char *load_file(const char *path, size_t *len) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  NetBuf b{};
  char block[65536];
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    // A read interrupted by a signal is retried, otherwise the file would be cut short.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    netbuf_add(&b, block, static_cast<size_t>(n));
  }
  close(fd);
  if (!b.data) netbuf_add(&b, "", 0);
  if (len) *len = b.len;
  return b.data;
}

}  // extern "C"
