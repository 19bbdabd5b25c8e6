#include "glib/ctrl_conf_read.h"

#include "glib/keyfile.h"
#include "trim.h"
#include "xdg.h"

std::string home_path(const std::string &rel) {
  return home_dir() + "/" + rel;
}

std::string ctrl_conf_path() {
  return home_path(".config/ombel/ctrl.conf");
}

std::string ctrl_conf_control(const std::string &path) {
  KeyFilePtr kf = keyfile_load(path);
  if (!kf) return {};
  GCharPtr v(g_key_file_get_string(kf.get(), "sound", "control", nullptr));
  if (!v) return {};
  return trim_space(v.get()).substr(0, 63);
}
