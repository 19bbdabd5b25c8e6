// The HTTP cache: fresh answers kept in memory, revalidated when stale,
// evicted least recently used first (RFC 9111).
#include "cache.h"

#include <pthread.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "debug.h"

namespace {

struct CacheEntry {
  char *key;
  char *body;
  char *headers;
  size_t len;
  char content_type[128];
  char charset[64];
  char *etag;
  char *last_modified;
  time_t expires_at;
  int32_t addr_class;
  uint64_t used;
  CacheEntry *next;
};

constexpr int64_t lifetime_cap = 2147483647;
constexpr size_t small_budget = 0x800000, large_budget = 0x4000000;

pthread_mutex_t cache_mutex = PTHREAD_MUTEX_INITIALIZER;
CacheEntry *entries;
size_t charged, budget;
uint64_t stamp, hits, revalidations, misses;

time_t system_clock() {
  return time(nullptr);
}

int64_t physical_memory() {
  long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return -1;
  return static_cast<int64_t>(pages) * size;
}

size_t budget_for(int64_t memory) {
  if (memory < 0) return small_budget;
  if (memory > 0x10000003FLL) return large_budget;
  size_t share = static_cast<size_t>(memory / 64);
  return share < small_budget ? small_budget : share;
}

// Decimal digits at p, saturating instead of overflowing.
int64_t read_decimal(const char *p, const char *end, const char **after = nullptr) {
  int64_t v = 0;
  for (; p < end && isdigit(static_cast<unsigned char>(*p)); ++p)
    v = v >= lifetime_cap ? lifetime_cap : v * 10 + (*p - '0');
  if (v > lifetime_cap) v = lifetime_cap;
  if (after) *after = p;
  return v;
}

int64_t add_saturated(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

// A directive of a cache-control value: found, with its value (NULL when none).
bool directive(std::string_view cc, const char *name, std::string_view *value) {
  size_t n = strlen(name), i = 0;
  while (i < cc.size()) {
    while (i < cc.size() && (cc[i] == ' ' || cc[i] == '\t' || cc[i] == ',')) ++i;
    size_t start = i;
    while (i < cc.size() && (isalnum(static_cast<unsigned char>(cc[i])) || cc[i] == '-')) ++i;
    bool match = i - start == n && strncasecmp(cc.data() + start, name, n) == 0;
    size_t value_start = i < cc.size() && cc[i] == '=' ? i + 1 : std::string_view::npos;
    size_t comma = cc.find(',', i);
    size_t next = comma == std::string_view::npos ? cc.size() : comma;
    if (match) {
      if (value)
        *value = value_start == std::string_view::npos ? std::string_view()
                                                       : cc.substr(value_start, next - value_start);
      return true;
    }
    i = next == i ? i + 1 : next;
  }
  return false;
}

char *header_copy(const char *headers, const char *name) {
  size_t n = 0;
  const char *v = header_get(headers, name, &n);
  if (!v || n == 0) return nullptr;
  char *copy = strndup(v, n);
  if (!copy) abort();
  return copy;
}

char *copy_of(const char *text) {
  char *copy = strdup(text ? text : "");
  if (!copy) abort();
  return copy;
}

// The URL part of a key: the text after its first space.
const char *key_url(const char *key) {
  const char *space = strchr(key, ' ');
  return space ? space + 1 : "";
}

size_t charge_of(const CacheEntry *e) {
  return e->len + strlen(e->key) + strlen(e->headers) + 272;
}

void entry_free(CacheEntry *e) {
  free(e->key);
  free(e->body);
  free(e->headers);
  free(e->etag);
  free(e->last_modified);
  free(e);
}

// Unlinks and frees the entry at *link; the mutex is held.
void remove_at(CacheEntry **link) {
  CacheEntry *e = *link;
  *link = e->next;
  charged -= charge_of(e);
  entry_free(e);
}

CacheEntry **find_link(const char *key) {
  CacheEntry **link = &entries;
  while (*link && strcmp((*link)->key, key) != 0) link = &(*link)->next;
  return link;
}

void evict_oldest() {
  CacheEntry **oldest = &entries;
  for (CacheEntry **link = &entries; *link; link = &(*link)->next)
    if ((*link)->used < (*oldest)->used) oldest = link;
  remove_at(oldest);
}

void fill_response(CacheEntry *e, NetResponse *resp) {
  free(resp->body);
  free(resp->headers);
  resp->status = 200;
  resp->body = static_cast<char *>(malloc(e->len + 1));
  if (!resp->body) abort();
  memcpy(resp->body, e->body, e->len);
  resp->body[e->len] = '\0';
  resp->len = resp->cap = e->len;
  resp->headers = copy_of(e->headers);
  memcpy(resp->content_type, e->content_type, sizeof resp->content_type);
  memcpy(resp->charset, e->charset, sizeof resp->charset);
  resp->login_sent = 0;
  resp->addr_class = e->addr_class;
  e->used = ++stamp;
}

bool vary_allowed(const char *headers) {
  for (const char *line = headers; line && *line;) {
    size_t n = 0;
    const char *v = header_get(line, "vary", &n);
    if (!v) return true;
    std::string_view rest(v, n);
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (item.empty()) continue;
      bool known = false;
      for (const char *name : {"accept-encoding", "accept-language", "user-agent"})
        known = known || (item.size() == strlen(name) && strncasecmp(item.data(), name, item.size()) == 0);
      if (!known) return false;
    }
    line = strchr(v, '\n');
    if (line) ++line;
  }
  return true;
}

bool qualifies(const NetResponse *resp, size_t limit) {
  if (resp->status != 200 || !resp->headers || resp->login_sent || resp->len > limit / 4) return false;
  if (header_get(resp->headers, "set-cookie", nullptr)) return false;
  return vary_allowed(resp->headers);
}

CacheEntry *entry_for(const char *key, const NetResponse *resp, int64_t lifetime, time_t now) {
  CacheEntry *e = static_cast<CacheEntry *>(calloc(1, sizeof *e));
  if (!e) abort();
  e->key = copy_of(key);
  e->body = static_cast<char *>(malloc(resp->len ? resp->len : 1));
  if (!e->body) abort();
  if (resp->len) memcpy(e->body, resp->body, resp->len);
  e->len = resp->len;
  e->headers = copy_of(resp->headers);
  memcpy(e->content_type, resp->content_type, sizeof e->content_type);
  memcpy(e->charset, resp->charset, sizeof e->charset);
  e->etag = header_copy(resp->headers, "etag");
  e->last_modified = header_copy(resp->headers, "last-modified");
  e->expires_at = static_cast<time_t>(add_saturated(now, lifetime));
  e->addr_class = resp->addr_class;
  return e;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int month_of(const char *p) {
  static const char months[] = "janfebmaraprmayjunjulaugsepoctnovdec";
  for (int i = 0; i < 12; ++i)
    if (strncasecmp(p, months + 3 * i, 3) == 0) return i;
  return -1;
}

}  // namespace

time_t (*cache_clock)(void) = system_clock;
int64_t (*cache_memory)(void) = physical_memory;

extern "C" {

const char *header_get(const char *headers, const char *name, size_t *len) {
  size_t n = strlen(name);
  for (const char *line = headers; line && *line;) {
    if (strncmp(line, name, n) == 0 && line[n] == ':') {
      const char *v = line + n + 1;
      while (*v == ' ' || *v == '\t') ++v;
      size_t vlen = strcspn(v, "\r\n");
      while (vlen > 0 && (v[vlen - 1] == ' ' || v[vlen - 1] == '\t')) --vlen;
      if (len) *len = vlen;
      return v;
    }
    line = strchr(line, '\n');
    if (line) ++line;
  }
  return nullptr;
}

time_t http_date_parse(const char *headers, const char *name) {
  size_t n = 0;
  const char *p = header_get(headers, name, &n);
  if (!p) return -1;
  const char *end = p + n;
  int64_t numbers[6];
  int count = 0, month = -1;
  bool month_first = false;
  while (p < end && count < 6) {
    if (isdigit(static_cast<unsigned char>(*p))) {
      numbers[count++] = read_decimal(p, end, &p);
    } else if (isalpha(static_cast<unsigned char>(*p))) {
      const char *start = p;
      while (p < end && isalpha(static_cast<unsigned char>(*p))) ++p;
      int m = p - start == 3 ? month_of(start) : -1;
      if (m >= 0) {
        month = m;
        if (count == 0) month_first = true;
      }
    } else {
      ++p;
    }
  }
  if (month < 0 || count != 5) return -1;
  int64_t day = numbers[0], year, hour, minute, second;
  if (month_first) {
    hour = numbers[1], minute = numbers[2], second = numbers[3], year = numbers[4];
  } else {
    year = numbers[1], hour = numbers[2], minute = numbers[3], second = numbers[4];
  }
  if (year < 100) year += year <= 69 ? 2000 : 1900;
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return -1;
  return static_cast<time_t>(days_from_civil(year, month + 1, day) * 86400 + hour * 3600 + minute * 60 +
                             second);
}

long cache_lifetime(const char *h, const char *e, time_t request_time, time_t now) {
  size_t n = 0;
  const char *v = header_get(h, "cache-control", &n);
  if (!v) v = header_get(e, "cache-control", &n);
  std::string_view cc = v ? std::string_view(v, n) : std::string_view();
  if (directive(cc, "no-store", nullptr)) return -1;
  int64_t date = http_date_parse(h, "date");
  if (date < 0) date = http_date_parse(e, "date");
  if (date < 0) date = now;
  int64_t life;
  std::string_view max_age;
  if (directive(cc, "no-cache", nullptr)) {
    life = 0;
  } else if (directive(cc, "max-age", &max_age) && max_age.data()) {
    const char *m = max_age.data(), *m_end = m + max_age.size();
    if (m < m_end && *m == '"') ++m;
    life = read_decimal(m, m_end);
  } else if (const char *from = header_get(h, "expires", nullptr)   ? h
                                : header_get(e, "expires", nullptr) ? e
                                                                    : nullptr) {
    int64_t expires = http_date_parse(from, "expires");
    life = expires < 0 ? 0 : expires - date;
  } else {
    int64_t modified = http_date_parse(h, "last-modified");
    if (modified < 0) modified = http_date_parse(e, "last-modified");
    life = modified >= 0 && modified < date ? (date - modified) / 10 : 0;
    if (life > 86400) life = 86400;
  }
  if (life > lifetime_cap) life = lifetime_cap;
  int64_t age = 0, since = date < request_time ? static_cast<int64_t>(request_time) - date : 0;
  if (const char *a = header_get(h, "age", &n)) age = read_decimal(a, a + n);
  if (since > age) age = since;
  return static_cast<long>(age < life ? life - age : 0);
}

int cache_get(const char *key, int force, int level, NetResponse *resp, char *validators, size_t size) {
  if (validators && size) validators[0] = '\0';
  const char *said = nullptr;
  int result = 0;
  pthread_mutex_lock(&cache_mutex);
  CacheEntry **link = find_link(key);
  CacheEntry *e = *link;
  if (!e || e->addr_class > level) {
    ++misses;
  } else if (!force && cache_clock() < e->expires_at) {
    fill_response(e, resp);
    ++hits;
    said = "hit";
    result = 1;
  } else if (e->etag || e->last_modified) {
    if (validators && size)
      snprintf(validators, size, "%s%s%s%s%s%s", e->etag ? "If-None-Match: " : "", e->etag ? e->etag : "",
               e->etag ? "\r\n" : "", e->last_modified ? "If-Modified-Since: " : "",
               e->last_modified ? e->last_modified : "", e->last_modified ? "\r\n" : "");
    said = "stale";
    result = 2;
  } else {
    remove_at(link);
    ++misses;
  }
  pthread_mutex_unlock(&cache_mutex);
  if (said) debug(2, "cache %s: %s", said, key_url(key));
  return result;
}

void cache_put(const char *key, const NetResponse *resp, time_t request_time) {
  pthread_mutex_lock(&cache_mutex);
  if (!budget) budget = budget_for(cache_memory());
  size_t limit = budget;
  pthread_mutex_unlock(&cache_mutex);
  if (!qualifies(resp, limit)) return;
  time_t now = cache_clock();
  long lifetime = cache_lifetime(resp->headers, nullptr, request_time, now);
  if (lifetime < 0) return;
  CacheEntry *e = entry_for(key, resp, lifetime, now);
  if (lifetime == 0 && !e->etag && !e->last_modified) {
    entry_free(e);
    return;
  }
  size_t charge = charge_of(e);
  pthread_mutex_lock(&cache_mutex);
  CacheEntry **same = find_link(key);
  if (*same) remove_at(same);
  while (entries && charged + charge > budget) evict_oldest();
  e->next = entries;
  entries = e;
  e->used = ++stamp;
  charged += charge;
  pthread_mutex_unlock(&cache_mutex);
  debug(2, "cache keeps %zu bytes for %ld s: %s", resp->len, lifetime, key_url(key));
}

int cache_revalidated(const char *key, NetResponse *resp, time_t request_time) {
  pthread_mutex_lock(&cache_mutex);
  CacheEntry *e = *find_link(key);
  if (!e) {
    pthread_mutex_unlock(&cache_mutex);
    return -1;
  }
  time_t now = cache_clock();
  long lifetime = resp->headers ? cache_lifetime(resp->headers, e->headers, request_time, now) : 0;
  e->expires_at = lifetime < 0 ? now : static_cast<time_t>(add_saturated(now, lifetime));
  if (char *etag = header_copy(resp->headers, "etag")) {
    free(e->etag);
    e->etag = etag;
  }
  if (char *modified = header_copy(resp->headers, "last-modified")) {
    free(e->last_modified);
    e->last_modified = modified;
  }
  e->addr_class = resp->addr_class;
  fill_response(e, resp);
  ++revalidations;
  pthread_mutex_unlock(&cache_mutex);
  debug(2, "cache revalidated (304): %s", key_url(key));
  return 0;
}

void cache_drop(const char *url) {
  size_t n = strlen(url);
  pthread_mutex_lock(&cache_mutex);
  for (CacheEntry **link = &entries; *link;) {
    const char *space = strchr((*link)->key, ' ');
    if (space && strlen(space + 1) == n && memcmp(space + 1, url, n) == 0)
      remove_at(link);
    else
      link = &(*link)->next;
  }
  pthread_mutex_unlock(&cache_mutex);
}

void cache_stats(uint64_t *hit_count, uint64_t *revalidated, uint64_t *miss_count, uint64_t *bytes) {
  pthread_mutex_lock(&cache_mutex);
  if (hit_count) *hit_count = hits;
  if (revalidated) *revalidated = revalidations;
  if (miss_count) *miss_count = misses;
  if (bytes) *bytes = charged;
  pthread_mutex_unlock(&cache_mutex);
}

void cache_reset(void) {
  pthread_mutex_lock(&cache_mutex);
  while (entries) remove_at(&entries);
  charged = budget = 0;
  stamp = hits = revalidations = misses = 0;
  pthread_mutex_unlock(&cache_mutex);
}

}  // extern "C"
