// Extension plug-ins: the registry, loading, the deferred media engine and
// the thin hooks over network, page-hook and cookie-jar records.
#include "ext/ext.h"

#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "document/buf.h"

namespace {

constexpr int registry_size = 64;
Ext *registry[registry_size];
std::atomic<int> registry_count{0};

std::atomic<char *> media_path{nullptr};
std::atomic<int> media_state{0};  // 0 none, 1 deferred, 2 being loaded

// The callback at byte offset `offset`, when the record declares it.
template <typename Fn>
Fn slot(const Ext *e, uint32_t offset) {
  if (e->size <= offset + 7 || (offset - EXT_SLOT0) / 8 >= sizeof e->slot / sizeof e->slot[0]) return nullptr;
  return reinterpret_cast<Fn>(e->slot[(offset - EXT_SLOT0) / 8]);
}

// The n-th record of a kind, without the deferred load.
Ext *find(uint32_t kind, int n) {
  int count = registry_count.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i)
    if (registry[i]->kind == kind && n-- == 0) return registry[i];
  return nullptr;
}

void load_deferred_media() {
  int deferred = 1;
  if (!media_state.compare_exchange_strong(deferred, 2)) return;
  char *path = media_path.exchange(nullptr);
  if (path) velt_ext_load(path);
  free(path);
  media_state.store(0);
}

using DecodeFn = uint8_t *(*)(void *, const uint8_t *, uint64_t, int32_t *, int32_t *);
using CssFn = char *(*)(void *, const char *);
using LoadedFn = void (*)(void *, Node *, const char *);
using BlockedFn = int (*)(void *, const Request *);
using FetchFn = int (*)(void *, const Request *, Response *);
using CookieGetFn = char *(*)(void *, const char *, const char *, uint32_t);
using CookieSetFn = void (*)(void *, const char *, const char *, const char *, uint32_t);
using CookieModeFn = void (*)(void *, uint32_t);

bool ends_so(const char *name) {
  size_t n = strlen(name);
  return n > 3 && strcmp(name + n - 3, ".so") == 0;
}

}  // namespace

VeltExtFn ext_slot(const Ext *ext, uint32_t offset) {
  return ext ? slot<VeltExtFn>(ext, offset) : nullptr;
}

int velt_ext_register(Ext *ext) {
  if (!ext || ext->abi >= 0x10000 || ext->size < 32 || ext->kind < 1 || ext->kind > 6) return -1;
  int count = registry_count.load(std::memory_order_relaxed);
  if (count >= registry_size) return -1;
  registry[count] = ext;
  registry_count.store(count + 1, std::memory_order_release);
  return 0;
}

int velt_ext_load(const char *path) {
  void *handle = dlopen(path, RTLD_NOW);
  if (!handle) return -1;
  auto init = reinterpret_cast<int (*)(void)>(dlsym(handle, "velt_ext_init"));
  int before = registry_count.load(std::memory_order_acquire);
  if (!init || init() != 0) {
    // Records of a failed init must not outlive its object.
    registry_count.store(before, std::memory_order_release);
    dlclose(handle);
    return -1;
  }
  return 0;
}

int velt_ext_load_dir(const char *dir) {
  DIR *d = opendir(dir);
  if (!d) return 0;
  std::vector<std::string> names;
  while (dirent *e = readdir(d))
    if (ends_so(e->d_name)) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    return strcmp(a.c_str(), b.c_str()) < 0;
  });
  int loaded = 0;
  for (const std::string &name : names) {
    std::string path = std::string(dir) + "/" + name;
    if (name == "media.so" && !media_path.load() && media_state.load() == 0) {
      media_path.store(xstrndup(path.data(), path.size()));
      media_state.store(1);
      ++loaded;
    } else if (velt_ext_load(path.c_str()) == 0) {
      ++loaded;
    }
  }
  return loaded;
}

Ext *velt_ext_get(int kind, int n) {
  if (kind == VELT_EXT_MEDIA) load_deferred_media();
  if (n < 0) return nullptr;
  return find(static_cast<uint32_t>(kind), n);
}

int velt_ext_present(int kind) {
  if (kind == VELT_EXT_MEDIA && media_state.load() != 0) return 1;
  return find(static_cast<uint32_t>(kind), 0) != nullptr;
}

