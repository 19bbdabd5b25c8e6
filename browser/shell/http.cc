// HTTP/1.1 over TCP and TLS: request text, connections from the pool,
// framing, file diversion, content decoding, cookies and redirects.
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "debug.h"
#include "fetch_internal.h"

bool net_write_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

namespace {

constexpr size_t message_cap = 0x10000000;  // 256 MiB in memory
constexpr int max_hops = 10;
constexpr int max_interim = 10;  // 1xx answers accepted per hop

std::atomic<int> deadline_seconds{60}, rate_bytes{1024}, rate_seconds{10};
std::atomic<long long> download_reserve{1LL << 30};
const char no_space[] = "not enough free space";

// Bytes that may still be written to the file's file system, keeping the
// reserve free; a file system that cannot tell does not limit.
long long room_left(int fd) {
  struct statvfs v;
  if (fstatvfs(fd, &v) != 0) return LLONG_MAX;
  long long free_bytes = static_cast<long long>(v.f_bavail) * static_cast<long long>(v.f_frsize);
  return free_bytes - download_reserve.load(std::memory_order_relaxed);
}

double monotonic() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

enum Framing { FRAME_LENGTH, FRAME_CHUNKED, FRAME_TO_END };

// What stays the same or changes across the hops of one fetch.
struct Fetch {
  const Request *req;
  NetResponse *resp;
  std::string url, method;
  const char *body;
  size_t body_len;
  std::string extra;  // extra header lines ("" when none)
  int level;
  bool no_cookies, priv;
  double deadline_at = 0;  // monotonic end of the whole fetch
};

// One hop's connection and received message.
struct Hop {
  NetUrl split{};
  char pool_key[300] = "";
  NetConn conn{-1, nullptr, 0, 0};
  bool pooled = false;
  NetBuf in{};
  size_t block_len = 0;  // 0 until the header block is parsed
  size_t scan_from = 0;  // where the search for the block's end resumes
  std::string block;
  int status = 0;
  Framing framing = FRAME_TO_END;
  long long length = -1;    // the announced Content-Length, -1 when none
  bool keep_alive = false;
  bool complete = false;
  bool end_now = false;     // a bad chunk: stop reading at once
  size_t chunk_pos = 0;     // next chunk-size line when walking
  bool diverting = false;
  long long written = 0;
  int interim = 0;             // 1xx answers dropped so far
  const char *why = nullptr;   // a limit that failed the hop
  double window_start = 0;     // the rate window, from the first byte
  long long window_bytes = 0;  // bytes received in it
  ~Hop() {
    free(split.path);
    netbuf_free(&in);
  }
};

bool is(const std::string &a, const char *b) { return a == b; }

// "HTTP/x NNN": the status code has at most three digits; false when the line
// is not a status line.
bool status_line(const char *line, int *status) {
  int at = -1;
  if (sscanf(line, "HTTP/%*s %n", &at) != 0 || at < 0) return false;
  const char *p = line + at;
  int value = 0, digits = 0;
  while (isdigit(static_cast<unsigned char>(p[digits]))) {
    if (++digits > 3) return false;
    value = value * 10 + (p[digits - 1] - '0');
  }
  if (!digits) return false;
  *status = value;
  return true;
}

int cancelled(const FetchSpool *s) {
  return std::atomic_ref<int>(const_cast<int &>(s->cancel)).load(std::memory_order_relaxed);
}
void set_state(FetchSpool *s, int state) { std::atomic_ref<int>(s->state).store(state, std::memory_order_relaxed); }
void add_received(FetchSpool *s, long long n) {
  std::atomic_ref<int64_t>(s->received).fetch_add(n, std::memory_order_relaxed);
}

// Hex digits at p; *over when the value passes 0x10000000 (never wraps).
size_t read_hex(const char *p, const char *end, unsigned long long *value, bool *over) {
  size_t n = 0;
  *value = 0;
  *over = false;
  for (; p + n < end && isxdigit(static_cast<unsigned char>(p[n])); ++n) {
    int c = p[n];
    int d = isdigit(c) ? c - '0' : (tolower(c) - 'a' + 10);
    if (!*over) *value = *value * 16 + static_cast<unsigned>(d);
    if (*value > 0x10000000) *over = true;
  }
  return n;
}

// --- request text ---------------------------------------------------------

void add_login(Fetch &f, NetBuf *out) {
  f.resp->login_sent = 0;
  const char *page = f.req->page_url;
  char origin[300];
  if (header_find(f.extra.c_str(), "Authorization") || f.no_cookies) return;
  if (page && !url_same_origin(page, f.url.c_str())) return;
  if (url_origin(f.url.c_str(), origin) != 0) return;
  pthread_mutex_lock(&login_mutex);
  if (LoginEntry *e = auth_lookup(origin, f.priv)) {
    netbuf_addf(out, "Authorization: Basic %s\r\n", e->encoded);
    f.resp->login_sent = 1;
  }
  pthread_mutex_unlock(&login_mutex);
}

void build_request(Fetch &f, const Hop &h, const std::string &extra, NetBuf *out) {
  const NetUrl &u = h.split;
  bool https = strcmp(u.scheme, "https") == 0;
  bool default_port = strcmp(u.port, https ? "443" : "80") == 0;
  netbuf_addf(out, "%s ", f.method.c_str());
  netbuf_add(out, u.path, strlen(u.path));
  netbuf_addf(out,
              " HTTP/1.1\r\nHost: %s%s%s\r\nUser-Agent: Mozilla/5.0 (X11; Linux) Velt/0.1\r\n"
              "Accept-Encoding: gzip, deflate%s\r\n",
              u.host, default_port ? "" : ":", default_port ? "" : u.port, https ? ", br" : "");
  if (!header_find(extra.c_str(), "Accept")) netbuf_addf(out, "Accept: text/html,application/xhtml+xml,*/*;q=0.8\r\n");
  if (!header_find(extra.c_str(), "Accept-Language")) netbuf_addf(out, "%s", net_accept_language());
  const char *page = f.req->page_url ? f.req->page_url : f.url.c_str();
  if (!f.no_cookies) {
    if (char *cookie = velt_cookies_get(f.url.c_str(), page, f.priv ? 2 : 0)) {
      netbuf_addf(out, "Cookie: %s\r\n", cookie);
      free(cookie);
    }
  }
  add_login(f, out);
  char origin[300];
  net_page_origin(page, origin);
  net_filter_extra(extra.c_str(), origin, out);
  if (f.body) {
    if (!header_find(extra.c_str(), "Content-Type"))
      netbuf_addf(out, "Content-Type: application/x-www-form-urlencoded\r\n");
    netbuf_addf(out, "Content-Length: %zu\r\n", f.body_len);
  } else if (is(f.method, "POST") || is(f.method, "PUT") || is(f.method, "PATCH")) {
    netbuf_addf(out, "Content-Length: 0\r\n");
  }
  netbuf_add(out, "\r\n", 2);
  if (f.body) netbuf_add(out, f.body, f.body_len);
}

// --- connections ----------------------------------------------------------

bool input_pending(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// A pooled connection is usable when it shows no pending input; on TLS,
// records that carry no data (tickets) are consumed first.
bool pooled_usable(NetConn &c) {
  for (int round = 0; round < 16; ++round) {
    if (!input_pending(c.fd)) return true;
    if (!c.session) return false;
    int flags = fcntl(c.fd, F_GETFL);
    fcntl(c.fd, F_SETFL, flags | O_NONBLOCK);
    char byte;
    ssize_t n = gnutls_record_recv(c.session, &byte, 1);
    fcntl(c.fd, F_SETFL, flags);
    if (n != GNUTLS_E_AGAIN && n != GNUTLS_E_INTERRUPTED) return false;
  }
  return false;
}

// Takes a pooled connection or opens one; -1 ends the fetch (message set).
int connect_hop(Fetch &f, Hop &h) {
  h.pooled = false;
  NetConn c{-1, nullptr, 0, 0};
  if (pool_take(h.pool_key, f.level, time(nullptr), &c)) {
    if (pooled_usable(c)) {
      h.conn = c;
      h.pooled = true;
      return 0;
    }
    conn_close(&c);
  }
  c.fd = conn_open(h.split.host, h.split.port, f.level, &c.addr_class, f.resp);
  if (c.fd < 0) return -1;
  if (strcmp(h.split.scheme, "https") == 0 && conn_tls_start(&c, h.split.host, f.resp) != 0) {
    conn_close(&c);
    return -1;
  }
  h.conn = c;
  return 0;
}

bool send_all(NetConn &c, const NetBuf &req) {
  size_t off = 0;
  while (off < req.len) {
    ssize_t n;
    if (c.session) {
      n = gnutls_record_send(c.session, req.data + off, req.len - off);
      if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
    } else {
      n = send(c.fd, req.data + off, req.len - off, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
    }
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// The wait for the next read in ms (at most 20 s), or -1 with h.why set
// when the deadline has passed or the last rate window brought too little.
// A body diverted to a file (a download) has no deadline, only the rate.
int next_wait(const Fetch &f, Hop &h) {
  double now = monotonic(), end = now + 20.0;
  if (!h.diverting) {
    if (now >= f.deadline_at) {
      h.why = "timed out";
      return -1;
    }
    end = std::min(end, f.deadline_at);
  }
  if (h.window_start > 0) {
    double window_end = h.window_start + rate_seconds.load(std::memory_order_relaxed);
    if (now >= window_end) {
      if (h.window_bytes < rate_bytes.load(std::memory_order_relaxed)) {
        h.why = "timed out";
        return -1;
      }
      h.window_start = now;
      h.window_bytes = 0;
      window_end = now + rate_seconds.load(std::memory_order_relaxed);
    }
    end = std::min(end, window_end);
  }
  return static_cast<int>((end - now) * 1000) + 1;
}

// Reads one block into the buffer; false at a timeout, the end or an error
// (with h.why set when a limit ended it).
bool receive_some(const Fetch &f, Hop &h) {
  char buf[16384];
  NetConn &c = h.conn;
  bool buffered = c.session && gnutls_record_check_pending(c.session) > 0;
  for (bool ready = buffered; !ready;) {
    int wait = next_wait(f, h);
    if (wait < 0) return false;
    pollfd p{c.fd, POLLIN, 0};
    int rc;
    do rc = poll(&p, 1, wait);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) return false;
    ready = rc > 0;
    // Only the full 20 s without data ends the reading by itself.
    if (!ready && wait > 20000) return false;
  }
  ssize_t n;
  if (c.session) {
    do n = gnutls_record_recv(c.session, buf, sizeof buf);
    while (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED);
  } else {
    do n = recv(c.fd, buf, sizeof buf, 0);
    while (n < 0 && errno == EINTR);
  }
  if (n <= 0) return false;
  if (h.window_start == 0) h.window_start = monotonic();
  h.window_bytes += n;
  netbuf_add(&h.in, buf, static_cast<size_t>(n));
  return true;
}

// --- the header block -----------------------------------------------------

// The Content-Length digits when valid and the same on every line, else -1.
long long content_length(const char *block) {
  const char *v = header_find(block, "Content-Length");
  if (!v) return -2;
  size_t n = header_value_length(v);
  std::string digits(v, n);
  if (n < 1 || n > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  long long len = atoll(digits.c_str());
  if (len > 0x10000000) return -1;
  for (const char *w = header_find(v, "Content-Length"); w; w = header_find(w, "Content-Length"))
    if (std::string(w, header_value_length(w)) != digits) return -1;
  return len;
}

void set_framing(Fetch &f, Hop &h) {
  const char *b = h.block.c_str();
  h.keep_alive = strncmp(b, "HTTP/1.1", 8) == 0;
  if (const char *c = header_find(b, "Connection")) {
    size_t n = header_value_length(c);
    if (header_has_token(c, n, "close"))
      h.keep_alive = false;
    else if (header_has_token(c, n, "keep-alive"))
      h.keep_alive = true;
  }
  long long cl = content_length(b);
  h.length = cl >= 0 ? cl : -1;
  if (is(f.method, "HEAD") || h.status == 204 || h.status == 304) {
    h.framing = FRAME_LENGTH;
    h.length = 0;
  } else if (const char *te = header_find(b, "Transfer-Encoding")) {
    if (header_ends_chunked(te, header_value_length(te))) {
      h.framing = FRAME_CHUNKED;
      if (cl != -2) h.keep_alive = false;
    } else {
      h.framing = FRAME_TO_END;
      h.keep_alive = false;
    }
  } else if (cl >= 0) {
    h.framing = FRAME_LENGTH;
  } else {
    h.framing = FRAME_TO_END;
    h.keep_alive = false;
  }
}

// The announced Content-Length for the free-space check, also past what the
// framing accepts; -1 when there is no plain number.
long long announced_length(const char *block) {
  const char *v = header_find(block, "Content-Length");
  if (!v) return -1;
  size_t n = header_value_length(v);
  if (n < 1 || n > 18) return -1;
  long long len = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!isdigit(static_cast<unsigned char>(v[i]))) return -1;
    len = len * 10 + (v[i] - '0');
  }
  return len;
}

void start_diversion(Fetch &f, Hop &h) {
  FetchSpool *s = f.resp->spool;
  const char *b = h.block.c_str();
  if (!s || h.status < 200 || h.status > 299 || h.framing == FRAME_CHUNKED || is(f.method, "HEAD") ||
      header_find(b, "Content-Encoding") || net_shown(b) != 0)
    return;
  int fd = mkstemp(s->path);
  if (fd < 0) return;
  fchmod(fd, 0644);
  s->fd = fd;
  free(s->headers);
  s->headers = strdup(b);
  if (!s->headers) abort();
  s->length = h.length;
  std::atomic_ref<int64_t>(s->received).store(0, std::memory_order_relaxed);
  set_state(s, 1);
  h.diverting = true;
  if (announced_length(b) > room_left(fd)) {
    h.why = no_space;
    h.end_now = true;
  }
}

// The length of the header block up to its empty line (CRLF or a bare LF
// ending each line), or 0 while it is incomplete.
size_t block_end(std::string_view got, size_t from) {
  for (size_t i = got.find('\n', from); i != std::string_view::npos; i = got.find('\n', i + 1)) {
    if (i + 1 < got.size() && got[i + 1] == '\n') return i + 2;
    if (i + 2 < got.size() && got[i + 1] == '\r' && got[i + 2] == '\n') return i + 3;
  }
  return 0;
}

// Finds the header block, dropping interim (1xx) answers.
void parse_block(Fetch &f, Hop &h) {
  while (!h.block_len && h.in.data) {
    std::string_view got(h.in.data, h.in.len);
    size_t len = block_end(got, h.scan_from);
    if (!len) {
      h.scan_from = h.in.len > 3 ? h.in.len - 3 : 0;
      return;
    }
    h.scan_from = 0;
    std::string block(h.in.data, len);
    int status = 0;
    if (status_line(block.c_str(), &status) && status >= 100 && status <= 199) {
      if (++h.interim > max_interim) {
        h.why = "too many interim answers";
        h.end_now = true;
        return;
      }
      memmove(h.in.data, h.in.data + len, h.in.len - len + 1);
      h.in.len -= len;
      continue;
    }
    h.block = std::move(block);
    h.block_len = len;
    h.status = status;
    h.chunk_pos = len;
    set_framing(f, h);
    start_diversion(f, h);
  }
}

// --- message end ----------------------------------------------------------

// Writes the buffered body to the spool file; false fails the hop.
bool divert(Fetch &f, Hop &h) {
  FetchSpool *s = f.resp->spool;
  if (cancelled(s)) return false;
  size_t avail = h.in.len - h.block_len, n = avail;
  if (h.framing == FRAME_LENGTH && static_cast<long long>(n) > h.length - h.written)
    n = static_cast<size_t>(h.length - h.written);
  if (n && static_cast<long long>(n) > room_left(s->fd)) {
    h.why = no_space;
    return false;
  }
  if (n && !net_write_all(s->fd, h.in.data + h.block_len, n)) return false;
  h.written += static_cast<long long>(n);
  add_received(s, static_cast<long long>(n));
  if (h.framing == FRAME_LENGTH && h.written >= h.length) {
    h.complete = true;
    if (avail > n) h.keep_alive = false;
  }
  h.in.len = h.block_len;
  h.in.data[h.in.len] = '\0';
  return true;
}

// Walks complete chunks from chunk_pos; marks the end or a bad chunk.
void walk_chunks(Hop &h) {
  const char *data = h.in.data, *end = data + h.in.len;
  while (true) {
    const char *p = data + h.chunk_pos;
    const char *lf = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!lf) return;
    unsigned long long size;
    bool over;
    if (read_hex(p, lf, &size, &over) == 0 || over) {
      h.end_now = true;
      h.keep_alive = false;
      return;
    }
    const char *chunk = lf + 1;
    if (size == 0) {
      for (const char *line = chunk;;) {
        const char *nl = static_cast<const char *>(memchr(line, '\n', static_cast<size_t>(end - line)));
        if (!nl) return;
        if (nl == line || (nl == line + 1 && *line == '\r')) {
          size_t msg_end = static_cast<size_t>(nl + 1 - data);
          if (msg_end != h.in.len) h.keep_alive = false;
          h.in.len = msg_end;
          h.in.data[msg_end] = '\0';
          h.complete = true;
          return;
        }
        line = nl + 1;
      }
    }
    if (static_cast<unsigned long long>(end - chunk) < size + 1) return;
    size_t tail = chunk[size] == '\n' ? 1 : 2;
    if (static_cast<unsigned long long>(end - chunk) < size + tail) return;
    if (tail == 2 && (chunk[size] != '\r' || chunk[size + 1] != '\n')) {
      h.end_now = true;
      h.keep_alive = false;
      return;
    }
    h.chunk_pos = static_cast<size_t>(chunk + size + tail - data);
  }
}

// After each read: false fails the hop.
bool pass(Fetch &f, Hop &h) {
  parse_block(f, h);
  if (h.why) return false;
  if (!h.block_len) return true;
  if (h.diverting) return divert(f, h);
  if (h.framing == FRAME_LENGTH) {
    size_t have = h.in.len - h.block_len;
    if (static_cast<long long>(have) >= h.length) {
      if (static_cast<long long>(have) > h.length) h.keep_alive = false;
      h.in.len = h.block_len + static_cast<size_t>(h.length);
      h.in.data[h.in.len] = '\0';
      h.complete = true;
    }
  } else if (h.framing == FRAME_CHUNKED) {
    walk_chunks(h);
  }
  return true;
}

enum HopEnd { HOP_DONE, HOP_FAILED };

HopEnd receive(Fetch &f, Hop &h) {
  while (!h.complete && !h.end_now) {
    if (h.diverting && cancelled(f.resp->spool)) return HOP_FAILED;
    if (!receive_some(f, h)) break;
    if (h.in.len > message_cap) return HOP_FAILED;
    if (!pass(f, h)) return HOP_FAILED;
  }
  if (h.why) return HOP_FAILED;
  if (h.complete) return HOP_DONE;
  // A diverted body that ends before its announced length is no download.
  if (h.diverting && h.framing == FRAME_LENGTH) return HOP_FAILED;
  if (h.block_len && h.framing != FRAME_TO_END) f.resp->truncated = 1;
  if (h.block_len && h.in.len > 0) {
    h.keep_alive = false;
    return HOP_DONE;
  }
  return HOP_FAILED;
}

// --- the answer -----------------------------------------------------------

void rebuild_headers(Fetch &f, const Hop &h) {
  NetBuf out{};
  std::string_view rest(h.block);
  rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));
  const char *page = f.req->page_url ? f.req->page_url : f.url.c_str();
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || (!line.empty() && line[0] == '\r')) continue;
    std::string name(line.substr(0, colon));
    for (char &c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    netbuf_add(&out, name.data(), name.size());
    netbuf_add(&out, line.data() + colon, line.size() - colon);
    netbuf_add(&out, "\r\n", 2);
    if (name == "set-cookie" && !f.no_cookies) {
      std::string_view v = line.substr(colon + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      velt_cookies_set(f.url.c_str(), page, std::string(v).c_str(), f.priv ? 2 : 0);
    }
  }
  free(f.resp->headers);
  f.resp->headers = out.data;
}

