#include "appearance.h"

#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <set>

#include "glib/keyfile.h"

namespace {

const std::array<AccentSwatch, 6> kSwatches = {{
    {"#fcaf3e", "Norvane orange", "default"},
    {"#3584e4", "Blue", "#3584e4"},
    {"#2ec27e", "Green", "#2ec27e"},
    {"#9141ac", "Purple", "#9141ac"},
    {"#8c1d40", "Burgundy", "#8c1d40"},
    {"#6d7380", "Slate", "#6d7380"},
}};

bool is_dir(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string theme_label(const std::string &dir, const std::string &name) {
  KeyFilePtr kf(g_key_file_new());
  if (!g_key_file_load_from_file(kf.get(), (dir + "/index.theme").c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr))
    return name;
  GCharPtr label(g_key_file_get_locale_string(kf.get(), "Icon Theme", "Name", nullptr, nullptr));
  return label && *label ? label.get() : name;
}

std::vector<std::string> sorted_entries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::span<const AccentSwatch> accent_swatches() { return kSwatches; }

size_t accent_current(const std::string &theme_name) {
  size_t dash = theme_name.rfind('-');
  std::string tail = dash == std::string::npos ? theme_name : theme_name.substr(dash + 1);
  if (tail.size() != 6) return 0;
  for (size_t i = 1; i < kSwatches.size(); i++)
    if (g_ascii_strcasecmp(tail.c_str(), kSwatches[i].color + 1) == 0) return i;
  return 0;
}

std::vector<ChoiceItem> cursor_themes(const std::vector<std::string> &dirs) {
  std::vector<ChoiceItem> out;
  std::set<std::string> seen;
  for (const std::string &dir : dirs)
    for (const std::string &name : sorted_entries(dir)) {
      std::string path = dir + "/" + name;
      if (name == "default" || seen.count(name) || !is_dir(path + "/cursors")) continue;
      seen.insert(name);
      out.push_back({name, theme_label(path, name)});
    }
  return out;
}
