#include "theme_edit.h"

#include <cctype>
#include <cstdio>
#include <regex>
#include <vector>

#include "files.h"
#include "text_lines.h"

namespace {

struct Rgb {
  int r, g, b;
};

Rgb parse_rgb(const std::string &hex) {
  unsigned v = static_cast<unsigned>(std::stoul(hex.substr(1), nullptr, 16));
  return {static_cast<int>(v >> 16 & 0xff), static_cast<int>(v >> 8 & 0xff), static_cast<int>(v & 0xff)};
}

std::string format_rgb(Rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r & 0xff, c.g & 0xff, c.b & 0xff);
  return buf;
}

template <typename F>
Rgb map_rgb(Rgb c, F f) {
  return {f(c.r), f(c.g), f(c.b)};
}

void replace_all(std::string &s, std::string_view from, std::string_view to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string recolor_line(std::string line, const AccentPalette &p) {
  if (contains(line, "text.color:") || contains(line, "image.color:")) {
    replace_all(line, "#fcaf3e", p.accent_as_text);
    replace_all(line, "#e89a2d", p.accent_as_text);
  }
  if (!contains(line, "warning_color")) {
    replace_all(line, "#fcaf3e", p.accent);
    replace_all(line, "#e89a2d", p.accent_dark);
    replace_all(line, "#ffc56a", p.accent_light);
  }
  if (contains(line, "selected_fg_color") || contains(line, "menu.items.active.text.color"))
    replace_all(line, "#1a1c20", p.text_on_accent);
  return line;
}

// Replaces every line that begins with prefix by replacement; true when one did.
bool replace_prefixed(std::vector<std::string> &lines, std::string_view prefix,
                      const std::string &replacement) {
  bool met = false;
  for (auto &l : lines)
    if (starts_with(l, prefix)) {
      l = replacement;
      met = true;
    }
  return met;
}

}  // namespace

