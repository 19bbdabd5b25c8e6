// The shell's network side: URL splitting, guarded TCP and TLS connections,
// the keep-alive pool, and the records the HTTP client fills.
#pragma once

#include <gnutls/gnutls.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <time.h>

#include "velt.h"

#ifdef __cplusplus
extern "C" {
#endif

// A split http/https URL. path (path and query, never the fragment) is owned
// by the user of the split and freed with free().
typedef struct NetUrl {
  char scheme[16];
  char host[256];
  char port[8];
  char *path;
} NetUrl;

// One connection: fd is -1 when closed, session NULL for plain TCP.
typedef struct NetConn {
  int fd;
  gnutls_session_t session;
  int addr_class;
  time_t returned_at;
} NetConn;

// Diverts a page load's body into a file.
typedef struct FetchSpool {
  char path[4096];
  int fd;
  char *headers;
  int64_t length;
  int64_t received;
  int state;  // 0 idle, 1 writing, 2 complete, 3 failed
  int cancel;
} FetchSpool;

// The answer to one request. body and headers are owned (response_free).
typedef struct NetResponse {
  int status;
  char *body;
  size_t len;
  size_t cap;
  char content_type[128];
  char charset[64];
  char url[4096];
  char *headers;
  char message[256];
  int login_sent;
  int addr_class;
  FetchSpool *spool;
  int truncated;
} NetResponse;

// Address classes; a connection level admits classes up to itself.
enum { NET_PUBLIC = 0, NET_LOCAL = 1, NET_THIS_MACHINE = 2 };

int url_split(const char *url, NetUrl *out);
// "scheme://host:port", lower-cased, into a 300-byte buffer.
int url_origin(const char *url, char *out);
int url_same_origin(const char *a, const char *b);

int net_addr_class(const struct sockaddr *addr);
// A connected socket (blocking), or -1 with resp->message set.
int conn_open(const char *host, const char *port, int level, int *addr_class, NetResponse *resp);
int conn_tls_start(NetConn *conn, const char *host, NetResponse *resp);
void conn_close(NetConn *conn);

int pool_take(const char *key, int level, time_t now, NetConn *out);
void pool_put(const char *key, NetConn conn);
int net_preconnect(const char *url, int wanted);

void response_free(NetResponse *resp);

// Growable bytes {data, len, cap}: capacity 16384, then doubling; a NUL
// always follows the data. Allocation failure aborts.
typedef struct NetBuf {
  char *data;
  size_t len;
  size_t cap;
} NetBuf;

void netbuf_add(NetBuf *buf, const void *bytes, size_t n);
void netbuf_addf(NetBuf *buf, const char *format, ...) __attribute__((format(printf, 2, 3)));
void netbuf_free(NetBuf *buf);

// One request: 0 with an answer (whatever its status), -1 with message set.
int net_fetch(const Request *req, NetResponse *resp);
// The engine-facing form; the user value is ignored.
int net_request(void *user, const Request *req, Response *out);
// Sets the URL blocking switch (starts on) and returns it.
int net_blocking(int on);
// Limits of every HTTP fetch: the overall deadline in seconds (60), and the
// minimum rate after the first byte, rate_bytes in each rate_seconds (1024
// in 10); a value of 0 or less keeps that limit as it is.
void net_limits(int deadline_seconds, int rate_bytes, int rate_seconds);
// Free space in bytes a body written to a spool file leaves on its file
// system (1 GiB unless set); an answer announcing more than the rest is refused.
void net_download_reserve(long long bytes);

// Header routines over raw header text whose lines end in "\n".
char *header_find(const char *text, const char *name);
size_t header_value_length(const char *value);
int header_has_token(const char *value, size_t length, const char *token);
int header_ends_chunked(const char *value, size_t length);
int http_token(const char *text, size_t length);

// The origin text a page's Origin line must equal ("null" when unknown).
void net_page_origin(const char *url, char out[300]);
// Appends the extra header lines a page may send, each ended by CRLF.
void net_filter_extra(const char *lines, const char *page_origin, NetBuf *out);
// The Accept-Language line for a locale name, into 96 bytes.
void net_accept_language_for(const char *locale, char out[96]);
// The process's line, built once from LC_ALL, LC_MESSAGES or LANG.
const char *net_accept_language(void);

// 1 when an answer with these header lines is shown inline, 0 when saved.
int net_shown(const char *headers);
// 1 when the document may be shown inside every ancestor (URLs, nearest first).
int net_framable(const char *headers, const char *doc_url, const char *const *ancestors, int count);
// 1 when one frame-ancestors source expression admits the ancestor.
int csp_source_matches(const char *source, size_t length, const char *ancestor, const char *doc_url);

// The HTTP cache (key = origin, a space and the URL).
int cache_get(const char *key, int force, int level, NetResponse *resp, char *validators, size_t size);
void cache_put(const char *key, const NetResponse *resp, time_t request_time);
int cache_revalidated(const char *key, NetResponse *resp, time_t request_time);
void cache_drop(const char *url);
// The counters and the bytes the cache holds, read together.
void cache_stats(uint64_t *hits, uint64_t *revalidated, uint64_t *misses, uint64_t *bytes);
// Seconds an answer stays fresh (h its header lines, e those of the stored
// answer or NULL), or -1 when it may not be stored.
long cache_lifetime(const char *h, const char *e, time_t request_time, time_t now);
// The date in the header line of that lower-case name, or -1.
time_t http_date_parse(const char *headers, const char *name);

// Stored Basic logins, most recent first; the login mutex guards them.
typedef struct LoginEntry {
  char origin[300];
  char *encoded;  // Base64 of "user:password"; NULL: a free entry
  uint32_t private_;
} LoginEntry;

extern pthread_mutex_t login_mutex;
// The caller holds login_mutex.
LoginEntry *auth_lookup(const char *origin, int private_);
int net_auth_set(const char *url, const char *user, const char *password, int private_);
// Wipes every stored login of the private (non-zero) or the normal set.
void net_auth_clear(int private_);
// Wipes the stored login of the URL's origin in that set, if any.
void net_auth_forget(const char *url, int private_);
// 1 when the header lines carry a Basic challenge; its realm (maybe empty)
// goes into the buffer.
int net_auth_basic(const char *headers, char *realm, size_t size);
// 1 for "about:auth" in any case, alone or followed by "?" or "#".
int auth_url(const char *url);
// The page about:auth for a login asked by url (new text).
char *auth_page(const char *url, const char *realm, const char *message);
// 1 with the user name and password (the caller's to free), 0 when the
// form was cancelled, -1 when a field is missing.
int auth_form(const char *body, char **user, char **password);


#ifdef __cplusplus
}
#endif
