#include "dm_set.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include "diag.h"
#include "dm_conf.h"
#include "glib/keyfile.h"
#include "store.h"

namespace {

bool value_char_ok(unsigned char c) {
  return g_ascii_isalnum(c) || c == '.' || c == '_' || c == '-' || c == '/';
}

bool login_account(const std::string &name) {
  struct passwd *pw = getpwnam(name.c_str());
  return pw && pw->pw_uid >= 1000;
}

}  // namespace

bool dm_set_arg_ok(const std::string &arg) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos) return false;
  std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
  if (key != "autologin-user" && key != "autologin-session") return false;
  if (value.size() > 64) return false;
  for (unsigned char c : value)
    if (!value_char_ok(c)) return false;
  return key != "autologin-user" || value.empty() || login_account(value);
}

int dm_set_keys(int argc, char **argv) {
  if (geteuid() != 0) return 1;
  KeyFilePtr kf = keyfile_load(DM_CONF_PATH);
  if (!kf) {
    diag("cannot read %s", DM_CONF_PATH);
    return 1;
  }
  for (int i = 0; i < argc; i++)
    if (!dm_set_arg_ok(argv[i])) {
      diag("refused: %s", argv[i]);
      return 2;
    }
  for (int i = 0; i < argc; i++) {
    std::string arg = argv[i];
    size_t eq = arg.find('=');
    g_key_file_set_string(kf.get(), "dm", arg.substr(0, eq).c_str(), arg.c_str() + eq + 1);
  }
  return prefs_keyfile_save(kf.get(), DM_CONF_PATH) ? 0 : 1;
}