void read_type(NetResponse *resp, const char *block) {
  const char *t = header_find(block, "Content-Type");
  if (!t) return;
  size_t n = strcspn(t, ";\r\n");
  if (n < sizeof resp->content_type) snprintf(resp->content_type, sizeof resp->content_type, "%.*s", static_cast<int>(n), t);
  size_t line = strcspn(t, "\r\n");
  std::string_view v(t, line);
  size_t cs = v.find("charset=");
  if (cs == std::string_view::npos) return;
  std::string_view c = v.substr(cs + 8);
  if (!c.empty() && c[0] == '"') {
    c.remove_prefix(1);
    c = c.substr(0, c.find('"'));
  } else {
    c = c.substr(0, c.find_first_of("; \""));
  }
  if (c.size() < sizeof resp->charset) snprintf(resp->charset, sizeof resp->charset, "%.*s", static_cast<int>(c.size()), c.data());
}

// The body after the block, or assembled from the chunks, moved to the
// front of the receive buffer, which becomes the response's.
void take_body(Hop &h, NetResponse *resp) {
  char *data = h.in.data;
  const char *p = data + h.block_len, *end = data + h.in.len;
  size_t out = 0;
  if (h.framing != FRAME_CHUNKED) {
    out = static_cast<size_t>(end - p);
    memmove(data, p, out);
  } else {
    while (p < end) {
      unsigned long long size;
      bool over;
      size_t digits = read_hex(p, end, &size, &over);
      const char *lf = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
      if (!digits || !lf || size == 0) break;
      p = lf + 1;
      size_t n = std::min<unsigned long long>(size, static_cast<unsigned long long>(end - p));
      memmove(data + out, p, n);
      out += n;
      p += n;
      if (p < end && *p == '\r') ++p;
      if (p < end && *p == '\n') ++p;
    }
  }
  data[out] = '\0';
  free(resp->body);
  resp->body = data;
  resp->len = out;
  resp->cap = h.in.cap;
  h.in = NetBuf{};
}