AccentPalette accent_palette(const std::string &accent, bool dark) {
  Rgb c = parse_rgb(accent);
  AccentPalette p;
  p.accent = accent;
  p.accent_dark = format_rgb(map_rgb(c, [](int v) { return v * 9 / 10; }));
  p.accent_light = format_rgb(map_rgb(c, [](int v) { return v + (255 - v) / 4; }));
  int y = (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
  p.text_on_accent = y <= 140 ? "#ffffff" : "#1a1c20";
  p.accent_as_text = dark && y <= 119 ? format_rgb(map_rgb(c, [](int v) { return (v + 255) / 2; })) : accent;
  return p;
}

std::string recolor_text(std::string_view text, const AccentPalette &p) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    out += recolor_line(std::string(text.substr(start, end - start)), p);
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

bool recolor_file_name(const std::string &name) {
  return name == "gtkrc" || name == "themerc" ||
         (name.size() > 4 && name.compare(name.size() - 4, 4, ".css") == 0);
}

std::string theme_name(bool dark, const std::optional<std::string> &accent) {
  std::string base = dark ? "Norvane-Dark" : "Norvane-Light";
  return accent ? base + "-" + accent->substr(1) : base;
}

std::string icon_theme_name(bool dark) {
  return dark ? "Norvane-Dark-Icons" : "Norvane-Light-Icons";
}

bool is_recolored_theme_name(const std::string &name) {
  static const std::regex re("Norvane-(Dark|Light)-[0-9a-fA-F]{6}");
  return std::regex_match(name, re);
}

std::string gtkrc2_edit(const std::optional<std::string> &text, const std::string &theme,
                        const std::string &icons) {
  std::string theme_line = "gtk-theme-name=\"" + theme + "\"";
  std::string icons_line = "gtk-icon-theme-name=\"" + icons + "\"";
  if (!text) return theme_line + "\n" + icons_line + "\n";
  std::vector<std::string> lines = text_split_lines(*text);
  bool theme_met = replace_prefixed(lines, "gtk-theme-name=", theme_line);
  bool icons_met = replace_prefixed(lines, "gtk-icon-theme-name=", icons_line);
  if (!theme_met) lines.push_back(theme_line);
  if (!icons_met) lines.push_back(icons_line);
  return text_join_lines(lines);
}

// Where a missing key goes: after the last non-blank line of [Settings] when
// another group follows it, else at the end.
static size_t settings_insert_at(const std::vector<std::string> &lines) {
  size_t i = 0;
  while (i < lines.size() && lines[i] != "[Settings]") ++i;
  if (i == lines.size()) return lines.size();
  size_t last = i;
  for (size_t j = i + 1; j < lines.size(); ++j) {
    if (starts_with(lines[j], "[")) return last + 1;
    if (!lines[j].empty()) last = j;
  }
  return lines.size();
}

std::string settings_ini_edit(const std::optional<std::string> &text, const std::string &key,
                              const std::string &value, bool with_header) {
  std::string line = key + "=" + value;
  if (!text) return (with_header ? "[Settings]\n" : "") + line + "\n";
  std::vector<std::string> lines = text_split_lines(*text);
  if (!replace_prefixed(lines, key + "=", line))
    lines.insert(lines.begin() + static_cast<long>(settings_insert_at(lines)), line);
  return text_join_lines(lines);
}

std::string lxsession_edit(std::string_view text, const std::string &theme, const std::string &icons) {
  const std::string theme_line = "sNet/ThemeName=" + theme, icons_line = "sNet/IconThemeName=" + icons;
  bool in_gtk = false, theme_done = false, icons_done = false, gtk_seen = false;
  std::vector<std::string> out;
  auto add_missing = [&] {
    if (!theme_done) out.push_back(theme_line);
    if (!icons_done) out.push_back(icons_line);
    theme_done = icons_done = true;
  };
  for (const std::string &l : text_split_lines(text)) {
    if (starts_with(l, "[")) {
      if (in_gtk) add_missing();
      in_gtk = l == "[GTK]";
      gtk_seen = gtk_seen || in_gtk;
      out.push_back(l);
    } else if (starts_with(l, "sNet/ThemeName=") || starts_with(l, "sNet/IconThemeName=")) {
      bool is_theme = starts_with(l, "sNet/ThemeName=");
      bool &done = is_theme ? theme_done : icons_done;
      if (in_gtk && !done) {
        out.push_back(is_theme ? theme_line : icons_line);
        done = true;
      }
    } else {
      out.push_back(l);
    }
  }
  if (in_gtk) add_missing();
  if (!gtk_seen) {
    out.push_back("");
    out.push_back("[GTK]");
    out.push_back(theme_line);
    out.push_back(icons_line);
  }
  return text_join_lines(out);
}

std::string openbox_rc_edit(const std::string &text, const std::string &theme, bool dark) {
  static const std::regex dark_re("<name>Norvane(-Dark|-Light)?(-[0-9a-fA-F]{6})?</name>");
  static const std::regex light_re("<name>Norvane-(Dark|Light)(-[0-9a-fA-F]{6})?</name>");
  return std::regex_replace(text, dark ? dark_re : light_re, "<name>" + theme + "</name>");
}

std::optional<std::string> lxpanel_edit(const std::string &text, bool dark) {
  static const std::pair<const char *, const char *> dark_rows[] = {
      {"tintcolor=#222222", "tintcolor=#1c1e22"}, {"tintcolor=#33230D", "tintcolor=#1c1e22"},
      {"tintcolor=#14161a", "tintcolor=#1c1e22"}, {"tintcolor=#f2f3f5", "tintcolor=#1c1e22"},
      {"fontcolor=#cfcfcf", "fontcolor=#e6e8ed"}, {"fontcolor=#2b2f36", "fontcolor=#e6e8ed"},
      {"Color1=#6d7380", "Color1=#cfcfcf"},       {"Color2=#4a5060", "Color2=#b5b5b5"},
      {"  background=1", "  background=0"},
  };
  static const std::pair<const char *, const char *> light_rows[] = {
      {"tintcolor=#1c1e22", "tintcolor=#f2f3f5"},
      {"fontcolor=#e6e8ed", "fontcolor=#2b2f36"},
      {"Color1=#cfcfcf", "Color1=#6d7380"},
      {"Color2=#b5b5b5", "Color2=#4a5060"},
  };
  std::string out = text;
  bool changed = false;
  auto apply = [&](const auto &rows) {
    for (const auto &[from, to] : rows)
      if (contains(out, from)) {
        replace_all(out, from, to);
        changed = true;
      }
  };
  if (dark)
    apply(dark_rows);
  else
    apply(light_rows);
  if (!changed) return std::nullopt;
  return out;
}

std::string sakura_edit(std::string_view text, bool dark) {
  std::vector<std::string> lines = text_split_lines(text);
  replace_prefixed(lines, "forecolor=", dark ? "forecolor=#e6e8ed" : "forecolor=#2b2f36");
  replace_prefixed(lines, "backcolor=", dark ? "backcolor=#15171b" : "backcolor=#ffffff");
  return text_join_lines(lines);
}

namespace {

constexpr const char *kWallpaperKeys[] = {"wallpaper", "wallpaper-mode", "background"};

std::optional<std::string> desktop_key(GKeyFile *kf, const std::string &key) {
  gchar *v = g_key_file_get_string(kf, "desktop", key.c_str(), nullptr);
  if (!v) return std::nullopt;
  std::string s = v;
  g_free(v);
  return s;
}

void set_desktop_key(GKeyFile *kf, const std::string &key, const std::string &value) {
  g_key_file_set_string(kf, "desktop", key.c_str(), value.c_str());
}

void write_wallpaper_defaults(GKeyFile *kf, bool dark, const WallpaperDefaults &d) {
  const std::string &path = dark ? d.dark : d.light;
  if (path.empty()) return;
  set_desktop_key(kf, "wallpaper", path);
  set_desktop_key(kf, "wallpaper-mode", "fill");
  set_desktop_key(kf, "background", dark ? "#0b0d10" : "#000000");
}

bool stored_set_valid(GKeyFile *kf, const std::string &mode, bool (*path_exists)(const std::string &)) {
  if (desktop_key(kf, std::string("wallpaper-mode-") + mode) == "color") return true;
  auto wp = desktop_key(kf, "wallpaper-" + mode);
  return wp && !wp->empty() && path_exists(*wp);
}

}  // namespace

bool files_conf_switch(GKeyFile *kf, bool old_dark, bool new_dark, const WallpaperDefaults &defaults,
                       bool (*path_exists)(const std::string &)) {
  const std::string old_word = old_dark ? "dark" : "light", new_word = new_dark ? "dark" : "light";
  if (old_dark == new_dark) {
    if (desktop_key(kf, "wallpaper")) return false;
    write_wallpaper_defaults(kf, new_dark, defaults);
    return true;
  }
  for (const char *key : kWallpaperKeys)
    if (auto v = desktop_key(kf, key)) set_desktop_key(kf, std::string(key) + "-" + old_word, *v);
  if (stored_set_valid(kf, new_word, path_exists)) {
    for (const char *key : kWallpaperKeys)
      if (auto v = desktop_key(kf, std::string(key) + "-" + new_word)) set_desktop_key(kf, key, *v);
  } else {
    write_wallpaper_defaults(kf, new_dark, defaults);
  }
  return true;
}
