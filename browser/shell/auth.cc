// The login store: Basic credentials per origin, kept in memory only.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "net.h"
#include "page.h"
#include "settings.h"

pthread_mutex_t login_mutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

constexpr int login_count = 16;
LoginEntry logins[login_count];

void wipe(LoginEntry *e) {
  if (e->encoded) {
    explicit_bzero(e->encoded, strlen(e->encoded));
    free(e->encoded);
  }
  memset(e, 0, sizeof *e);
}

// RFC 4648 section 4, with "=" padding.
char *base64(const std::string &text) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t n = text.size();
  char *out = static_cast<char *>(malloc((n + 2) / 3 * 4 + 1));
  if (!out) abort();
  size_t o = 0;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = static_cast<uint8_t>(text[i]) << 16;
    if (i + 1 < n) v |= static_cast<uint8_t>(text[i + 1]) << 8;
    if (i + 2 < n) v |= static_cast<uint8_t>(text[i + 2]);
    out[o++] = alphabet[v >> 18];
    out[o++] = alphabet[(v >> 12) & 63];
    out[o++] = i + 1 < n ? alphabet[(v >> 6) & 63] : '=';
    out[o++] = i + 2 < n ? alphabet[v & 63] : '=';
  }
  out[o] = '\0';
  return out;
}

bool word_end(char c) {
  return c == '\0' || c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n';
}

// The "basic" scheme as a whole word in one challenge line, or NULL.
const char *find_basic(const char *line, const char *end) {
  for (const char *p = line; p + 5 <= end; ++p) {
    bool starts = p == line || p[-1] == ' ' || p[-1] == '\t' || p[-1] == ',';
    if (starts && strncasecmp(p, "basic", 5) == 0 && (p + 5 == end || word_end(p[5]))) return p + 5;
  }
  return nullptr;
}

void take_realm(const char *from, const char *end, char *realm, size_t size) {
  const char *r = nullptr;
  for (const char *p = from; p + 6 <= end && !r; ++p)
    if (strncasecmp(p, "realm=", 6) == 0) r = p + 6;
  if (!r || size == 0) return;
  size_t n;
  if (r < end && *r == '"') {
    ++r;
    n = strcspn(r, "\"\r\n");
  } else {
    n = strcspn(r, ", \t\r\n");
  }
  if (n > static_cast<size_t>(end - r)) n = static_cast<size_t>(end - r);
  if (n > size - 1) n = size - 1;
  for (size_t i = 0; i < n; ++i) realm[i] = static_cast<unsigned char>(r[i]) < 0x20 ? ' ' : r[i];
  realm[n] = '\0';
}

// localhost, or a dotted name that begins with "127.".
bool local_host(std::string_view host) {
  host = host.substr(0, host.find_first_of(":/?#"));
  if (host.size() == 9 && strncasecmp(host.data(), "localhost", 9) == 0) return true;
  return host.size() >= 5 && host.substr(0, 4) == "127.";
}

void auth_form_part(NetBuf *p, const std::string &host, const char *url, const char *realm,
                    const char *message) {
  if (message) {
    page_text(p, "<p class=said>");
    page_text(p, message);
    page_text(p, "</p>");
  }
  page_text(p, "<section><p><b>");
  page_escaped(p, host.c_str());
  page_text(p, "</b>");
  page_text(p, page_tr(" asks for a user name and a password."));
  page_text(p, "</p>");
  if (realm && *realm) {
    page_text(p, "<p class=hint>");
    page_text(p, page_tr("The server says:"));
    page_text(p, " <code>");
    page_escaped(p, realm);
    page_text(p, "</code></p>");
  }
  if (strncasecmp(url, "http:", 5) == 0 && !local_host(host)) {
    page_text(p, "<p class=said>");
    page_text(p, page_tr("This connection is not encrypted: the password goes over the network as it is."));
    page_text(p, "</p>");
  }
  page_text(p, "<form method=post action=\"about:auth\"><p><label>");
  page_text(p, page_tr("User name"));
  page_text(p, "<input type=text name=user></label></p><p><label>");
  page_text(p, page_tr("Password"));
  page_text(
      p,
      "<input type=password name=password></label></p><p><button class=go type=submit name=login value=1>");
  page_text(p, page_tr("Log in"));
  page_text(p, "</button> <button type=submit name=cancel value=1>");
  page_text(p, page_tr("Cancel"));
  page_text(p, "</button></p></form></section><p class=hint>");
  page_text(p, page_tr("Kept in memory until the browser closes, sent to this server only."));
}

char *copy_text(const char *text) {
  char *c = strdup(text);
  if (!c) abort();
  return c;
}

