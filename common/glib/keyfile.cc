#include "glib/keyfile.h"

#include <sys/stat.h>

#include <cstdio>

#include "../diag.h"
#include "../files.h"
#include "../xdg.h"

KeyFilePtr keyfile_load(const std::string &path, std::string *error) {
  KeyFilePtr kf(g_key_file_new());
  GError *err = nullptr;
  if (!g_key_file_load_from_file(kf.get(), path.c_str(), G_KEY_FILE_KEEP_COMMENTS, &err)) {
    if (error) *error = err->message;
    g_error_free(err);
    return nullptr;
  }
  return kf;
}

KeyFilePtr keyfile_load_for_update(const std::string &path) {
  std::string why;
  if (KeyFilePtr kf = keyfile_load(path, &why)) return kf;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    std::string bad = path + ".bad";
    if (rename(path.c_str(), bad.c_str()) == 0)
      diag("%s: %s; kept as %s", path.c_str(), why.c_str(), bad.c_str());
    else
      diag_errno("%s: %s; cannot keep it as %s", path.c_str(), why.c_str(), bad.c_str());
  }
  return KeyFilePtr(g_key_file_new());
}

KeyFilePtr keyfile_load_ombel(const char *name) {
  if (auto kf = keyfile_load(ombel_user_config(name))) return kf;
  if (auto kf = keyfile_load(ombel_system_config(name))) return kf;
  return KeyFilePtr(g_key_file_new());
}

bool keyfile_save(GKeyFile *kf, const std::string &path) {
  gsize len = 0;
  GCharPtr data(g_key_file_to_data(kf, &len, nullptr));
  return save_file_atomic(path, std::string_view(data.get(), len));
}

std::string keyfile_string(GKeyFile *kf, const char *group, const char *key, const char *fallback) {
  GCharPtr v(g_key_file_get_string(kf, group, key, nullptr));
  if (!v) return fallback ? fallback : "";
  return v.get();
}

int keyfile_int(GKeyFile *kf, const char *group, const char *key, int fallback) {
  GError *err = nullptr;
  int v = g_key_file_get_integer(kf, group, key, &err);
  if (err) {
    g_error_free(err);
    return fallback;
  }
  return v;
}

bool keyfile_bool(GKeyFile *kf, const char *group, const char *key, bool fallback) {
  GError *err = nullptr;
  gboolean v = g_key_file_get_boolean(kf, group, key, &err);
  if (err) {
    g_error_free(err);
    return fallback;
  }
  return v;
}
