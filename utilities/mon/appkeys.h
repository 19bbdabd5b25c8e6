// Which installed application a process belongs to: keys from the desktop
// entries' executables, ids, window classes and name words.
#pragma once

#include <gio/gio.h>

#include <map>
#include <string>

struct AppKeys {
  std::map<std::string, GAppInfo *> keys;  // lower-case key -> a reference
  AppKeys() = default;
  ~AppKeys();
  AppKeys(const AppKeys &) = delete;
  AppKeys &operator=(const AppKeys &) = delete;
};

// Fills keys from the list (of GAppInfo, as g_app_info_get_all gives it).
void app_keys_build(AppKeys *keys, GList *infos);
// The application of a lower-case key, or null.
GAppInfo *app_keys_lookup(const AppKeys &keys, const std::string &key);