void wipe_text(char *text) {
  if (text) explicit_bzero(text, strlen(text));
  free(text);
}

}  // namespace

extern "C" {

LoginEntry *auth_lookup(const char *origin, int private_) {
  for (LoginEntry &e : logins)
    if (e.encoded && e.private_ == static_cast<uint32_t>(private_) && strcmp(e.origin, origin) == 0)
      return &e;
  return nullptr;
}

int net_auth_set(const char *url, const char *user, const char *password, int private_) {
  char origin[300];
  if (strchr(user, ':') || url_origin(url, origin) != 0) return -1;
  std::string plain = std::string(user) + ":" + password;
  uint32_t priv = private_ != 0;
  pthread_mutex_lock(&login_mutex);
  LoginEntry *e = auth_lookup(origin, static_cast<int>(priv));
  if (!e) {
    wipe(&logins[login_count - 1]);
    memmove(&logins[1], &logins[0], sizeof logins[0] * (login_count - 1));
    memset(&logins[0], 0, sizeof logins[0]);
    e = &logins[0];
  }
  wipe(e);
  snprintf(e->origin, sizeof e->origin, "%s", origin);
  e->encoded = base64(plain);
  e->private_ = priv;
  pthread_mutex_unlock(&login_mutex);
  explicit_bzero(plain.data(), plain.size());
  return 0;
}

void net_auth_clear(int private_) {
  uint32_t priv = private_ != 0;
  pthread_mutex_lock(&login_mutex);
  for (LoginEntry &e : logins)
    if (e.encoded && e.private_ == priv) wipe(&e);
  pthread_mutex_unlock(&login_mutex);
}

void net_auth_forget(const char *url, int private_) {
  char origin[300];
  if (url_origin(url, origin) != 0) return;
  pthread_mutex_lock(&login_mutex);
  if (LoginEntry *e = auth_lookup(origin, private_ != 0)) wipe(e);
  pthread_mutex_unlock(&login_mutex);
}

int net_auth_basic(const char *headers, char *realm, size_t size) {
  if (size) realm[0] = '\0';
  for (const char *line = headers; line && *line;) {
    const char *end = line + strcspn(line, "\r\n");
    if (strncmp(line, "www-authenticate:", 17) == 0) {
      const char *value = line + 17;
      if (const char *after = find_basic(value, end)) {
        take_realm(after, end, realm, size);
        return 1;
      }
    }
    line = strchr(line, '\n');
    if (line) ++line;
  }
  return 0;
}

char *auth_page(const char *url, const char *realm, const char *message) {
  NetBuf p{};
  page_text(&p, "<!DOCTYPE html><html><head><meta charset=utf-8><title>");
  page_text(&p, page_tr("Log in"));
  page_text(&p, "</title>");
  page_text(&p, settings_style);
  page_text(&p, "</head><body><main><h1>");
  page_text(&p, page_tr("Log in"));
  page_text(&p, "</h1>");
  const char *scheme_end = url ? strstr(url, "://") : nullptr;
  if (scheme_end) {
    const char *h = scheme_end + 3;
    auth_form_part(&p, std::string(h, strcspn(h, "/?#")), url, realm, message);
  } else {
    page_text(&p, "<p>");
    page_text(&p, page_tr("No page is asking for a login."));
  }
  page_text(&p, "</p></main></body></html>");
  return p.data;
}

int auth_form(const char *body, char **user, char **password) {
  *user = *password = nullptr;
  std::string copy = body ? body : "";
  bool cancel = false;
  for (size_t at = 0; at <= copy.size();) {
    size_t amp = copy.find('&', at);
    if (amp == std::string::npos) amp = copy.size();
    std::string part = copy.substr(at, amp - at);
    at = amp + 1;
    size_t eq = part.find('=');
    std::string name = part.substr(0, eq), value = eq == std::string::npos ? "" : part.substr(eq + 1);
    settings_decode(name.data());
    settings_decode(value.data());
    const char *n = name.c_str(), *v = value.c_str();
    if (strcmp(n, "cancel") == 0) cancel = true;
    if (strcmp(n, "user") == 0 && !*user) *user = copy_text(v);
    if (strcmp(n, "password") == 0 && !*password) *password = copy_text(v);
    explicit_bzero(part.data(), part.size());
    explicit_bzero(value.data(), value.size());
  }
  explicit_bzero(copy.data(), copy.size());
  if (!cancel && *user && *password) return 1;
  wipe_text(*password);
  free(*user);
  *user = *password = nullptr;
  return cancel ? 0 : -1;
}

int auth_url(const char *url) {
  if (!url || strncasecmp(url, "about:auth", 10) != 0) return 0;
  return url[10] == '\0' || url[10] == '?' || url[10] == '#';
}

}  // extern "C"
