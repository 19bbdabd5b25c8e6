#include "ctrl_conf.h"

#include <sys/stat.h>

#include <cctype>

#include "glib/keyfile.h"
#include "files.h"
#include "text_lines.h"
#include "trim.h"
#include "xdg.h"

std::optional<std::string> accent_normalize(const std::string &stored) {
  std::string a = trim_space(stored);
  for (char &c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (a.size() != 7 || a[0] != '#') return std::nullopt;
  for (size_t i = 1; i < 7; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(a[i]))) return std::nullopt;
  if (a == kDefaultAccent) return std::nullopt;
  return a;
}

static std::optional<std::string> conf_string(const std::string &path, const char *group, const char *key) {
  KeyFilePtr kf = keyfile_load(path);
  if (!kf) return std::nullopt;
  GCharPtr v(g_key_file_get_string(kf.get(), group, key, nullptr));
  if (!v) return std::nullopt;
  return std::string(v.get());
}

std::optional<std::string> ctrl_conf_accent(const std::string &path) {
  auto v = conf_string(path, "theme", "accent");
  return v ? accent_normalize(*v) : std::nullopt;
}

std::string accent_to_store(const std::string &value) {
  return value == "default" ? kDefaultAccent : value;
}

bool ctrl_conf_set(const std::string &path, const char *group, const char *key, const std::string &value) {
  KeyFilePtr kf = keyfile_load_for_update(path);
  g_key_file_set_string(kf.get(), group, key, value.c_str());
  std::string dir = path.substr(0, path.rfind('/'));
  make_dirs(dir, 0755);
  gsize len = 0;
  GCharPtr data(g_key_file_to_data(kf.get(), &len, nullptr));
  return data && save_file_atomic_at_target(path, std::string(data.get(), len));
}
