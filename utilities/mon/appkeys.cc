/*
 * Fills a map from lower-case strings to desktop applications and answers lookups in it. A first
 * pass over the list tries each entry's executable, id and window class; only then does a second
 * pass add words taken from names, so these never displace a key from the first pass. Each map
 * entry owns one reference on its GAppInfo, taken on insertion and dropped on replacement or
 * destruction, so the caller may free its list after the build.
 */
#include "appkeys.h"

#include <gio/gdesktopappinfo.h>

#include <cstring>

namespace {

// Programs that run another program: never an application's key.
const char *const interpreters[] = {"sh",     "ash",     "bash",    "env",  "sudo", "doas", "su",  "python",
                                    "python2", "python3", "perl",   "lua",  "ruby", "tclsh", "wish"};

bool is_interpreter(const std::string &name) {
  for (const char *i : interpreters)
    if (name == i) return true;
  return false;
}

std::string lower(const char *text) {
  char *low = g_utf8_strdown(text, -1);
  std::string out(low);
  g_free(low);
  return out;
}

// The first entry to claim a key keeps it, with one exception: a shown entry replaces a hidden
// one. Hidden then shown ends with the shown one; two shown entries leave the earlier.
void key_put(AppKeys *keys, const std::string &key, GAppInfo *info) {
  if (key.empty()) return;
  auto it = keys->keys.find(key);
  if (it != keys->keys.end()) {
    if (g_app_info_should_show(it->second) || !g_app_info_should_show(info)) return;
    g_object_unref(it->second);
    it->second = G_APP_INFO(g_object_ref(info));
    return;
  }
  keys->keys.emplace(key, G_APP_INFO(g_object_ref(info)));
}

void exe_key(AppKeys *keys, GAppInfo *info) {
  const char *exe = g_app_info_get_executable(info);
  if (!exe || !*exe || !g_app_info_should_show(info)) return;
  char *base = g_path_get_basename(exe);
  // An entry started through "python3" would otherwise claim every python3 process.
  if (!is_interpreter(base)) key_put(keys, lower(base), info);
  g_free(base);
}

void id_key(AppKeys *keys, GAppInfo *info) {
  const char *id = g_app_info_get_id(info);
  if (!id || !g_str_has_suffix(id, ".desktop")) return;
  // Cuts the 8 bytes of ".desktop": "org.example.Maps.desktop" gives "org.example.maps".
  key_put(keys, lower(std::string(id, strlen(id) - 8).c_str()), info);
}

void wm_class_key(AppKeys *keys, GAppInfo *info) {
  if (!G_IS_DESKTOP_APP_INFO(info)) return;
  const char *wm_class = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(info));
  if (wm_class) key_put(keys, lower(wm_class), info);
}

// The first word of the Name, lower-cased, when it is longer than 3 characters.
std::string name_word(GAppInfo *info) {
  if (!G_IS_DESKTOP_APP_INFO(info) || !g_app_info_should_show(info)) return "";
  char *name = g_desktop_app_info_get_string(G_DESKTOP_APP_INFO(info), G_KEY_FILE_DESKTOP_KEY_NAME);
  if (!name) return "";
  std::string word = lower(name);
  g_free(name);
  // Without a space, find gives npos and the whole name stays. "Text Editor" gives "text", which
  // is kept; "The Editor" gives "the", which is too short.
  word = word.substr(0, word.find(' '));
  return g_utf8_strlen(word.c_str(), -1) > 3 ? word : "";
}

size_t id_length(GAppInfo *info) {
  const char *id = g_app_info_get_id(info);
  return id ? strlen(id) : 0;
}

// Candidates are gathered apart first, so that among entries sharing a word the shortest id wins,
// whatever the list order; on a tie the earlier stays. The pointers in words are borrowed until
// the final loop takes references.
void name_keys(AppKeys *keys, GList *infos) {
  std::map<std::string, GAppInfo *> words;
  for (GList *l = infos; l; l = l->next) {
    GAppInfo *info = G_APP_INFO(l->data);
    std::string word = name_word(info);
    if (word.empty() || keys->keys.count(word)) continue;
    auto it = words.find(word);
    if (it == words.end()) words.emplace(word, info);
    else if (id_length(info) < id_length(it->second)) it->second = info;
  }
  for (auto &[word, info] : words) keys->keys.emplace(word, G_APP_INFO(g_object_ref(info)));
}

}  // namespace

AppKeys::~AppKeys() {
  for (auto &[key, info] : keys) g_object_unref(info);
}

void app_keys_build(AppKeys *keys, GList *infos) {
  for (GList *l = infos; l; l = l->next) {
    GAppInfo *info = G_APP_INFO(l->data);
    exe_key(keys, info);
    id_key(keys, info);
    wm_class_key(keys, info);
  }
  name_keys(keys, infos);
}

// The result is borrowed from the map; no reference is added for the caller.
GAppInfo *app_keys_lookup(const AppKeys &keys, const std::string &key) {
  auto it = keys.keys.find(key);
  return it == keys.keys.end() ? nullptr : it->second;
}