void close_spool(FetchSpool *s, bool ok) {
  if (!s || s->fd < 0) return;
  bool closed = close(s->fd) == 0;
  if (closed && ok) {
    set_state(s, 2);
  } else {
    unlink(s->path);
    set_state(s, 3);
  }
  s->fd = -1;
}

// Forgets a failed attempt's answer before the repeat.
void reset_message(Hop &h, NetResponse *resp) {
  h.block_len = h.scan_from = 0;
  h.block.clear();
  h.complete = h.end_now = false;
  h.chunk_pos = 0;
  h.keep_alive = false;
  resp->truncated = 0;
}

struct HopResult {
  int rc = 0;           // 0 answered, -1 failed (message set)
  bool from_cache = false;
  std::string location;  // redirect target, "" when none
};

// Steps 3 to 17 over one connection attempt sequence.
HopResult run_hop(Fetch &f, const std::string &extra) {
  HopResult r;
  Hop h;
  NetResponse *resp = f.resp;
  if (url_split(f.url.c_str(), &h.split) != 0) {
    r.rc = net_fail(resp, "bad URL");
    return r;
  }
  snprintf(h.pool_key, sizeof h.pool_key, "%s://%s:%s", h.split.scheme, h.split.host, h.split.port);
  NetBuf req{};
  build_request(f, h, extra, &req);
  HopEnd end = HOP_FAILED;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (connect_hop(f, h) != 0) {
      netbuf_free(&req);
      std::string why = resp->message;
      r.rc = net_fail(resp, why.c_str());
      return r;
    }
    resp->addr_class = h.conn.addr_class;
    h.in.len = 0;
    if (h.in.data) h.in.data[0] = '\0';
    end = send_all(h.conn, req) ? receive(f, h) : HOP_FAILED;
    if (end == HOP_DONE) break;
    conn_close(&h.conn);
    bool spool_open = resp->spool && resp->spool->fd >= 0;
    if (spool_open || !h.pooled || h.why) break;
    reset_message(h, resp);
  }
  netbuf_free(&req);
  if (end == HOP_FAILED) {
    FetchSpool *s = resp->spool;
    const char *why = s && s->fd >= 0 ? (cancelled(s) ? "cancelled" : "download cut") : "no response";
    if (h.why && !(s && s->fd >= 0 && cancelled(s))) why = h.why;
    if (h.why) debug(1, "fetch %s: %s", h.why, f.url.c_str());
    close_spool(s, false);
    r.rc = net_fail(resp, why);
    return r;
  }
  if (!status_line(h.in.data, &resp->status)) {
    conn_close(&h.conn);
    close_spool(resp->spool, false);
    r.rc = net_fail(resp, "not HTTP");
    return r;
  }
  rebuild_headers(f, h);
  const char *loc = header_find(h.block.c_str(), "Location");
  bool ok = true;
  if (loc && resp->status >= 300 && resp->status <= 399) {
    r.location.assign(loc, header_value_length(loc));
  } else {
    read_type(resp, h.block.c_str());
    if (!h.diverting) take_body(h, resp);
    if (const char *enc = header_find(h.block.c_str(), "Content-Encoding"))
      if (net_decode(resp, enc) != 0) ok = false;
  }
  if (h.keep_alive && ok)
    pool_put(h.pool_key, h.conn);
  else
    conn_close(&h.conn);
  close_spool(resp->spool, ok);
  if (!ok) r.rc = -1;
  return r;
}