uint8_t *ext_decode_image(const uint8_t *bytes, uint64_t len, int32_t *width, int32_t *height) {
  for (int i = 0; Ext *e = find(VELT_EXT_IMAGE, i); ++i) {
    auto decode = slot<DecodeFn>(e, 32);
    if (!decode) continue;
    int32_t w = 0, h = 0;
    uint8_t *pixels = decode(e->user, bytes, len, &w, &h);
    if (!pixels) continue;
    if (w >= 1 && w <= 16384 && h >= 1 && h <= 16384) {
      *width = w;
      *height = h;
      return pixels;
    }
    free(pixels);
  }
  return nullptr;
}

char *velt_ext_user_css(const char *host_css, const char *url) {
  Buf b{};
  if (host_css) buf_add(&b, host_css, strlen(host_css));
  for (int i = 0; Ext *e = find(VELT_EXT_PAGE, i); ++i) {
    auto css = slot<CssFn>(e, 32);
    char *text = css ? css(e->user, url) : nullptr;
    if (!text) continue;
    buf_putc(&b, '\n');
    buf_add(&b, text, strlen(text));
    free(text);
  }
  return b.data;
}

void velt_ext_document(Node *document, const char *url) {
  for (int i = 0; Ext *e = find(VELT_EXT_PAGE, i); ++i)
    if (auto loaded = slot<LoadedFn>(e, 40)) loaded(e->user, document, url);
}

int velt_ext_blocked(const Request *request) {
  for (int i = 0; Ext *e = find(VELT_EXT_NETWORK, i); ++i) {
    auto blocked = slot<BlockedFn>(e, 32);
    if (blocked && blocked(e->user, request)) return 1;
  }
  return 0;
}

int velt_ext_fetch(const Request *request, Response *response) {
  memset(response, 0, sizeof *response);
  for (int i = 0; Ext *e = find(VELT_EXT_NETWORK, i); ++i) {
    auto fetch = slot<FetchFn>(e, 40);
    if (fetch && fetch(e->user, request, response) == 0) return 0;
    velt_response_free(response);
  }
  return -1;
}

void velt_response_free(Response *response) {
  if (!response) return;
  free(response->url);
  free(response->headers);
  free(response->body);
  memset(response, 0, sizeof *response);
}

char *velt_response_header(const Response *response, const char *name) {
  if (!response || !response->headers || !name) return nullptr;
  size_t n = strlen(name);
  for (const char *line = response->headers; *line;) {
    const char *end = strchr(line, '\n');
    size_t len = end ? static_cast<size_t>(end - line) : strlen(line);
    if (len > n && line[n] == ':' && strncasecmp(line, name, n) == 0) {
      const char *v = line + n + 1, *stop = line + len;
      while (v < stop && (*v == ' ' || *v == '\t')) ++v;
      while (stop > v && (stop[-1] == '\r' || stop[-1] == ' ')) --stop;
      return xstrndup(v, static_cast<uint64_t>(stop - v));
    }
    if (!end) break;
    line = end + 1;
  }
  return nullptr;
}

char *velt_cookies_get(const char *url, const char *page_url, uint32_t flags) {
  Ext *jar = find(VELT_EXT_COOKIES, 0);
  auto get = jar ? slot<CookieGetFn>(jar, 32) : nullptr;
  return get ? get(jar->user, url, page_url, flags) : nullptr;
}

void velt_cookies_set(const char *url, const char *page_url, const char *value, uint32_t flags) {
  Ext *jar = find(VELT_EXT_COOKIES, 0);
  if (auto set = jar ? slot<CookieSetFn>(jar, 40) : nullptr) set(jar->user, url, page_url, value, flags);
}

void velt_cookies_policy(uint32_t mode) {
  Ext *jar = find(VELT_EXT_COOKIES, 0);
  if (auto policy = jar ? slot<CookieModeFn>(jar, 48) : nullptr) policy(jar->user, mode);
}

void velt_cookies_clear(uint32_t value) {
  Ext *jar = find(VELT_EXT_COOKIES, 0);
  if (auto clear = jar ? slot<CookieModeFn>(jar, 56) : nullptr) clear(jar->user, value);
}
