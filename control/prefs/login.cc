/*
 * Gathers the choices for automatic login and builds the command that saves them. Accounts come
 * from a password file and sessions from folders of .desktop files, both as pairs of id and label.
 * login_match then finds a stored value among such pairs, and login_save_argv turns changed keys
 * into an argument list. The functions keep no state between calls, and a file or folder that
 * cannot be opened simply gives an empty list.
 */
#include "login.h"

#include <dirent.h>
#include <glib.h>
#include <pwd.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "glib/keyfile.h"

std::vector<ChoiceItem> login_users(const std::string &passwd_path) {
  std::vector<ChoiceItem> out;
  FILE *f = fopen(passwd_path.c_str(), "re");
  if (!f) return out;
  while (struct passwd *pw = fgetpwent(f)) {
    std::string shell = pw->pw_shell ? pw->pw_shell : "";
    if (pw->pw_uid < 1000 || pw->pw_uid > 65533) continue;
    if (shell.find("nologin") != std::string::npos || shell.ends_with("false")) continue;
    // fgetpwent reuses its storage on the next call, so the name is copied into the item here.
    out.push_back({pw->pw_name, pw->pw_name});
  }
  fclose(f);
  return out;
}

namespace {

std::vector<std::string> desktop_files(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      // The size test drops a file named just ".desktop", which would leave an empty base name.
      if (n.size() > 8 && n.ends_with(".desktop")) names.push_back(n);
    }
    closedir(d);
  }
  // readdir gives no useful order, so sorting keeps the choices stable between runs.
  std::sort(names.begin(), names.end(),
            [](const std::string &a, const std::string &b) { return g_ascii_strcasecmp(a.c_str(), b.c_str()) < 0; });
  return names;
}

bool entry_flag(GKeyFile *kf, const char *key) { return keyfile_bool(kf, G_KEY_FILE_DESKTOP_GROUP, key, false); }

}  // namespace

std::vector<ChoiceItem> login_sessions(const std::string &dir, const std::string &kind) {
  std::vector<ChoiceItem> out;
  for (const std::string &file : desktop_files(dir)) {
    KeyFilePtr kf(g_key_file_new());
    // Translations have to be kept on loading, or the localized Name below could not be found.
    if (!g_key_file_load_from_file(kf.get(), (dir + "/" + file).c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr))
      continue;
    if (entry_flag(kf.get(), "Hidden") || entry_flag(kf.get(), "NoDisplay")) continue;
    std::string base = file.substr(0, file.size() - 8);
    GCharPtr name(g_key_file_get_locale_string(kf.get(), G_KEY_FILE_DESKTOP_GROUP, "Name", nullptr, nullptr));
    std::string label = name ? name.get() : base;
    if (kind == "wayland") label += " (Wayland)";
    out.push_back({kind + "/" + base, label});
  }
  return out;
}

int login_match(const std::vector<ChoiceItem> &items, const std::string &value) {
  for (size_t i = 0; i < items.size(); i++)
    if (items[i].id == value) return static_cast<int>(i);
  if (value.empty()) return -1;
  // A second pass, so an exact id anywhere beats a loose match. A stored "LXDE" finds "x11/lxde";
  // if several kinds share the base, the first in the list wins.
  for (size_t i = 0; i < items.size(); i++) {
    size_t slash = items[i].id.find('/');
    if (slash != std::string::npos && g_ascii_strcasecmp(items[i].id.c_str() + slash + 1, value.c_str()) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

bool login_manager_is_ombel(const std::optional<std::string> &rcs) {
  return rcs && rcs->find("\nLOGIN_MANAGER=\"ombel-dm\"") != std::string::npos;
}

std::vector<std::string> login_save_argv(bool root, const std::string &self,
                                         const std::vector<std::pair<std::string, std::string>> &changed) {
  std::vector<std::string> argv;
  if (!root) argv.push_back("ombel-su");
  argv.push_back(self);
  argv.push_back("--dm-set");
  // Each pair is one argument of its own, so a value with blanks needs no quoting.
  for (const auto &[key, value] : changed) argv.push_back(key + "=" + value);
  return argv;
}
