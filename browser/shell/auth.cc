// The login store: Basic credentials per origin, kept in memory only.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "net.h"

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

}  // namespace

extern "C" {

LoginEntry *auth_lookup(const char *origin, int private_) {
  for (LoginEntry &e : logins)
    if (e.encoded && e.private_ == static_cast<uint32_t>(private_) && strcmp(e.origin, origin) == 0) return &e;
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

int auth_url(const char *url) {
  if (!url || strncasecmp(url, "about:auth", 10) != 0) return 0;
  return url[10] == '\0' || url[10] == '?' || url[10] == '#';
}

}  // extern "C"