bool cacheable(const Fetch &f, char *origin) {
  if (!is(f.method, "GET") || f.body || !f.extra.empty() || f.priv || f.url.size() > 4097) return false;
  return url_origin(f.req->page_url ? f.req->page_url : f.url.c_str(), origin) == 0;
}

// Step 19: the next URL, or -1 with "bad redirection".
int follow(Fetch &f, const std::string &target) {
  char *next = velt_url_resolve(f.url.c_str(), target.c_str());
  if (!next || (strncmp(next, "http://", 7) != 0 && strncmp(next, "https://", 8) != 0)) {
    free(next);
    return net_fail(f.resp, "bad redirection");
  }
  int status = f.resp->status;
  bool keeps = status == 307 || status == 308;
  if (!url_same_origin(f.url.c_str(), next)) {
    f.extra.clear();
    if (f.req->page_url && keeps && !is(f.method, "GET") && !is(f.method, "HEAD") && !is(f.method, "POST")) {
      free(next);
      return net_fail(f.resp, "bad redirection");
    }
  }
  if (!keeps) {
    f.method = "GET";
    f.body = nullptr;
    f.body_len = 0;
  }
  f.url = next;
  free(next);
  free(f.resp->body);
  f.resp->body = nullptr;
  f.resp->len = f.resp->cap = 0;
  return 0;
}

