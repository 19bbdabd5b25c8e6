#include "theme_switch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "ctrl_conf.h"
#include "files.h"
#include "glib/keyfile.h"
#include "shellword.h"
#include "text_lines.h"
#include "theme_edit.h"
#include "xdg.h"

namespace {

bool is_dir(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_exists(const std::string &path) {
  return access(path.c_str(), F_OK) == 0;
}

std::vector<std::string> dir_entries(const std::string &path) {
  std::vector<std::string> names;
  if (DIR *d = opendir(path.c_str())) {
    while (dirent *e = readdir(d))
      if (std::string n = e->d_name; n != "." && n != "..") names.push_back(n);
    closedir(d);
  }
  return names;
}

using DirId = std::pair<dev_t, ino_t>;

void copy_dir(const std::string &src, const std::string &dst, const AccentPalette &p,
              std::vector<DirId> &path) {
  struct stat st;
  if (stat(src.c_str(), &st) != 0) return;
  DirId id{st.st_dev, st.st_ino};
  for (const DirId &seen : path)
    if (seen == id) return;  // a link back into the copy path
  DIR *d = opendir(src.c_str());
  if (!d) return;
  closedir(d);
  make_dirs(dst, 0755);
  path.push_back(id);
  for (const std::string &name : dir_entries(src)) {
    std::string from = src + "/" + name, to = dst + "/" + name;
    if (is_dir(from)) {
      copy_dir(from, to, p, path);
      continue;
    }
    auto data = read_file(from);
    if (!data) continue;
    save_file_atomic(to, recolor_file_name(name) ? recolor_text(*data, p) : *data, 0644);
  }
  path.pop_back();
}

std::string user_themes(const ThemeContext &ctx) {
  return ctx.home + "/.themes";
}

void remove_other_copies(const ThemeContext &ctx, const std::string &keep) {
  for (const std::string &name : dir_entries(user_themes(ctx)))
    if (is_recolored_theme_name(name) && name != keep) remove_tree(user_themes(ctx) + "/" + name);
}

// THEME for the mode, with the recoloured copy made when an accent is set.
std::string prepare_theme(bool dark, const ThemeContext &ctx) {
  std::optional<std::string> accent = ctrl_conf_accent(ctx.home + "/.config/ombel/ctrl.conf");
  std::string base = theme_name(dark, std::nullopt);
  std::string theme = base;
  if (accent && is_dir(ctx.system_themes + "/" + base)) {
    theme = theme_name(dark, accent);
    theme_copy_recolored(ctx.system_themes + "/" + base, user_themes(ctx) + "/" + theme,
                         accent_palette(*accent, dark));
  }
  remove_other_copies(ctx, theme);
  return theme;
}

void edit_gtk2(const ThemeContext &ctx, const std::string &theme, const std::string &icons) {
  std::string path = ctx.home + "/.gtkrc-2.0";
  save_file_atomic_at_target(path, gtkrc2_edit(read_file(path), theme, icons));
}

void settings_ini_set(const std::string &path, const std::string &key, const std::string &value,
                      bool header) {
  auto text = read_file(path);
  if (!text) make_dirs(path.substr(0, path.rfind('/')), 0755);
  save_file_atomic_at_target(path, settings_ini_edit(text, key, value, header));
}

void edit_gtk3(const ThemeContext &ctx, bool dark, const std::string &theme, const std::string &icons) {
  std::string path = ctx.home + "/.config/gtk-3.0/settings.ini";
  settings_ini_set(path, "gtk-theme-name", theme, true);
  settings_ini_set(path, "gtk-icon-theme-name", icons, false);
  settings_ini_set(path, "gtk-application-prefer-dark-theme", dark ? "1" : "0", false);
}

void edit_lxsession(const ThemeContext &ctx, const std::string &theme, const std::string &icons) {
  std::string path = ctx.home + "/.config/lxsession/LXDE/desktop.conf";
  if (auto text = read_file(path)) save_file_atomic_at_target(path, lxsession_edit(*text, theme, icons));
}

void seed_openbox_rc(const ThemeContext &ctx, const std::string &path) {
  for (const std::string &dir : ctx.config_dirs) {
    if (path_exists(path)) return;
    auto data = read_file(dir + "/openbox/rc.xml");
    if (!data) continue;
    make_dirs(ctx.home + "/.config/openbox", 0700);
    save_file_atomic(path, *data, 0644);
  }
}

void edit_openbox(const ThemeContext &ctx, bool dark, const std::string &theme) {
  std::string path = ctx.home + "/.config/openbox/rc.xml";
  seed_openbox_rc(ctx, path);
  auto text = read_file(path);
  if (!text) return;
  std::string out = openbox_rc_edit(*text, theme, dark);
  if (out != *text) save_file_atomic_at_target(path, out);
}

void edit_lxpanel(const ThemeContext &ctx, bool dark) {
  std::string path = ctx.home + "/.config/lxpanel/norvane/panels/panel";
  auto text = read_file(path);
  if (!text) return;
  if (auto out = lxpanel_edit(*text, dark)) save_file_atomic_at_target(path, *out);
}

bool save_keyfile(GKeyFile *kf, const std::string &path) {
  gsize len = 0;
  GCharPtr data(g_key_file_to_data(kf, &len, nullptr));
  return data && save_file_atomic_at_target(path, std::string(data.get(), len));
}

WallpaperDefaults wallpaper_defaults(const ThemeContext &ctx) {
  WallpaperDefaults d;
  std::string dark = ctx.wallpapers + "/norvane-dark.jpg";
  if (!path_exists(dark)) dark = ctx.home + "/.themes/Norvane-Dark/wallpaper/norvane-dark.jpg";
  std::string light = ctx.wallpapers + "/norvane-light.jpg";
  if (path_exists(dark)) d.dark = dark;
  if (path_exists(light)) d.light = light;
  return d;
}

void edit_files_conf(const ThemeContext &ctx, bool old_dark, bool dark) {
  if (!ctx.have_files) return;
  std::string path = ctx.home + "/.config/ombel/files.conf";
  KeyFilePtr kf = keyfile_load_for_update(path);
  if (!files_conf_switch(kf.get(), old_dark, dark, wallpaper_defaults(ctx), path_exists)) return;
  make_dirs(ctx.home + "/.config/ombel", 0755);
  save_keyfile(kf.get(), path);
}

void edit_jovterm(const ThemeContext &ctx, bool dark) {
  std::string path = ctx.home + "/.config/jovterm/jovterm.conf";
  KeyFilePtr kf = keyfile_load(path);
  if (!kf) return;
  g_key_file_set_string(kf.get(), "terminal", "theme", dark ? "norvane" : "norvane-light");
  save_keyfile(kf.get(), path);
}

void edit_sakura(const ThemeContext &ctx, bool dark) {
  std::string path = ctx.home + "/.config/sakura/sakura.conf";
  if (auto text = read_file(path)) save_file_atomic_at_target(path, sakura_edit(*text, dark));
}

}  // namespace

void theme_copy_recolored(const std::string &src, const std::string &dst, const AccentPalette &p) {
  std::vector<DirId> path;
  copy_dir(src, dst, p, path);
}

void remove_tree(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  for (const std::string &name : dir_entries(path)) remove_tree(path + "/" + name);
  rmdir(path.c_str());
}

ThemeContext theme_context_default() {
  ThemeContext ctx;
  ctx.home = home_dir();
  ctx.config_dirs = xdg_config_dirs();
  ctx.have_files = !find_program("ombel-files").empty();
  return ctx;
}

bool theme_is_dark(const ThemeContext &ctx) {
  auto text = read_file(ctx.home + "/.config/gtk-3.0/settings.ini");
  if (text && text->find("gtk-theme-name=") != std::string::npos)
    return text->find("gtk-theme-name=Norvane-Dark") != std::string::npos;
  std::string running = ctx.gtk_theme_name ? ctx.gtk_theme_name() : "";
  return running.rfind("Norvane-Dark", 0) == 0;
}

bool theme_installed(const ThemeContext &ctx) {
  return is_dir(user_themes(ctx) + "/Norvane-Dark") || is_dir(ctx.system_themes + "/Norvane-Dark");
}

void ctrl_theme_apply(bool dark, const ThemeContext &ctx) {
  std::string theme = prepare_theme(dark, ctx);
  bool old_dark = theme_is_dark(ctx);
  std::string icons = icon_theme_name(dark);
  edit_gtk2(ctx, theme, icons);
  edit_gtk3(ctx, dark, theme, icons);
  edit_lxsession(ctx, theme, icons);
  edit_openbox(ctx, dark, theme);
  edit_lxpanel(ctx, dark);
  edit_files_conf(ctx, old_dark, dark);
  edit_jovterm(ctx, dark);
  edit_sakura(ctx, dark);
  if (ctx.spawn) ctx.spawn(kReloadLine);
}