// The end of a fetch: the final URL, and a body (empty when none was
// assembled) followed by a NUL.
void finish(NetResponse *resp, const std::string &url) {
  snprintf(resp->url, sizeof resp->url, "%s", url.c_str());
  if (!resp->body) resp->body = static_cast<char *>(calloc(1, 1));
}

}  // namespace

void net_download_reserve(long long bytes) {
  download_reserve.store(bytes < 0 ? 0 : bytes, std::memory_order_relaxed);
}

void net_limits(int deadline, int bytes, int seconds) {
  if (deadline > 0) deadline_seconds.store(deadline, std::memory_order_relaxed);
  if (bytes > 0) rate_bytes.store(bytes, std::memory_order_relaxed);
  if (seconds > 0) rate_seconds.store(seconds, std::memory_order_relaxed);
}

int net_http(const Request *req, NetResponse *resp) {
  Fetch f{req, resp, req->url, "", req->body, static_cast<size_t>(req->body_len), req->headers ? req->headers : "", 2,
          (req->flags & 1) != 0, (req->flags & 2) != 0};
  f.method = req->method ? req->method : (req->body ? "POST" : "GET");
  if (f.method.empty() || !http_token(f.method.data(), f.method.size())) return net_fail(resp, "bad method");
  f.level = (req->flags & 4) ? 0 : (req->flags & 8) ? 1 : 2;
  f.deadline_at = monotonic() + deadline_seconds.load(std::memory_order_relaxed);
  bool force = (req->flags & 0x100) && !req->page_url;
  bool skip_cache = false;
  for (int hop = 1; hop <= max_hops;) {
    time_t started = time(nullptr);
    char origin[300], validators[1024] = "";
    std::string key, extra = f.extra;
    bool sent_validators = false;
    if (!skip_cache && cacheable(f, origin)) {
      key = std::string(origin) + " " + f.url;
      int c = cache_get(key.c_str(), force, f.level, resp, validators, sizeof validators);
      if (c == 1) {
        finish(resp, f.url);
        return 0;
      }
      if (c == 2) {
        extra = validators;
        sent_validators = true;
      }
    }
    skip_cache = false;
    HopResult r = run_hop(f, extra);
    if (r.rc != 0) return -1;
    bool redirect = !r.location.empty();
    if (sent_validators && resp->status == 304 && !redirect) {
      if (cache_revalidated(key.c_str(), resp, started) == 0) {
        finish(resp, f.url);
        return 0;
      }
      free(resp->body);
      resp->body = nullptr;
      resp->len = resp->cap = 0;
      skip_cache = true;  // the repeat is not a hop of its own
      continue;
    }
    FetchSpool *s = resp->spool;
    bool spool_unused = !s || std::atomic_ref<int>(s->state).load() == 0;
    if (!key.empty() && !redirect && !resp->truncated && spool_unused) cache_put(key.c_str(), resp, started);
    if (!is(f.method, "GET") && !is(f.method, "HEAD") && resp->status < 400) cache_drop(f.url.c_str());
    if (!redirect) {
      finish(resp, f.url);
      return 0;
    }
    debug(2, "redirect %d: %s -> %s", resp->status, f.url.c_str(), r.location.c_str());
    if (follow(f, r.location) != 0) return -1;
    if (hop == max_hops) {
      finish(resp, f.url);
      return 0;
    }
    ++hop;
  }
  return 0;
}
